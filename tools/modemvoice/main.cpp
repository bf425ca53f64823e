// modemvoice: convert voice-modem recordings (RMD), PVF, WAV and headerless linear samples (LIN)
// into one another, show what a file holds, and demonstrate the modem codings. The options come
// from the table in options.cpp; every refusal of a command line is a sentence of its own.
//   Exit status: 0 success, 1 a conversion (or reading a file) failed, 2 a usage error.
#include <CLI/CLI.hpp>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "batch.h"
#include "convert.h"
#include "demo.h"
#include "formats.h"
#include "info.h"
#include "messages.h"
#include "options.h"
#include "output.h"
#include "platform.h"

namespace {

using namespace cli;

constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

// The subcommand whose help a usage error points to ("" for the main help).
std::string help_of;

int usage_error(const std::string& text) {
    const std::string help =
        help_of.empty() ? "modemvoice --help" : "modemvoice " + help_of + " --help";
    std::fprintf(stderr, "modemvoice: %s (see '%s')\n", text.c_str(), help.c_str());
    return EXIT_USAGE;
}

std::string command_words() {
    std::vector<std::string> words;
    for (const CommandRow& c : command_table()) words.push_back(c.name);
    return joined(words);
}

const OptionRow& row_of(const std::string& long_option) {
    for (const OptionRow& row : option_table())
        if (long_name(row) == long_option) return row;
    throw std::logic_error("no option " + long_option);
}

// The help line of a row, with the words its value takes (from their tables).
std::string help_text(const OptionRow& row) {
    std::string help = option_help(row);
    if (row.value == Value::Format || row.value == Value::Modem || row.value == Value::Choice)
        help += ": " + joined(value_words(row));
    return help;
}

// `text` in lines of at most `width` columns.
std::string wrapped(const std::string& text, std::size_t width = 79) {
    std::string out, line;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::istringstream words(text.substr(start, end - start));
        line.clear();
        for (std::string w; words >> w;) {
            if (!line.empty() && line.size() + 1 + w.size() > width) {
                out += line + "\n";
                line.clear();
            }
            line += (line.empty() ? "" : " ") + w;
        }
        out += line + "\n";
        start = end + 1;
    }
    return out;
}

// The help as CLI11 makes it, with a command's operands named as the table names them
// ("INPUT OUTPUT | INPUT... -o DIR") in place of the parser's name for them.
class HelpFormatter : public CLI::Formatter {
public:
    std::string make_option_usage(const CLI::Option* opt) const override {
        return opt->get_positional() ? opt->get_type_name()
                                     : CLI::Formatter::make_option_usage(opt);
    }
    std::string make_option_name(const CLI::Option* opt, bool positional) const override {
        return positional ? opt->get_type_name()
                          : CLI::Formatter::make_option_name(opt, positional);
    }
    std::string make_option_opts(const CLI::Option* opt) const override {
        return opt->get_positional() ? "" : CLI::Formatter::make_option_opts(opt);
    }
};

void add_options(CLI::App* app, Command command, Args& args) {
    for (const OptionRow& row : option_table()) {
        if (!(row.commands & command)) continue;
        if (const auto* flag = std::get_if<bool Args::*>(&row.field)) {
            app->add_flag(row.names, args.**flag, help_text(row));
        } else if (const auto* many = std::get_if<std::vector<std::string> Args::*>(&row.field)) {
            // One value each time it is given.
            app->add_option(row.names, args.**many, help_text(row))
                ->type_name(row.value_name)
                ->allow_extra_args(false);
        } else {
            app->add_option(row.names, args.*std::get<std::string Args::*>(row.field),
                            help_text(row))
                ->type_name(row.value_name);
        }
    }
}

