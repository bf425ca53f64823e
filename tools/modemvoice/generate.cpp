// Writes the command's manual page (roff) and its bash, zsh and fish completions from the option,
// command, format and modem tables, at build time: none of them is kept by hand.
//   modemvoice_generate man|bash|zsh|fish OUTPUT
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "formats.h"
#include "options.h"

namespace {

using namespace cli;

// Words as a shell's list takes them: "a b c".
std::string spaced(const std::vector<std::string>& words) {
    // The words are joined without any quoting, so a word holding a space would become two in the
    // shell lists.
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
    return text;
}

std::string words_of(const OptionRow& row) { return spaced(value_words(row)); }

// The values of these rows depend on the modem. The completions therefore write one branch for
// each modem and a fallback for when none matches.
bool by_modem(const OptionRow& row) {
    return row.value == Value::Compression || row.value == Value::Rate;
}

// The key a Compression or Rate row's values are found under in the completions.
const char* modem_kind(const OptionRow& row) {
    // Meant for rows that by_modem accepts, since anything other than Compression gives "rate".
    return row.value == Value::Compression ? "compression" : "rate";
}

// These rows have a closed list of values that is the same for every modem, so the list can be
// written straight into a script or the manual page.
bool has_words(const OptionRow& row) {
    return row.value == Value::Format || row.value == Value::Modem || row.value == Value::Choice;
}

// ---- the manual page ------------------------------------------------------------------------

// Text for roff: backslashes and hyphens escaped, no line starting with a control character.
std::string roff(const std::string& text) {
    // Two passes: characters are escaped first, then line starts are guarded. In the other order,
    // the backslash of the guard would itself be escaped. "--from" becomes "\-\-from".
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    std::string lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        // A leading dot or apostrophe would be read as a roff request. The zero-width "\&" in
        // front makes it text, so ".wav" is printed as written.
        if (!line.empty() && (line[0] == '.' || line[0] == '\'')) line = "\\&" + line;
        // Each line ends in exactly one newline, whether or not the text had one at its end.
        // Callers rely on this to start the next request on a new line.
        lines += line + "\n";
    }
    return lines;
}

std::string option_heading(const OptionRow& row) {
    // .BR sets its arguments in bold and roman by turns, so the names come out bold and the quoted
    // ", " between them roman.
    std::string head = ".TP\n.BR ";
    const std::string s = short_name(row), l = long_name(row);
    // roff() ends its result with a newline, which would break the .BR line apart, so the last
    // character is cut off each name.
    head += s.empty() ? roff(l).substr(0, roff(l).size() - 1)
                      : roff(s).substr(0, roff(s).size() - 1) + " \", \" " +
                            roff(l).substr(0, roff(l).size() - 1);
    // The value name is set in italics by inline font changes; a row without a value has a null
    // pointer here and gets nothing.
    if (row.value_name) head += std::string(" \" \" \\fI") + row.value_name + "\\fR";
    return head + "\n";
}

