// modemvoice: convert voice-modem recordings (RMD), PVF, WAV and headerless linear samples (LIN)
// into one another, show what a file holds, and demonstrate the modem codings.
//   Exit status: 0 success, 1 a conversion (or reading a file) failed, 2 a usage error.
#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "batch.h"
#include "convert.h"
#include "demo.h"
#include "formats.h"
#include "info.h"
#include "internals.h"
#include "messages.h"
#include "output.h"
#include "platform.h"

namespace {

using namespace cli;

constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

const char* const EXAMPLES = R"(
Examples:
  modemvoice convert greeting.wav greeting.rmd --modem usr
      fit a WAV (any rate, stereo too) to a US Robotics modem and encode it as GSM
  modemvoice convert message.rmd message.wav --wav-bits 16
      decode a modem recording for any player
  modemvoice convert message.rmd - --to wav | aplay
      play a modem recording straight away
  modemvoice convert in/*.rmd --to wav -o out/ -j 4
      convert many files into a folder with 4 worker processes
  modemvoice info message.rmd greeting.wav --json
      what the files hold, one JSON object per line
  modemvoice demo
      synthesise speech, send it through every modem coding, print a table

Exit status: 0 success, 1 a conversion or a file failed, 2 a usage error.
)";

const char* const CONVERT_NOTES = R"(
Formats come from the file extensions (.rmd, .pvf, .wav, .lin/.raw) and, for inputs, are
confirmed from the content; --from and --to override them. "-" reads standard input or writes
standard output. The defaults are the library's: 8-bit PVF and WAV, 8-bit unsigned LIN at
8000 Hz, modem usr (compression 1; a ZyXEL modem defaults to 4).
Writing RMD fits the audio to the modem first: mixed down to mono and resampled (libsamplerate,
best sinc) to 8000 Hz for usr, 9600 Hz for zyxel1496, the nearest of 7200, 8000, 9600 and
11025 Hz for zyxel2864, or --rate. Each output is written beside its final name and renamed into
place only when complete.
)";

int usage_error(const std::string& text) {
    std::fprintf(stderr, "modemvoice: %s (see 'modemvoice --help')\n", text.c_str());
    return EXIT_USAGE;
}

struct ConvertArgs {
    std::vector<std::string> files;
    std::string folder;
    std::string from, to, modem;
    int compression = 0;
    bool compression_given = false;
    int pvf_bits = 0, wav_bits = 0, rate = 0;
    bool pvf_text = false, lin_16bit = false, lin_signed = false;
    bool no_fit = false, normalize = false, mono = false, quiet = false;
    unsigned jobs = 0;
};

void add_lin_options(CLI::App* app, bool& lin_16bit, bool& lin_signed) {
    app->add_flag("--lin-16bit", lin_16bit, "LIN samples are 16-bit little-endian (else 8-bit)");
    app->add_flag("--lin-signed", lin_signed, "LIN samples are signed (else offset binary)");
}

// Whether the input is LIN by what the command line says of it (LIN has no mark in its content).
bool named_lin(const ConvertOptions& options, const std::string& input) {
    if (options.from) return *options.from == Format::Lin;
    const auto named = format_from_extension(input);
    return named && *named == Format::Lin;
}

int run_convert(const ConvertArgs& a) {
    ConvertOptions options;
    if (!a.from.empty()) options.from = format_from_word(a.from);
    if (!a.to.empty()) options.to = format_from_word(a.to);
    std::string modem_word = a.modem;
    for (char& ch : modem_word)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const Modem* found = modem_by_option(modem_word);
    if (!found)
        return usage_error("--modem " + a.modem + " is not one of usr, zyxel1496, zyxel2864");
    const Modem& modem = *found;
    options.library.modem = modem.index;
    options.library.compression = a.compression_given ? a.compression : modem.default_compression;
    if (!takes_compression(modem, options.library.compression))
        return usage_error("--compression " + std::to_string(a.compression) + " is not one the " +
                           modem.option + " modem takes (" + compression_list(modem) + ")");
    options.library.pvf_text = a.pvf_text ? 1 : 0;
    options.library.pvf_bits = a.pvf_bits;
    options.library.wav_bits = a.wav_bits;
    options.library.lin_16bit = a.lin_16bit ? 1 : 0;
    options.library.lin_signed = a.lin_signed ? 1 : 0;
    if (a.rate) {
        options.rate = a.rate;
        options.library.lin_rate = a.rate;
    }
    options.fit = !a.no_fit;
    options.mono = a.mono;
    options.normalize = a.normalize;
    set_quiet(a.quiet);

    const bool batch = !a.folder.empty();
    std::vector<std::string> inputs = a.files;
    std::string output;
    if (!batch) {
        if (a.files.size() != 2)
            return usage_error("convert takes INPUT and OUTPUT, or inputs and -o DIR");
        inputs.pop_back();
        output = a.files.back();
        if (!options.to && !format_from_extension(output))
            return usage_error("cannot tell the format of " + shown_output(output) +
                               " from its name: give --to");
    } else {
        if (!options.to) return usage_error("-o DIR needs --to FORMAT for the outputs");
        for (const std::string& input : inputs)
            if (input == "-") return usage_error("standard input (-) cannot be one of a batch");
    }
    const Format to = options.to ? *options.to : *format_from_extension(output);
    // A rate that the modem does not take would give an RMD it could not play.
    if (to == Format::Rmd && options.rate && options.fit) {
        for (const std::string& input : inputs)
            if (!named_lin(options, input) && !takes_rate(modem, *options.rate))
                return usage_error("--rate " + std::to_string(*options.rate) +
                                   " is not a rate the " + modem.option + " modem takes (" +
                                   rate_list(modem) + ")");
    }

    install_signal_handlers();
    keep_freed_memory();
    if (!batch) {
        const Report report = convert_file(inputs.front(), output, options);
        std::fputs(report.lines.c_str(), stderr);
        return report.failed ? EXIT_FAILED : 0;
    }

    const PathInfo folder = look_at(a.folder);
    if (!folder.exists || !folder.directory) {
        std::fprintf(stderr, "modemvoice: %s: cannot write into it: %s\n", a.folder.c_str(),
                     folder.errnum   ? error_text(folder.errnum).c_str()
                     : folder.exists ? "it is not a directory"
                                     : "the folder does not exist");
        return EXIT_FAILED;
    }
    BatchOptions batch_options;
    batch_options.inputs = inputs;
    batch_options.folder = a.folder;
    batch_options.quiet = a.quiet;
    batch_options.convert = options;
    batch_options.convert.to = to;
#ifdef _WIN32
    batch_options.jobs = 1;
#else
    batch_options.jobs = a.jobs ? a.jobs : processor_count();
#endif
    return run_batch(batch_options);
}

}  // namespace

int main(int argc, char** argv) {
    use_utf8_arguments(argc, argv);
    const LibrarySettings& defaults = library_defaults();
    CLI::App app{"modemvoice " MODEMVOICE_VERSION
                 ": convert voice-modem recordings (RMD: ZyXEL ADPCM, US Robotics GSM), PVF, "
                 "WAV and headerless linear samples (LIN)"};
    app.name("modemvoice");
    app.set_version_flag("--version", "modemvoice " MODEMVOICE_VERSION);
    app.require_subcommand(1);
    app.footer(EXAMPLES);

    const auto format_check = CLI::IsMember(format_words(), CLI::ignore_case);

    // ---- convert ------------------------------------------------------------------------
    ConvertArgs c;
    c.modem = modem_by_index(defaults.modem)->option;
    c.pvf_bits = defaults.pvf_bits;
    c.wav_bits = defaults.wav_bits;
    CLI::App* convert =
        app.add_subcommand("convert", "convert INPUT to OUTPUT, or INPUT... into -o DIR");
    convert->footer(CONVERT_NOTES);
    convert
        ->add_option("files", c.files,
                     "INPUT OUTPUT, or INPUT... with -o DIR (\"-\": standard input/output)")
        ->required();
    convert->add_option("-o,--output-dir", c.folder,
                        "convert every input into this folder (needs --to)");
    convert->add_option("--from", c.from, "input format: rmd, pvf, wav, lin (raw)")
        ->check(format_check);
    convert->add_option("--to", c.to, "output format: rmd, pvf, wav, lin (raw)")
        ->check(format_check);
    std::vector<std::string> modem_words;
    for (const Modem& m : modems()) modem_words.push_back(m.option);
    convert
        ->add_option("--modem", c.modem,
                     "RMD output modem: usr, zyxel1496, zyxel2864 (default usr)")
        ->check(CLI::IsMember(modem_words, CLI::ignore_case));
    convert->add_option(
        "--compression", c.compression,
        "RMD output compression: 1 (GSM) for usr; 2 or 4 (ADPCM bits) for ZyXEL, default 4");
    convert
        ->add_option(
            "--pvf-bits", c.pvf_bits,
            "PVF output bits: 8, 16 or 32 (default " + std::to_string(defaults.pvf_bits) + ")")
        ->check(CLI::IsMember({8, 16, 32}));
    convert->add_flag("--pvf-text", c.pvf_text,
                      "PVF output as decimal text (PVF2) instead of binary");
    convert
        ->add_option(
            "--wav-bits", c.wav_bits,
            "WAV output bits: 8, 16 or 32 (default " + std::to_string(defaults.wav_bits) + ")")
        ->check(CLI::IsMember({8, 16, 32}));
    add_lin_options(convert, c.lin_16bit, c.lin_signed);
    convert
        ->add_option("--rate", c.rate,
                     "sample rate, 1-50000: of a LIN input (default " +
                         std::to_string(defaults.lin_rate) +
                         "); any other input is "
                         "resampled to it (for RMD: a rate the modem takes)")
        ->check(CLI::Range(1, 50000));
    convert->add_flag(
        "--no-fit", c.no_fit,
        "do not mix down or resample for the modem: let the library refuse what it does not take");
    convert->add_flag("--mono", c.mono, "mix every output down to mono");
    convert->add_flag("--normalize", c.normalize, "raise (or lower) the peak to -1 dBFS");
    convert
        ->add_option("-j,--jobs", c.jobs,
#ifdef _WIN32
                     "worker processes for -o DIR (on Windows: always one process)"
#else
                     "worker processes for -o DIR (default: the number of cores)"
#endif
                     )
        ->check(CLI::Range(1, 1024));
    convert->add_flag("-q,--quiet", c.quiet, "no notes, progress or summary; failures only");

    // ---- info ---------------------------------------------------------------------------
    InfoOptions info;
    std::string info_from;
    bool info_16bit = false, info_signed = false;
    int info_rate = 0;
    CLI::App* info_command = app.add_subcommand("info", "show the format and header of each FILE");
    info_command->add_option("files", info.files, "files to look at (\"-\": standard input)")
        ->required();
    info_command->add_flag("--json", info.json, "one JSON object per file, one per line");
    info_command->add_option("--from", info_from, "read every file as this format")
        ->check(format_check);
    add_lin_options(info_command, info_16bit, info_signed);
    info_command
        ->add_option("--rate", info_rate,
                     "rate of a LIN file (default " + std::to_string(defaults.lin_rate) + ")")
        ->check(CLI::Range(1, 50000));

    // ---- demo ---------------------------------------------------------------------------
    std::string demo_folder = "modemvoice-demo";
    CLI::App* demo = app.add_subcommand(
        "demo", "synthesise speech, convert it through every modem coding and back, print a table");
    demo->add_option("dir", demo_folder, "folder for the files (default ./modemvoice-demo)");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return usage_error(e.what());
    }

    if (convert->parsed()) {
        c.compression_given = convert->count("--compression") > 0;
        return run_convert(c);
    }
    if (info_command->parsed()) {
        if (!info_from.empty()) info.from = format_from_word(info_from);
        info.library.lin_16bit = info_16bit ? 1 : 0;
        info.library.lin_signed = info_signed ? 1 : 0;
        if (info_rate) info.library.lin_rate = info_rate;
        return run_info(info);
    }
    if (demo->parsed()) {
        install_signal_handlers();
        return run_demo(demo_folder);
    }
    return EXIT_USAGE;
}