// A whole number in [low, high], or a usage error naming the option.
bool number(const std::string& text, const char* option, long low, long high, long& value,
            int& status) {
    std::size_t used = 0;
    try {
        value = std::stol(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || text.empty() || value < low || value > high) {
        status =
            usage_error(std::string(option) + " takes a whole number from " + std::to_string(low) +
                        " to " + std::to_string(high) + ", not '" + text + "'");
        return false;
    }
    return true;
}

// A value of a word-valued row (any case), or a usage error listing the words.
bool word(const std::string& text, const char* option, std::string& value, int& status) {
    const OptionRow& row = row_of(option);
    std::string lower = text;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const std::vector<std::string> words = value_words(row);
    const bool alias = row.value == Value::Format && format_word(lower);
    for (const std::string& w : words)
        if (w == lower || alias) {
            value = lower;
            return true;
        }
    status = usage_error(std::string(option) + " " + text + " is not one of " + joined(words));
    return false;
}

// A format's word for a --from/--to value.
std::optional<std::string> format_option(const std::string& text, const char* option, int& status,
                                         bool& ok) {
    ok = true;
    if (text.empty()) return std::nullopt;
    std::string w;
    if (!word(text, option, w, status)) {
        ok = false;
        return std::nullopt;
    }
    return format_word(w);
}

// A --rate value, as the engine takes it (its limits are the engine's), or a usage error.
bool rate_option(const std::string& text, std::optional<int32_t>& rate, int& status) {
    if (text.empty()) return true;
    std::string why;
    if (!takes_option("rate", text, why)) {
        status = usage_error("--" + why);
        return false;
    }
    rate = static_cast<int32_t>(std::stol(text));
    return true;
}

int run_convert(const Args& a) {
    int status = 0;
    bool ok = true;
    ConvertOptions options;
    options.from = format_option(a.from, "--from", status, ok);
    if (!ok) return status;
    options.to = format_option(a.to, "--to", status, ok);
    if (!ok) return status;
    // Each value as the engine takes it; whether the values go together is the engine's to
    // say too (check_conversion, below).
    std::string why;
    if (!a.modem.empty()) {
        std::string modem_word;
        if (!word(a.modem, "--modem", modem_word, status)) return status;
        options.modem = modem_word;
    }
    if (!a.compression.empty()) {
        if (!takes_option("compression", a.compression, why)) return usage_error("--" + why);
        options.compression = static_cast<int32_t>(std::stol(a.compression));
    }
    std::string bits;
    if (!a.pvf_bits.empty()) {
        if (!word(a.pvf_bits, "--pvf-bits", bits, status)) return status;
        options.pvf_bits = std::stoi(bits);
    }
    if (!a.bits.empty()) {
        if (!takes_option("bits", a.bits, why)) return usage_error("--" + why);
        options.bits = static_cast<int32_t>(std::stol(a.bits));
    }
    // Handed on to the engine as given, once it has said that it takes them.
    for (const auto& [key, value] :
         {std::pair{"opus-bitrate", &a.opus_bitrate}, std::pair{"mp3-quality", &a.mp3_quality},
          std::pair{"quality", &a.quality}}) {
        if (value->empty()) continue;
        if (!takes_option(key, *value, why)) return usage_error("--" + why);
        options.engine.emplace_back(key, *value);
    }
    for (const std::string& tag : a.tags) {
        if (!takes_option("tag", tag, why)) return usage_error("--" + why);
        options.engine.emplace_back("tag", tag);
    }
    if (a.no_tags) options.engine.emplace_back("tags", "0");
    options.preserve_time = !a.no_preserve_time;
    options.pvf_text = a.pvf_text;
    options.lin_16bit = a.lin_16bit;
    options.lin_signed = a.lin_signed;
    if (!rate_option(a.rate, options.rate, status)) return status;
    long jobs = 0;
    if (!a.jobs.empty() && !number(a.jobs, "--jobs", 1, 1024, jobs, status)) return status;
    options.fit = !a.no_fit;
    options.mono = a.mono;
    options.normalize = a.normalize;
    set_quiet(a.quiet);
    set_verbose(a.verbose);
    set_no_clobber(a.no_clobber);

    // What only a batch takes, and what only goes with another option.
    if (a.null_names && a.files_from.empty())
        return usage_error("-0 is for the names of --files-from");
    if (!a.base.empty() && a.files_from.empty())
        return usage_error("--base is for the names of --files-from");
    if (a.follow_links && !a.recursive) return usage_error("-L is for the folders that -r walks");
    if (a.folder.empty() && (a.recursive || !a.files_from.empty()))
        return usage_error(std::string(a.recursive ? "-r" : "--files-from") +
                           " needs -o DIR for the outputs");

    const bool batch = !a.folder.empty();
    std::vector<std::string> inputs = a.files;
    std::string output;
    if (!batch) {
        if (a.files.size() < 2)
            return usage_error(a.files.empty() ? "convert needs an INPUT and an OUTPUT"
                                               : "convert needs an OUTPUT after " + a.files[0] +
                                                     " (or -o DIR)");
        if (a.files.size() > 2)
            return usage_error("convert takes one INPUT and one OUTPUT; for " +
                               std::to_string(a.files.size()) +
                               " files give the inputs and -o DIR");
        inputs.pop_back();
        output = a.files.back();
        const PathInfo where = look_at(output);
        if (!where.exists && (output.back() == '/' || output.back() == '\\')) {
            std::fprintf(stderr, "modemvoice: %s: the folder does not exist\n", output.c_str());
            return EXIT_FAILED;
        }
        if (output != "-" && where.directory) {
            // A folder as the output: the file goes in it, as in a batch.
            const std::string& input = inputs.front();
            if (input == "-")
                return usage_error("standard input has no name to give a file in " + output +
                                   ": name the output");
            const auto named = format_word_of_name(input);
            const auto format = options.to ? options.to : options.from ? options.from : named;
            if (!format)
                return usage_error("cannot tell which format to write into " + output + " from " +
                                   input + "'s name: give --to");
            output = path_in_folder(output, input, extension_of(*format));
        }
        if (!options.to && !format_word_of_name(output))
            return usage_error("cannot tell the format of " + shown_output(output) +
                               " from its name: give --to");
    } else {
        if (inputs.empty() && a.files_from.empty())
            return usage_error("-o DIR needs the inputs to convert into it");
        if (!options.to) return usage_error("-o DIR needs --to FORMAT for the outputs");
        for (const std::string& input : inputs)
            if (input == "-") return usage_error("standard input (-) cannot be one of a batch");
    }
    const std::string to = options.to ? *options.to : *format_word_of_name(output);
    // What the engine would refuse of every input (a coding or a rate the modem does not take,
    // a width the format does not hold) is refused before anything is converted.
    if (!check_conversion(options, inputs, to, why)) return usage_error(why);

    install_signal_handlers();
    keep_freed_memory();
    if (!batch) {
        if (a.update && inputs.front() != "-" && output != "-") {
            const FileTimes out = file_times(output), in = file_times(inputs.front());
            if (out.valid && in.valid && !out.modified_before(in) && look_at(output).regular) {
                Report report;
                report.detail(output, "up to date");
                std::fputs(report.lines.c_str(), stderr);
                return 0;
            }
        }
        // On a terminal the conversion shows how far it is (not over audio it writes there).
        ProgressLine progress(ProgressLine::wanted() && !(output == "-" && is_terminal(1)));
        progress.start(shown_input(inputs.front()));
        const Report report =
            convert_file(inputs.front(), output, options,
                         [&](int64_t done, int64_t total) { progress.update(done, total); });
        progress.clear();
        std::fputs(report.lines.c_str(), stderr);
        return report.failed ? (report.usage ? EXIT_USAGE : EXIT_FAILED) : 0;
    }

    Report made;
    const bool folder_ok = make_folders(a.folder, made);
    std::fputs(made.lines.c_str(), stderr);
    if (!folder_ok) return EXIT_FAILED;
    BatchOptions batch_options;
    batch_options.inputs.operands = inputs;
    batch_options.inputs.files_from = a.files_from;
    batch_options.inputs.null_separated = a.null_names;
    batch_options.inputs.base = a.base;
    batch_options.inputs.recursive = a.recursive;
    batch_options.inputs.follow_links = a.follow_links;
    batch_options.inputs.folder = a.folder;
    batch_options.inputs.extension = extension_of(to);
    batch_options.update = a.update;

    batch_options.quiet = a.quiet;
    batch_options.convert = options;
    batch_options.convert.to = to;
    // An archive records each file's name and time; a single conversion's output depends only
    // on its input's bytes (as the engine's does for any caller).
    if (!a.no_tags) batch_options.convert.engine.emplace_back("file-tags", "1");
#ifdef _WIN32
    batch_options.jobs = 1;
#else
    batch_options.jobs = jobs ? static_cast<unsigned>(jobs) : processor_count();
#endif
    return run_batch(batch_options);
}

// Standard output closed by its reader (`| head`) ends the command quietly, as for other audio
// tools; any other failure to write it is reported. One more byte is written to tell which,
// since a write into a pipe without a reader always fails with EPIPE.
int with_standard_output(int status) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    std::clearerr(stdout);
    errno = 0;
    std::fputc('\n', stdout);
    if (std::fflush(stdout) != 0 && errno == EPIPE) return status;
    std::fprintf(stderr, "modemvoice: standard output: cannot write: %s\n",
                 error_text(errno ? errno : EIO).c_str());
    return EXIT_FAILED;
}