void man(std::ostream& out) {
    out << ".TH MODEMVOICE 1 \"\" \"modemvoice " MODEMVOICE_VERSION "\" \"User Commands\"\n";
    out << ".SH NAME\nmodemvoice \\- " << roff(SUMMARY);
    out << ".SH SYNOPSIS\n";
    for (const CommandRow& c : command_table())
        out << ".B modemvoice " << c.name << "\n"
            << roff(std::string("[OPTIONS] ") + c.operands) << ".br\n";
    out << ".B modemvoice\n\\-\\-help | \\-\\-version\n";
    out << ".SH DESCRIPTION\n" << roff(std::string("modemvoice: ") + SUMMARY + ".");
    for (const CommandRow& c : command_table()) {
        std::string title = std::string("modemvoice ") + c.name;
        // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
        // first.
        for (char& ch : title) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        out << ".SH \"" << title << "\"\n" << roff(std::string(c.summary) + ".");
        // Each line of the notes becomes a paragraph of its own. The notes may be empty but not
        // null, as the stream is built from the pointer.
        std::istringstream notes(c.notes);
        for (std::string paragraph; std::getline(notes, paragraph);)
            out << ".PP\n" << roff(paragraph);
        // .TP takes the next line as its tag and what follows as the indented body. The newline
        // that roff() adds after the operands separates the two.
        out << ".TP\n.I " << roff(c.operands) << roff(c.operands_help);
        for (const OptionRow& row : option_table()) {
            // The commands of a row are a set of bits, so one option can appear under several
            // commands.
            if (!(row.commands & c.command)) continue;
            std::string help = option_help(row);
            if (has_words(row)) {
                std::string list;
                for (const std::string& w : value_words(row))
                    list += (list.empty() ? "" : ", ") + w;
                help += "; one of: " + list;
            }
            out << option_heading(row) << roff(help);
        }
    }
    out << ".SH \"GENERAL OPTIONS\"\n.TP\n.BR \\-h \", \" \\-\\-help\n"
           "the help of modemvoice, or of the command it follows\n"
           ".TP\n.BR \\-V \", \" \\-\\-version\nthe version\n";
    out << ".SH MODEMS\n";
    for (const Modem* m : modems()) {
        out << ".TP\n.B " << m->word << "\n"
            << roff("compressions " + compression_list(*m) + " (default " +
                    std::to_string(m->default_compression) + "); rates " + rate_list(*m) + ".");
    }
    out << ".SH FORMATS\n"
        << roff(
               "The words that --from and --to take; a file name's extension stands for its "
               "format.");
    for (const FormatEntry& f : format_entries()) {
        const char* use = f.readable && f.writable ? "read and written"
                          : f.readable             ? "read only"
                                                   : "written only";
        out << ".TP\n.B " << roff(f.word)
            << roff(f.description + " (" + f.extensions + "); " + use + ".");
    }
    out << ".SH EXAMPLES\n";
    for (const Example& e : examples()) out << ".TP\n.B " << roff(e.line) << roff(e.does);
    out << ".SH \"EXIT STATUS\"\n" << roff(EXIT_STATUS);
}

// ---- bash -----------------------------------------------------------------------------------

// The words of the line as the shell will pass them, found by the script itself: bash's
// COMP_WORDS keep the quotes and backslashes and are broken at ':' and '=', which compgen cannot
// take. What does not come from the tables.
const char* const BASH_HELPERS =
    R"(# The words of the text $1 as the shell will pass them (quotes and backslashes removed), into
