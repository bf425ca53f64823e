// What every build of the command knows of formats and modems alike: the four formats the
// library reads and writes, by name, extension and mark, and the rules read off a modem's row.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "formats.h"

namespace cli {

// Translates formats between the Format enum and their names, extensions and opening bytes, and
// answers questions about a modem from the lists in its row. The lookups from text or bytes give
// an empty optional or a null pointer for what they do not know, and leave the reaction to the
// caller. The modem rules search the row's lists in their stored order, which decides ties and the
// order of printed lists.
const char* format_name(Format format) {
    switch (format) {
        case Format::Rmd:
            return "RMD";
        case Format::Pvf:
            return "PVF";
        case Format::Wav:
            return "WAV";
        case Format::Lin:
            return "LIN";
    }
    // Reached only by a value outside the enum's four. Without a default case, compilers can warn
    // when a new format is missing here.
    return "?";
}

const char* format_extension(Format format) {
    switch (format) {
        case Format::Rmd:
            return ".rmd";
        case Format::Pvf:
            return ".pvf";
        case Format::Wav:
            return ".wav";
        case Format::Lin:
            return ".lin";
    }
    return "";
}

std::optional<Format> format_from_word(const std::string& word) {
    std::string w = word;
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char may hold.
    std::transform(w.begin(), w.end(), w.begin(), [](unsigned char c) { return std::tolower(c); });
    if (w == "rmd") return Format::Rmd;
    if (w == "pvf") return Format::Pvf;
    if (w == "wav") return Format::Wav;
    if (w == "lin" || w == "raw") return Format::Lin;
    return std::nullopt;
}

std::optional<Format> format_from_extension(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "my.dir/sound" has no extension. A name
    // ending in a dot yields an empty word, which format_from_word() rejects.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::nullopt;
    return format_from_word(path.substr(dot + 1));
}

// LIN is never returned, as no mark is tested for it; such data gives an empty result.
std::optional<Format> format_from_content(const unsigned char* data, std::size_t size) {
    const auto starts = [&](const char* mark, std::size_t at = 0) {
        const std::size_t n = std::strlen(mark);
        // The size is tested first, so data shorter than a mark is not read past its end.
        return size >= at + n && std::memcmp(data + at, mark, n) == 0;
    };
    if (starts("RMD1")) return Format::Rmd;
    if (starts("PVF1\n") || starts("PVF2\n")) return Format::Pvf;
    // Both marks are needed, because RIFF also holds other kinds of data. The four bytes between
    // them are the chunk size and are not checked.
    if (starts("RIFF") && starts("WAVE", 8)) return Format::Wav;
    return std::nullopt;
}

const Modem* modem_by_option(const std::string& option) {
    for (const Modem& m : modems())
        if (option == m.option) return &m;
    return nullptr;
}

// Compares the index stored in the row, not the row's position in the table.
const Modem* modem_by_index(int32_t index) {
    for (const Modem& m : modems())
        if (m.index == index) return &m;
    return nullptr;
}

int32_t nearest_rate(const Modem& modem, int32_t rate) {
    // The rate list must not be empty. Since <= lets a later entry win a tie, 7600 between 7200
    // and 8000 gives 8000 when the list ascends.
    int32_t best = modem.rates.front();
    for (int32_t r : modem.rates)
        if (std::abs(r - rate) <= std::abs(best - rate)) best = r;
    return best;
}

bool takes_rate(const Modem& modem, int32_t rate) {
    return std::find(modem.rates.begin(), modem.rates.end(), rate) != modem.rates.end();
}

bool takes_compression(const Modem& modem, int32_t compression) {
    return std::find(modem.compressions.begin(), modem.compressions.end(), compression) !=
           modem.compressions.end();
}

namespace {

std::string word_list(const std::vector<int32_t>& values) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The last separator is " or ", so three values read "7200, 8000 or 9600"; a single value
        // gets none.
        if (i > 0) text += i + 1 == values.size() ? " or " : ", ";
        text += std::to_string(values[i]);
    }
    return text;
}

}  // namespace

std::string rate_list(const Modem& modem) { return word_list(modem.rates) + " Hz"; }
std::string compression_list(const Modem& modem) { return word_list(modem.compressions); }

std::string codec_name(int32_t modem_index, int32_t compression) {
    const Modem* modem = modem_by_index(modem_index);
    // The pair is checked before naming, so a compression the modem does not take gives "unknown"
    // even for a known modem.
    if (!modem || !takes_compression(*modem, compression)) return "unknown";
    if (modem_index == 0) return "GSM 06.10";
    return "ZyXEL ADPCM, " + std::to_string(compression) + " bits per sample";
}

}  // namespace cli
