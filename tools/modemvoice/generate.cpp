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

std::string words_of(const OptionRow& row) {
    std::string text;
    for (const std::string& w : value_words(row)) text += (text.empty() ? "" : " ") + w;
    return text;
}

bool has_words(const OptionRow& row) {
    return row.value == Value::Format || row.value == Value::Modem || row.value == Value::Choice;
}

// ---- the manual page ------------------------------------------------------------------------

// Text for roff: backslashes and hyphens escaped, no line starting with a control character.
std::string roff(const std::string& text) {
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
        if (!line.empty() && (line[0] == '.' || line[0] == '\'')) line = "\\&" + line;
        lines += line + "\n";
    }
    return lines;
}

std::string option_heading(const OptionRow& row) {
    std::string head = ".TP\n.BR ";
    const std::string s = short_name(row), l = long_name(row);
    head += s.empty() ? roff(l).substr(0, roff(l).size() - 1)
                      : roff(s).substr(0, roff(s).size() - 1) + " \", \" " +
                            roff(l).substr(0, roff(l).size() - 1);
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
        for (char& ch : title) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        out << ".SH \"" << title << "\"\n" << roff(std::string(c.summary) + ".");
        std::istringstream notes(c.notes);
        for (std::string paragraph; std::getline(notes, paragraph);)
            out << ".PP\n" << roff(paragraph);
        out << ".TP\n.I " << roff(c.operands) << roff(c.operands_help);
        for (const OptionRow& row : option_table()) {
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

void bash(std::ostream& out) {
    out << "# bash completion for modemvoice\n_modemvoice() {\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
           "    local command= i\n"
           "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
           "        case ${COMP_WORDS[i]} in\n            ";
    std::string names;
    for (const CommandRow& c : command_table())
        names += (names.empty() ? "" : "|") + std::string(c.name);
    out << names << ") command=${COMP_WORDS[i]}; break ;;\n        esac\n    done\n";
    // What follows an option that takes a value.
    out << "    case $prev in\n";
    for (const OptionRow& row : option_table()) {
        if (row.value == Value::None) continue;
        const std::string s = short_name(row), l = long_name(row);
        out << "        " << (s.empty() ? l : s + "|" + l) << ")\n            ";
        if (has_words(row))
            out << "COMPREPLY=($(compgen -W \"" << words_of(row) << "\" -- \"$cur\"))";
        else if (row.value == Value::Folder)
            out << "compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -d -- \"$cur\"))";
        else if (row.value == Value::File)
            out << "compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- \"$cur\"))";
        else
            out << "COMPREPLY=()";
        out << "\n            return ;;\n";
    }
    std::string words;
    for (const CommandRow& c : command_table()) words += std::string(c.name) + " ";
    out << "    esac\n    case $command in\n"
        << "        '')\n            if [[ $cur == -* ]]; then\n"
        << "                COMPREPLY=($(compgen -W \"-h --help -V --version\" -- \"$cur\"))\n"
        << "            else\n                COMPREPLY=($(compgen -W \"" << words
        << "\" -- \"$cur\"))\n            fi ;;\n";
    for (const CommandRow& c : command_table()) {
        std::string options = "-h --help";
        for (const OptionRow& row : option_table()) {
            if (!(row.commands & c.command)) continue;
            const std::string s = short_name(row);
            options += (s.empty() ? "" : " " + s) + " " + long_name(row);
        }
        out << "        " << c.name << ")\n"
            << "            if [[ $cur == -* ]]; then\n"
            << "                COMPREPLY=($(compgen -W \"" << options << "\" -- \"$cur\"))\n"
            << "            else\n                compopt -o filenames 2>/dev/null\n"
            << "                COMPREPLY=($(compgen -" << (c.operand == Value::Folder ? "d" : "f")
            << " -- \"$cur\"))\n            fi ;;\n";
    }
    out << "    esac\n}\ncomplete -F _modemvoice modemvoice\n";
}

// ---- zsh ------------------------------------------------------------------------------------

// Inside the '...[help]' of an option given to zsh's _arguments.
std::string zsh_text(const std::string& text) {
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

void zsh(std::ostream& out) {
    out << "#compdef modemvoice\n# zsh completion for modemvoice\n\n_modemvoice() {\n"
           "    local curcontext=$curcontext state line ret=1\n"
           "    local -a commands\n    commands=(\n";
    for (const CommandRow& c : command_table())
        out << "        '" << c.name << ":" << zsh_text(c.summary) << "'\n";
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
            std::string entry =
                s.empty() ? "'" + l : "'(" + s + " " + l + ")'{" + s + "," + l + "}'";
            entry += "[" + zsh_text(option_help(row)) + "]";
            if (row.value != Value::None) {
                entry += std::string(":") + row.value_name + ":";
                if (has_words(row))
                    entry += "(" + words_of(row) + ")";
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
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

void fish(std::ostream& out) {
    out << "# fish completion for modemvoice\ncomplete -c modemvoice -f\n";
    out << "complete -c modemvoice -n __fish_use_subcommand -s h -l help -d 'print the help'\n"
           "complete -c modemvoice -n __fish_use_subcommand -s V -l version -d 'print the "
           "version'\n";
    for (const CommandRow& c : command_table()) {
        out << "complete -c modemvoice -n __fish_use_subcommand -a " << c.name << " -d "
            << fish_text(c.summary) << "\n";
        const std::string when = " -n '__fish_seen_subcommand_from " + std::string(c.name) + "'";
        out << "complete -c modemvoice" << when
            << (c.operand == Value::Folder ? " -a '(__fish_complete_directories)'" : " -F") << "\n";
        out << "complete -c modemvoice" << when << " -s h -l help -d 'print the help'\n";
        for (const OptionRow& row : option_table()) {
            if (!(row.commands & c.command)) continue;
            out << "complete -c modemvoice" << when;
            const std::string s = short_name(row), l = long_name(row);
            if (!s.empty()) out << " -s " << s.substr(1);
            out << " -l " << l.substr(2);
            if (has_words(row))
                out << " -x -a " << fish_text(words_of(row));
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
    std::ofstream file(argv[2], std::ios::binary);
    file << text.str();
    file.close();
    if (!file) {
        std::fprintf(stderr, "modemvoice_generate: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