# _mv_words; _mv_cut: how many characters of the last word precede the shell's own break in it
# (':' or '=' outside quotes), which readline leaves in place when it inserts a completion.
_modemvoice_split() {
    local line=$1 c q= word= started= i
    _mv_words=() _mv_cut=0
    for ((i = 0; i < ${#line}; i++)); do
        c=${line:i:1}
        if [[ $q == "'" ]]; then
            if [[ $c == "'" ]]; then q=; else word+=$c; fi
        elif [[ $c == '\' ]]; then
            ((i++))
            c=${line:i:1} started=1
            if [[ $q == '"' && $c != [\$\`\"\\] ]]; then word+='\'; fi
            word+=$c
        elif [[ $q == '"' ]]; then
            if [[ $c == '"' ]]; then q=; else word+=$c; fi
        elif [[ $c == [\'\"] ]]; then
            q=$c started=1
        elif [[ $c == [$' \t\n'] ]]; then
            if [[ $started ]]; then _mv_words+=("$word"); fi
            word= started= _mv_cut=0
        else
            word+=$c started=1
            if [[ $COMP_WORDBREAKS == *"$c"* ]]; then _mv_cut=${#word}; fi
        fi
    done
    _mv_words+=("$word")
}

# COMPREPLY: the words of $1 (one per line) that start with $cur.
_modemvoice_words() {
    mapfile -t COMPREPLY < <(compgen -W "$1" -- "$cur")
}

# COMPREPLY: the file (-f) or folder (-d) names that start with $cur, one reply each whatever
# they hold; readline quotes them as it inserts them.
_modemvoice_files() {
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen "$1" -- "$cur")
}
)";

// Writes the helpers and then the _modemvoice function, which works in stages: find the modem,
// split the line up to the cursor, choose replies by the previous word, and otherwise choose by
// command. The order matters, because each stage reads shell variables that an earlier one set.
void bash(std::ostream& out) {
    // The modem is looked for on the whole line, so one typed after the cursor counts too, and the
    // last one wins. The second split stops at the cursor and yields the current and previous
    // words. With only "modemvoice con" typed, n is 2 and command stays empty, which leads to the
    // list of commands. A "--" earlier on the line sets prev to "--", so file names are offered
    // from there on.
    out << "# bash completion for modemvoice, made from the command's option, format and modem "
           "tables\n\n"
        << BASH_HELPERS << "\n_modemvoice() {\n"
        << "    local _mv_words _mv_cut cur prev= command= modem= prefix= i n\n"
           "    # The modem on the whole line, for the values that depend on it.\n"
           "    _modemvoice_split \"${COMP_LINE-${COMP_WORDS[*]}}\"\n"
           "    for ((i = 1; i < ${#_mv_words[@]}; i++)); do\n"
           "        case ${_mv_words[i]} in\n"
           "            --modem) modem=${_mv_words[i+1]} ;;\n"
           "            --modem=*) modem=${_mv_words[i]#--modem=} ;;\n"
           "        esac\n"
           "    done\n"
           "    if [[ -v COMP_LINE ]]; then\n"
           "        _modemvoice_split \"${COMP_LINE:0:COMP_POINT}\"\n"
           "    else\n"
           "        _modemvoice_split \"${COMP_WORDS[*]:0:COMP_CWORD+1}\"\n"
           "    fi\n"
           "    n=${#_mv_words[@]}\n"
           "    cur=${_mv_words[n-1]}\n"
           "    if ((n > 2)); then prev=${_mv_words[n-2]}; fi\n"
           "    if ((n > 2)); then command=${_mv_words[1]}; fi\n"
           "    # --option=value: the value is completed, the shell keeps what precedes it.\n"
           "    if [[ $cur == --*=* ]]; then\n"
           "        prev=${cur%%=*} prefix=${cur%%=*}= cur=${cur#*=}\n"
           "    fi\n"
           "    for ((i = 2; i < n - 1; i++)); do\n"
           "        if [[ ${_mv_words[i]} == -- ]]; then prev=--; fi\n"
           "    done\n";
    // What follows an option that takes a value.
    out << "    case $prev in\n";
    for (const OptionRow& row : option_table()) {
        // An option without a value gets no branch of its own. After it, the script falls through
        // to the default branch and offers the command's options or files.
        if (row.value == Value::None) continue;
        const std::string s = short_name(row), l = long_name(row);
        // The pattern matches either spelling, as in "-x|--xyz", or only the long one when the row
        // has no short name.
        out << "        " << (s.empty() ? l : s + "|" + l) << ")\n            ";
        if (has_words(row)) {
            out << "_modemvoice_words \"" << words_of(row) << "\"";
        } else if (by_modem(row)) {
            // The shell takes the first branch that matches, so "*" must come after the modems. It
            // serves a line with no modem and one whose modem is unknown or half typed.
            out << "case $modem in\n";
            for (const Modem* m : modems())
                out << "                " << m->word << ") _modemvoice_words \""
                    << spaced(modem_value_words(row, m)) << "\" ;;\n";
            out << "                *) _modemvoice_words \""
                << spaced(modem_value_words(row, nullptr)) << "\" ;;\n            esac";
        } else if (row.value == Value::Folder) {
            out << "_modemvoice_files -d";
        } else if (row.value == Value::File) {
            out << "_modemvoice_files -f";
        } else {
            // Any other value is free text, so the reply is left empty and file names are not
            // offered by mistake.
            out << "COMPREPLY=()";
        }
        out << " ;;\n";
    }
    std::string words;
    for (const CommandRow& c : command_table())
        words += (words.empty() ? "" : " ") + std::string(c.name);
    out << "        --) _modemvoice_files -f ;;\n"
        << "        *)\n            case $command in\n"
        << "                '')\n"
        << "                    if [[ $cur == -* ]]; then\n"
        << "                        _modemvoice_words \"-h --help -V --version\"\n"
        << "                    else\n"
        << "                        _modemvoice_words \"" << words << "\"\n"
        << "                    fi ;;\n";
    // Options are offered only when something follows the hyphen. A lone "-" does not match "-?*"
    // and goes to the file or folder branch.
    for (const CommandRow& c : command_table()) {
        std::string options = "-h --help";
        for (const OptionRow& row : option_table()) {
            if (!(row.commands & c.command)) continue;
            const std::string s = short_name(row);
            options += (s.empty() ? "" : " " + s) + " " + long_name(row);
        }
        out << "                " << c.name << ")\n"
            << "                    if [[ $cur == -?* ]]; then\n"
            << "                        _modemvoice_words \"" << options << "\"\n"
            << "                    else\n"
            << "                        _modemvoice_files -"
            << (c.operand == Value::Folder ? "d" : "f") << "\n                    fi ;;\n";
    }
    // For "--rate=80" the current word was cut to "80" with the prefix "--rate=". The reply 8000
    // gets the prefix back and becomes "--rate=8000". If the shell breaks words at "=", _mv_cut is
    // 7 and those characters are removed again, because readline replaces only what follows its
    // break. The prefix must be added before the cut, as _mv_cut counts from the start of the
    // whole word.
    out << "            esac ;;\n    esac\n"
        << "    # What the shell replaces is the word after its own break in it.\n"
           "    if [[ $prefix ]]; then\n"
           "        for i in \"${!COMPREPLY[@]}\"; do COMPREPLY[i]=$prefix${COMPREPLY[i]}; done\n"
           "    fi\n"
           "    if ((_mv_cut > 0)); then\n"
           "        for i in \"${!COMPREPLY[@]}\"; do COMPREPLY[i]=${COMPREPLY[i]:_mv_cut}; done\n"
           "    fi\n"
           "}\ncomplete -F _modemvoice modemvoice\n";
}

// ---- zsh ------------------------------------------------------------------------------------

// Inside the '...[help]' of an option given to zsh's _arguments.
std::string zsh_text(const std::string& text) {
    // The text ends up inside single quotes, where an apostrophe has to close the quotes, stand
    // escaped and open them again. Brackets, colons and backslashes get a backslash because
    // _arguments uses them to divide an entry.
    std::string out;
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else if (c == '[' || c == ']' || c == ':' || c == '\\')
            out += std::string("\\") + c;
        else
            out += c;
    }
    return out;
}

// The values of a Compression or Rate option for the modem given on the line (--modem WORD or
// --modem=WORD), else for every modem: `_modemvoice_by_modem compression|rate`.
void zsh_by_modem(std::ostream& out) {
    // The generated function joins its argument and the modem into one key such as "rate:WORD", so
    // a single case statement serves both kinds of option.
    out << "_modemvoice_by_modem() {\n"
           "    local modem= i\n"
           "    local -a values\n"
           "    for ((i = 1; i <= $#words; i++)); do\n"
           "        case $words[i] in\n"
           "            --modem) modem=$words[i+1] ;;\n"
           "            --modem=*) modem=${words[i]#--modem=} ;;\n"
           "        esac\n"
           "    done\n"
           "    case $1:$modem in\n";
    for (const OptionRow& row : option_table()) {
        if (!by_modem(row)) continue;
        for (const Modem* m : modems())
            out << "        " << modem_kind(row) << ":" << m->word << ") values=("
                << spaced(modem_value_words(row, m)) << ") ;;\n";
        // The open pattern comes after this row's modems, since the first match wins. It covers an
        // empty or unknown modem.
        out << "        " << modem_kind(row) << ":*) values=("
            << spaced(modem_value_words(row, nullptr)) << ") ;;\n";
    }
    out << "    esac\n"
           "    _wanted values expl $1 compadd -a values\n"
           "}\n\n";
}

// The script defines its functions and ends by calling _modemvoice itself, so the first completion
// already gives replies when zsh loads the file as a function.
void zsh(std::ostream& out) {
    out << "#compdef modemvoice\n# zsh completion for modemvoice, made from the command's "
           "option, format and modem tables\n\n";
    zsh_by_modem(out);
    out << "_modemvoice() {\n"
           "    local curcontext=$curcontext state line ret=1\n"
           "    local -a commands\n    commands=(\n";
    for (const CommandRow& c : command_table())
        out << "        '" << c.name << ":" << zsh_text(c.summary) << "'\n";
    // The first argument is completed as a command and the rest go to the args state. The "*::"
    // form narrows words to the remaining arguments, which is why $words[1] is the command there.
    out << "    )\n    _arguments -C \\\n"
           "        '(- *)'{-h,--help}'[print the help]' \\\n"
           "        '(- *)'{-V,--version}'[print the version]' \\\n"
           "        '1: :->command' \\\n        '*:: :->args' && ret=0\n"
           "    case $state in\n"
           "        command) _describe -t commands command commands && ret=0 ;;\n"
           "        args)\n            case $words[1] in\n";
    for (const CommandRow& c : command_table()) {
        out << "                " << c.name << ")\n                    _arguments -s \\\n";
        out << "                        '(- *)'{-h,--help}'[print the help]' \\\n";
        for (const OptionRow& row : option_table()) {
            if (!(row.commands & c.command)) continue;
            const std::string s = short_name(row), l = long_name(row);
            // With a short name the entry starts like '(-x --xyz)'{-x,--xyz}', where the list in
            // parentheses stops either spelling from being offered once one is used. The braces
            // must stand outside the quotes for the shell to expand them. Both forms leave a quote
            // open, which is closed where the entry is written out.
            std::string entry =
                s.empty() ? "'" + l : "'(" + s + " " + l + ")'{" + s + "," + l + "}'";
            entry += "[" + zsh_text(option_help(row)) + "]";
            if (row.value != Value::None) {
                // A value adds ":name:action" to the entry; an option without one ends after its
                // help text.
                entry += std::string(":") + row.value_name + ":";
                // The space before _modemvoice_by_modem makes zsh run the action unchanged.
                // Without it, zsh would insert arguments of its own after the function name, and
                // $1 would no longer be the kind. For free text, an action of a single space says
                // that a value is needed but offers no matches.
                if (has_words(row))
                    entry += "(" + words_of(row) + ")";
                else if (by_modem(row))
                    entry += std::string(" _modemvoice_by_modem ") + modem_kind(row);  // as written
                else if (row.value == Value::Folder)
                    entry += "_files -/";
                else if (row.value == Value::File)
                    entry += "_files";
                else
                    entry += " ";
            }
            out << "                        " << entry << "' \\\n";
        }
        out << "                        '*:"
            << (c.operand == Value::Folder ? "folder:_files -/" : "file:_files")
            << "' && ret=0 ;;\n";
    }
    out << "            esac ;;\n    esac\n    return ret\n}\n\n_modemvoice \"$@\"\n";
}

// ---- fish -----------------------------------------------------------------------------------

std::string fish_text(const std::string& text) {
    // Inside fish's single quotes only the apostrophe and the backslash need escaping, so
    // "modem's" becomes 'modem\'s'.
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

// `__modemvoice_by_modem compression|rate`: the values for the modem given on the line so far,
// else for every modem.
void fish_by_modem(std::ostream& out) {
    // commandline -opc gives the words before the cursor, so unlike the bash script this one does
    // not see a modem typed further on. The bound on $i keeps a trailing --modem from reading past
    // the list.
    out << "function __modemvoice_by_modem\n"
           "    set -l modem\n"
           "    set -l words (commandline -opc)\n"
           "    for i in (seq (count $words))\n"
           "        if test \"$words[$i]\" = --modem; and test $i -lt (count $words)\n"
           "            set modem $words[(math $i + 1)]\n"
           "        else if string match -q -- '--modem=*' $words[$i]\n"
           "            set modem (string replace -- --modem= '' $words[$i])\n"
           "        end\n"
           "    end\n"
           "    switch \"$argv[1]:$modem\"\n";
    for (const OptionRow& row : option_table()) {
        if (!by_modem(row)) continue;
        for (const Modem* m : modems())
            out << "        case " << modem_kind(row) << ":" << m->word
                << "\n            printf '%s\\n' " << spaced(modem_value_words(row, m)) << "\n";
        // The pattern is quoted so that fish hands the star to switch and does not expand it as a
        // file name. It stands after the modems because the first matching case is taken. printf
        // repeats its format, giving one value on each line.
        out << "        case '" << modem_kind(row) << ":*'\n            printf '%s\\n' "
            << spaced(modem_value_words(row, nullptr)) << "\n";
    }
    out << "    end\nend\n";
}

void fish(std::ostream& out) {
    // The -f here turns file names off for the whole command; the entries below turn them on again
    // where a file is wanted.
    out << "# fish completion for modemvoice, made from the command's option, format and modem "
           "tables\ncomplete -c modemvoice -f\n";
    fish_by_modem(out);
    out << "complete -c modemvoice -n __fish_use_subcommand -s h -l help -d 'print the help'\n"
           "complete -c modemvoice -n __fish_use_subcommand -s V -l version -d 'print the "
           "version'\n";
    for (const CommandRow& c : command_table()) {
        out << "complete -c modemvoice -n __fish_use_subcommand -a " << c.name << " -d "
            << fish_text(c.summary) << "\n";
        // This condition limits an entry to lines that already hold the command's name, so each
        // command shows only its own options.
        const std::string when = " -n '__fish_seen_subcommand_from " + std::string(c.name) + "'";
        // A command that works on a folder offers directories, and the others allow files again
        // with -F.
        out << "complete -c modemvoice" << when
            << (c.operand == Value::Folder ? " -a '(__fish_complete_directories)'" : " -F") << "\n";
        out << "complete -c modemvoice" << when << " -s h -l help -d 'print the help'\n";
        for (const OptionRow& row : option_table()) {
            if (!(row.commands & c.command)) continue;
            out << "complete -c modemvoice" << when;
            const std::string s = short_name(row), l = long_name(row);
            // fish wants the names without their hyphens, so one character is cut from the short
            // name and two from the long one.
            if (!s.empty()) out << " -s " << s.substr(1);
            out << " -l " << l.substr(2);
            // -x means that a value is required and files are not offered, while -r -F requires a
            // value and offers files. An option without a value gets neither, or fish would expect
            // a word after it.
            if (has_words(row))
                out << " -x -a " << fish_text(words_of(row));
            else if (by_modem(row))
                out << " -x -a "
                    << fish_text(std::string("(__modemvoice_by_modem ") + modem_kind(row) + ")");
            else if (row.value == Value::Folder)
                out << " -x -a '(__fish_complete_directories)'";
            else if (row.value == Value::File)
                out << " -r -F";
            else if (row.value != Value::None)
                out << " -x";
            out << " -d " << fish_text(option_help(row)) << "\n";
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: modemvoice_generate man|bash|zsh|fish OUTPUT\n");
        return 2;
    }
    const struct {
        const char* kind;
        void (*write)(std::ostream&);
    } generators[] = {{"man", man}, {"bash", bash}, {"zsh", zsh}, {"fish", fish}};
    // The whole text is built in memory first, so an unknown kind returns before the output file
    // is opened and an existing one is left untouched.
    std::ostringstream text;
    bool known = false;
    for (const auto& g : generators)
        if (std::string(argv[1]) == g.kind) {
            g.write(text);
            known = true;
        }
    if (!known) {
        std::fprintf(stderr, "modemvoice_generate: unknown kind '%s'\n", argv[1]);
        return 2;
    }
    // Binary mode keeps the line ends as plain newlines on Windows too, which the shells need.
    std::ofstream file(argv[2], std::ios::binary);
    file << text.str();
    // Closing flushes the last buffered bytes, so the check has to follow it; a full disk may show
    // up only at this point.
    file.close();
    if (!file) {
        std::fprintf(stderr, "modemvoice_generate: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
