// The rows of the command's surface.
#include "options.h"

#include <set>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "formats.h"
#include "modemvoice_engine.h"

namespace cli {

namespace {

// Each row ties an option's names to the Args member that receives it, and the member's type must
// agree with the value kind: Value::None rows point to a bool and have no value name, the others
// to a string, or to a vector for --tag. Exactly one of key and help is set, because option_help
// reads help only when key is null. A Choice row must have a key, since value_words takes its
// choices from the engine. --bits and --wav-bits share Args::bits, so nothing after parsing can
// tell which was written.
const OptionRow OPTIONS[] = {
    {"-o,--output-dir", Value::Folder, "DIR", nullptr,
     "convert every input into DIR under its base name (DIR is created if missing; needs --to)",
     CONVERT, &Args::folder},
    {"--from", Value::Format, "FORMAT", "from", nullptr, CONVERT | INFO, &Args::from},
    {"--to", Value::Format, "FORMAT", "to", nullptr, CONVERT, &Args::to},
    {"--modem", Value::Modem, "MODEM", "modem", nullptr, CONVERT, &Args::modem},
    {"--compression", Value::Compression, "N", "compression", nullptr, CONVERT, &Args::compression},
    {"--pvf-bits", Value::Choice, "BITS", "pvf-bits", nullptr, CONVERT, &Args::pvf_bits},
    {"--pvf-text", Value::None, nullptr, "pvf-text", nullptr, CONVERT, &Args::pvf_text},
    {"--bits", Value::Number, "BITS", "bits", nullptr, CONVERT, &Args::bits},
    {"--wav-bits", Value::Number, "BITS", nullptr, "the same as --bits", CONVERT, &Args::bits},
    {"--opus-bitrate", Value::Number, "BPS", "opus-bitrate", nullptr, CONVERT, &Args::opus_bitrate},
    {"--mp3-quality", Value::Number, "Q", "mp3-quality", nullptr, CONVERT, &Args::mp3_quality},
    {"--quality", Value::Choice, "LEVEL", "quality", nullptr, CONVERT, &Args::quality},
    {"--lin-16bit", Value::None, nullptr, "lin-16bit", nullptr, CONVERT | INFO, &Args::lin_16bit},
    {"--lin-signed", Value::None, nullptr, "lin-signed", nullptr, CONVERT | INFO,
     &Args::lin_signed},
    {"--rate", Value::Rate, "HZ", "rate", nullptr, CONVERT | INFO, &Args::rate},
    {"--no-fit", Value::None, nullptr, nullptr,
     "do not mix down or resample for the modem: let the library refuse what it does not take",
     CONVERT, &Args::no_fit},
    {"--mono", Value::None, nullptr, "mono", nullptr, CONVERT, &Args::mono},
    {"--normalize", Value::None, nullptr, "normalize", nullptr, CONVERT, &Args::normalize},
    {"-j,--jobs", Value::Number, "N", nullptr,
     "worker processes for -o DIR (default: the number of cores; one on Windows)", CONVERT,
     &Args::jobs},
    {"-r,--recursive", Value::None, nullptr, nullptr,
     "convert the files of each folder among the inputs and of the folders in it, in the same "
     "places below DIR",
     CONVERT, &Args::recursive},
    {"-L,--follow-links", Value::None, nullptr, nullptr,
     "with -r, also walk folders that symbolic links point to", CONVERT, &Args::follow_links},
    {"--files-from", Value::File, "FILE", nullptr,
     "also convert the files named in FILE, one a line (\"-\": standard input); a relative name "
     "keeps its folders below DIR",
     CONVERT, &Args::files_from},
    {"-0,--null", Value::None, nullptr, nullptr,
     "the names of --files-from end with a NUL byte, as find -print0 writes them", CONVERT,
     &Args::null_names},
    {"--base", Value::Folder, "DIR", nullptr,
     "take the relative names of --files-from from DIR, not from the current folder", CONVERT,
     &Args::base},
    {"-u,--update", Value::None, nullptr, nullptr,
     "convert only where the output is missing or older than its input", CONVERT, &Args::update},
    {"--no-preserve-time", Value::None, nullptr, nullptr,
     "do not give outputs their inputs' modification and access times", CONVERT,
     &Args::no_preserve_time},
    {"--tag", Value::Text, "KEY=VALUE", "tag", nullptr, CONVERT, &Args::tags},
    {"--no-tags", Value::None, nullptr, nullptr, "write no tags into the outputs", CONVERT,
     &Args::no_tags},
    {"-n,--no-clobber", Value::None, nullptr, nullptr,
     "keep outputs that exist already, and say which were kept", CONVERT, &Args::no_clobber},
    {"--json", Value::None, nullptr, nullptr, "one JSON object per file, one per line", INFO,
     &Args::json},
    {"-q,--quiet", Value::None, nullptr, nullptr, "say nothing but failures", CONVERT,
     &Args::quiet},
    {"-v,--verbose", Value::None, nullptr, nullptr,
     "also say what was written and which folders were made", CONVERT, &Args::verbose},
};

// The first member is a single bit, so it can be tested against the commands mask of an option
// row: CONVERT | INFO is 3, which takes in convert and info but not demo (4). No option row has
// the DEMO bit. In the notes a "\n" separates paragraphs.
const CommandRow COMMANDS[] = {
    {CONVERT, "convert", "INPUT OUTPUT | INPUT... -o DIR",
     "convert INPUT to OUTPUT, or each INPUT into a folder",
     "Formats come from the file names' extensions and, for inputs, are confirmed from the "
     "content; --from and --to override them. \"-\" reads standard input or "
     "writes standard output. An OUTPUT that is an existing folder receives the file under the "
     "input's base name.\n"
     "Writing RMD fits the audio to the modem first: it is mixed down to mono and resampled to a "
     "rate the modem takes (or --rate). Each output is written beside its final name and renamed "
     "into place only when complete, so an existing file is never left half-written.",
     "INPUT and OUTPUT, or the inputs of -o DIR (\"-\": standard input or output)", Value::None},
    {INFO, "info", "FILE...", "show the format and header of each FILE",
     "For each file its format and header fields; with --json one JSON object per line, with an "
     "\"error\" member for a file that cannot be read.",
     "the files to look at (\"-\": standard input)", Value::None},
    {DEMO, "demo", "[DIR]", "send synthetic speech through every modem coding and back",
     "Writes the speech, each modem coding of it and its decoding into DIR (default "
     "./modemvoice-demo) and prints a table of each coding's size and signal-to-noise ratio.",
     "the folder for the files (default ./modemvoice-demo)", Value::Folder},
};

// These lines are plain text that nothing here compares with OPTIONS or COMMANDS, so renaming an
// option or a subcommand means changing them by hand.
const Example EXAMPLES[] = {
    {"modemvoice convert greeting.wav greeting.rmd --modem usr",
     "fit a WAV (any rate, stereo too) to a US Robotics modem and encode it as GSM"},
    {"modemvoice convert message.rmd message.wav --wav-bits 16",
     "decode a modem recording for any player"},
    {"modemvoice convert message.rmd - --to wav | aplay", "play a modem recording straight away"},
    {"modemvoice convert in/*.rmd --to wav -o out/ -j 4",
     "convert many files into a folder with 4 worker processes"},
    {"modemvoice convert -r -u Anrufe --to opus -o archive",
     "archive a folder tree of messages; run again, it converts only what is new"},
    {"modemvoice info --json message.rmd greeting.wav",
     "what the files hold, one JSON object per line"},
    {"modemvoice demo", "synthesise speech, send it through every modem coding, print a table"},
};

// The engine's row of an option that it owns.
const mve_option_info& engine_option(const OptionRow& row) {
    // Keys are compared by content, through string_view, not by pointer. The row must have a key:
    // a null one cannot be made into a string_view.
    for (int32_t i = 0; i < mve_option_count(); ++i)
        if (std::string_view(row.key) == mve_option_get(i)->key) return *mve_option_get(i);
    // Reached only when a row's key is missing from the engine's own list. That is a mismatch
    // between two tables in the program, not bad user input, hence a logic_error and not a line in
    // a Report.
    throw std::logic_error(std::string("the engine has no option ") + row.key);
}

}  // namespace

// A const pointer at namespace scope would be private to this source file. The extern declarations
// in options.h are what let other sources link to this one and to EXIT_STATUS.
const char* const SUMMARY =
    "convert voice-modem recordings (RMD: ZyXEL ADPCM, US Robotics GSM), PVF, WAV and headerless "
    "linear samples (LIN)";

// Status 2 goes with Report::usage, status 1 with other failures; the text is fixed, so a change
// to the statuses has to be repeated here.
const char* const EXIT_STATUS =
    "Exit status: 0 success, 1 a conversion or a file failed, 2 a usage error.";

// The spans view the static arrays without copying and take their length from the array type, so a
// new row needs no count changed.
std::span<const OptionRow> option_table() { return OPTIONS; }
std::span<const CommandRow> command_table() { return COMMANDS; }
std::span<const Example> examples() { return EXAMPLES; }

std::string option_help(const OptionRow& row) {
    // "--modem" has the key "modem" and gets the engine's sentence; "--jobs" has none and gets its
    // own. A key the engine does not know throws from engine_option.
    return row.key ? engine_option(row).help : row.help;
}

std::string long_name(const OptionRow& row) {
    // For "-o,--output-dir" the comma is at 2, so the name starts at 3: "--output-dir". "--from"
    // has no comma and is returned whole. This relies on the short name coming first in the row.
    const std::string names = row.names;
    const std::size_t comma = names.find(',');
    return comma == std::string::npos ? names : names.substr(comma + 1);
}

std::string short_name(const OptionRow& row) {
    const std::string names = row.names;
    const std::size_t comma = names.find(',');
    // The same comma splits off "-o"; a row with no comma has only a long name and gives "".
    return comma == std::string::npos ? "" : names.substr(0, comma);
}

// Words come back in the order of the table they are read from, unsorted. Compression and Rate
// rows give nothing here, as their values depend on the modem and come from modem_value_words.
std::vector<std::string> value_words(const OptionRow& row) {
    std::vector<std::string> words;
    switch (row.value) {
        case Value::Format:
            // The rows' words; their extensions' words ("raw") are taken too, unlisted.
            for (const FormatEntry& f : format_entries()) words.push_back(f.word);
            break;
        case Value::Modem:
            for (const Modem* m : modems()) words.push_back(m->word);
            break;
        case Value::Choice: {
            // "8|16|32"
            std::istringstream in(engine_option(row).value);
            for (std::string word; std::getline(in, word, '|');) words.push_back(word);
            break;
        }
        default:
            break;
    }
    return words;
}

// The modem is matched by address, so it must be one of the pointers that modems() gives; a copy
// of an entry would match none and yield an empty list.
std::vector<std::string> modem_value_words(const OptionRow& row, const Modem* modem) {
    if (row.value != Value::Compression && row.value != Value::Rate) return {};
    // A set of numbers both drops the values that several modems share and sorts by size. As text,
    // "11025" would come before "8000".
    std::set<int32_t> numbers;
    for (const Modem* m : modems()) {
        if (modem && m != modem) continue;
        // The test at the top lets only two kinds through, so a row that is not Compression is a
        // Rate row here.
        const bool compression = row.value == Value::Compression;
        const int32_t* list = compression ? m->compressions : m->rates;
        const int32_t count = compression ? m->compression_count : m->rate_count;
        // The end pointer is exclusive, so a count of 0 adds nothing for that modem.
        numbers.insert(list, list + count);
    }
    std::vector<std::string> words;
    for (int32_t n : numbers) words.push_back(std::to_string(n));
    return words;
}

}  // namespace cli
