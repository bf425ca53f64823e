// Format names, extensions and marks; the modem table from the library's rules, for builds
// without the engine.
#include "formats.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "internals.h"

namespace cli {

const std::vector<std::string>& format_words() {
    static const std::vector<std::string> words{"rmd", "pvf", "wav", "lin", "raw"};
    return words;
}

namespace {

std::string word_of(Format format) {
    std::string word = format_name(format);
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word;
}

}  // namespace

std::optional<std::string> format_word(const std::string& value) {
    const auto format = format_from_word(value);
    return format ? std::optional<std::string>(word_of(*format)) : std::nullopt;
}

std::optional<std::string> format_word_of_name(const std::string& path) {
    const auto format = format_from_extension(path);
    return format ? std::optional<std::string>(word_of(*format)) : std::nullopt;
}

std::vector<FormatEntry> format_entries() {
    std::vector<FormatEntry> entries;
    for (Format f : {Format::Rmd, Format::Pvf, Format::Wav, Format::Lin})
        entries.push_back({word_of(f), format_name(f), format_extension(f), true, true});
    return entries;
}

std::string extension_of(const std::string& word) {
    const auto format = format_from_word(word);
    return format ? format_extension(*format) : "";
}

const std::vector<Modem>& modems() {
    // The library's own rules, under the command's names. The default compression is the
    // modem's finest one (the library's default of 1 only suits usr).
    static const std::vector<Modem> table = [] {
        std::vector<Modem> t;
        const char* const options[] = {"usr", "zyxel1496", "zyxel2864"};
        for (int32_t index = 0; index < 3; ++index) {
            internals::ModemRules rules = internals::modem_rules(index);
            const int32_t finest = rules.compressions.back();
            t.push_back({options[index], index, std::move(rules.compressions),
                         std::move(rules.rates), rules.default_rate, finest});
        }
        return t;
    }();
    return table;
}

}  // namespace cli