int run_info_command(const Args& a) {
    if (a.files.empty()) return usage_error("info needs the files to look at");
    int status = 0;
    bool ok = true;
    InfoOptions info;
    info.files = a.files;
    info.json = a.json;
    info.from = format_option(a.from, "--from", status, ok);
    if (!ok) return status;
    info.lin_16bit = a.lin_16bit;
    info.lin_signed = a.lin_signed;
    if (!rate_option(a.rate, info.rate, status)) return status;
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
    return with_standard_output(run_info(info));
}

int run_demo_command(const Args& a) {
    if (a.files.size() > 1) return usage_error("demo takes one folder at most");
    install_signal_handlers();
    return with_standard_output(run_demo(a.files.empty() ? "modemvoice-demo" : a.files.front()));
}

// A sentence for what the parser refused.
std::string parse_refusal(const CLI::ParseError& e) {
    std::string what = e.what();
    const std::string option = what.substr(0, what.find(':'));
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) ||
        dynamic_cast<const CLI::ConversionError*>(&e)) {
        for (const OptionRow& row : option_table())
            if (option == long_name(row) || option == short_name(row))
                return row.value_name ? option + " needs a value (" + row.value_name + ")"
                                      : option + " takes no value";
    }
    return "cannot read the command line: " + what;
}

}  // namespace

