// The command's surface as tables: its subcommands and every option (names, value, help, which
// subcommands take it). The parser, --help, the manual page and the shell completions are all
// made from these rows, so that none of them keeps a list of its own.
#pragma once

#include <span>
#include <string>
#include <variant>
#include <vector>

#include "formats.h"

namespace cli {

// What the command line holds once parsed; every value is kept as written and checked after
// parsing, so that each refusal is a sentence of the command's own.
struct Args {
    std::vector<std::string> files;
    std::string folder, from, to, modem, compression, pvf_bits, bits, rate, jobs;
    std::string opus_bitrate, mp3_quality, quality;
    bool pvf_text = false, lin_16bit = false, lin_signed = false;
    bool no_fit = false, mono = false, normalize = false;
    bool no_clobber = false, quiet = false, verbose = false, json = false;
    std::string files_from, base;
    bool recursive = false, follow_links = false, null_names = false, update = false;
    bool no_preserve_time = false, no_tags = false;
    std::vector<std::string> tags;  // --tag KEY=VALUE, each as given
};

enum Command : unsigned { CONVERT = 1u << 0, INFO = 1u << 1, DEMO = 1u << 2 };

// What follows an option, for checking and for the shells' completion.
enum class Value {
    None,    // a flag
    Format,  // a word of the format table
    Modem,   // a word of the modem table
    Choice,  // one of the row's choices
    Number,  // a whole number
    Folder,  // a folder's name
    // Whole numbers that the modem table lists for each modem: offered by the completions for
    // the modem on the command line (any modem's where none is given yet).
    Compression,
    Rate,
    File,  // a file's name
    Text,  // words of the user's own
};

struct OptionRow {
    const char* names;       // "-o,--output-dir": short and long, as the parser takes them
    Value value;             //
    const char* value_name;  // "DIR", shown in help; null for a flag
    // The engine's option this one sets, or null: its help and (for a Choice) its values are
    // the engine's.
    const char* key;
    const char* help;   // one line, for an option that is the command's own (key null)
    unsigned commands;  // the subcommands that take it (Command bits)
    // A flag, a value, or a value that may be given more than once.
    std::variant<bool Args::*, std::string Args::*, std::vector<std::string> Args::*> field;
};

struct CommandRow {
    Command command;
    const char* name;
    const char* operands;       // "INPUT OUTPUT | INPUT... -o DIR"
    const char* summary;        // one line, in the main help
    const char* notes;          // paragraphs for the command's own help and the manual page
    const char* operands_help;  // what its operands (Args::files) are
    Value operand;              // Value::None: files; Value::Folder: a folder
};

std::span<const OptionRow> option_table();
std::span<const CommandRow> command_table();

// The main help's examples: a command line and what it does.
struct Example {
    const char* line;
    const char* does;
};
std::span<const Example> examples();

// "Exit status: 0 ...": also in the manual page.
extern const char* const EXIT_STATUS;
extern const char* const SUMMARY;

// The help line of a row: the engine's for an option it owns, else the row's own.
std::string option_help(const OptionRow& row);

// The long name ("--output-dir") and the short one ("-o", or "") of a row.
std::string long_name(const OptionRow& row);
std::string short_name(const OptionRow& row);

// The words a Format or Modem value takes, from their tables (for a Format, the rows' words:
// their extensions' words are taken as well); a Choice row's choices, as the engine lists them.
std::vector<std::string> value_words(const OptionRow& row);

// What a Compression or Rate value may be for `modem` (for every modem when null), in
// ascending order, from the modem table; nothing for other rows.
std::vector<std::string> modem_value_words(const OptionRow& row, const Modem* modem);

}  // namespace cli
