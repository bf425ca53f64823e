// The formats and modems as the command names them, all read from the engine's tables.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "modemvoice_engine.h"

namespace cli {

// Formats by the word of their table row ("rmd", "flac"): what --from and --to take, what a
// file name tells and what a conversion is given.
// The values --from and --to take: each row's word and its extensions' words ("raw").
const std::vector<std::string>& format_words();
// The row's word for one of those values, in any case ("RAW" gives "lin").
std::optional<std::string> format_word(const std::string& value);
// The row's word for a file name's extension.
std::optional<std::string> format_word_of_name(const std::string& path);
// The extension a row's outputs are given (".flac").
std::string extension_of(const std::string& word);
// Every row, for the manual page.
struct FormatEntry {
    std::string word, description, extensions;  // "wav", "WAV (PCM ...)", ".wav .wave"
    bool readable, writable;
};
std::vector<FormatEntry> format_entries();

// A modem is a row of the engine's modem table (its word, compressions, rates and defaults).
using Modem = mve_modem_info;

// The rows of the engine's modem table.
std::span<const Modem* const> modems();
const Modem* modem_by_option(const std::string& option);
// The modem an RMD output is written for when none is given: the engine's first row.
const Modem& default_modem();
// "8000 Hz", "7200, 8000, 9600 or 11025 Hz"; "1", "2 or 4": for the manual page. Whether a
// modem takes a value is the engine's to say (mve_options_check), not the command's.
std::string rate_list(const Modem& modem);
std::string compression_list(const Modem& modem);
// The command's words listed as a sentence does: "a", "a or b", "a, b or c".
std::string joined(const std::vector<std::string>& words, const char* last = " or ");

}  // namespace cli