int main(int argc, char** argv) {
    use_utf8_arguments(argc, argv);
    CLI::App app{std::string("modemvoice ") + MODEMVOICE_VERSION + ": " + SUMMARY};
    app.name("modemvoice");
    // On Windows the parser would take "/dir/file.wav" for an option "/dir": options are
    // -x and --xx there too, so that every path reaches the command as a path.
    app.allow_windows_style_options(false);
    app.set_version_flag("-V,--version", "modemvoice " MODEMVOICE_VERSION);
    app.allow_extras();
    std::string footer = "\nExamples:\n";
    for (const Example& example : examples())
        footer += std::string("  ") + example.line + "\n      " + example.does + "\n";
    app.footer(footer + "\n" + EXIT_STATUS + "\n");
    app.formatter(std::make_shared<HelpFormatter>());

    Args args;
    std::vector<std::pair<const CommandRow*, CLI::App*>> commands;
    for (const CommandRow& row : command_table()) {
        CLI::App* sub = app.add_subcommand(row.name, row.summary);
        sub->allow_extras();
        sub->footer("\n" + wrapped(row.notes));
        sub->add_option(row.operand == Value::Folder ? "dir" : "files", args.files,
                        row.operands_help)
            ->type_name(row.operands);
        add_options(sub, row.command, args);
        commands.emplace_back(&row, sub);
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        for (const auto& [row, sub] : commands)
            if (sub->parsed()) help_of = row->name;
        return usage_error(parse_refusal(e));
    }

    for (const auto& [row, sub] : commands) {
        if (!sub->parsed()) continue;
        help_of = row->name;
        for (const std::string& extra : sub->remaining())
            return usage_error("'" + extra + "' is not an option of modemvoice " + row->name);
        std::string unmatched;
        if (row->operand != Value::Folder && !expand_wildcards(args.files, unmatched)) {
            std::fprintf(stderr, "modemvoice: %s: no file matches this pattern\n",
                         unmatched.c_str());
            return EXIT_FAILED;
        }
        switch (row->command) {
            case CONVERT:
                return run_convert(args);
            case INFO:
                return run_info_command(args);
            case DEMO:
                return run_demo_command(args);
        }
    }
    for (const std::string& extra : app.remaining())
        return usage_error("'" + extra + "' is not a command of modemvoice: " + command_words());
    return usage_error("say what to do: " + command_words());
}
