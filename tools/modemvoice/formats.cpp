// Format names, extensions and marks; the modem table.
#include "formats.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "modemvoice_engine.h"

namespace cli {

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
    std::transform(w.begin(), w.end(), w.begin(), [](unsigned char c) { return std::tolower(c); });
    if (w == "rmd") return Format::Rmd;
    if (w == "pvf") return Format::Pvf;
    if (w == "wav") return Format::Wav;
    if (w == "lin" || w == "raw") return Format::Lin;
    return std::nullopt;
}

namespace {

std::string lowered(std::string word) {
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return word;
}

// The extensions of a row, without their dots.
std::vector<std::string> extension_words(const mve_format_info& row) {
    std::vector<std::string> words;
    std::string word;
    for (const char* p = row.extensions;; ++p) {
        if (*p == ' ' || *p == '\0') {
            if (word.size() > 1) words.push_back(word.substr(1));
            word.clear();
            if (*p == '\0') break;
        } else {
            word += *p;
        }
    }
    return words;
}

const mve_format_info* row_by_extension(const std::string& extension) {
    for (int32_t i = 0; i < mve_format_count(); ++i)
        for (const std::string& e : extension_words(*mve_format_get(i)))
            if (e == extension) return mve_format_get(i);
    return nullptr;
}

}  // namespace

const std::vector<std::string>& format_words() {
    static const std::vector<std::string> words = [] {
        std::vector<std::string> w;
        for (int32_t i = 0; i < mve_format_count(); ++i) w.push_back(mve_format_get(i)->name);
        for (int32_t i = 0; i < mve_format_count(); ++i)
            for (const std::string& e : extension_words(*mve_format_get(i)))
                if (std::find(w.begin(), w.end(), e) == w.end()) w.push_back(e);
        return w;
    }();
    return words;
}

std::optional<std::string> format_word(const std::string& value) {
    const std::string word = lowered(value);
    for (int32_t i = 0; i < mve_format_count(); ++i)
        if (word == mve_format_get(i)->name) return word;
    if (const mve_format_info* row = row_by_extension(word)) return std::string(row->name);
    return std::nullopt;
}

std::optional<std::string> format_word_of_name(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::nullopt;
    if (const mve_format_info* row = row_by_extension(lowered(path.substr(dot + 1))))
        return std::string(row->name);
    return std::nullopt;
}

std::vector<FormatEntry> format_entries() {
    std::vector<FormatEntry> entries;
    for (int32_t i = 0; i < mve_format_count(); ++i) {
        const mve_format_info* f = mve_format_get(i);
        entries.push_back(
            {f->name, f->description, f->extensions, f->readable != 0, f->writable != 0});
    }
    return entries;
}

std::string extension_of(const std::string& word) {
    for (int32_t i = 0; i < mve_format_count(); ++i)
        if (word == mve_format_get(i)->name) {
            const std::vector<std::string> e = extension_words(*mve_format_get(i));
            return e.empty() ? "" : "." + e.front();
        }
    return "";
}

std::optional<Format> format_from_extension(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::nullopt;
    return format_from_word(path.substr(dot + 1));
}

std::optional<Format> format_from_content(const unsigned char* data, std::size_t size) {
    const auto starts = [&](const char* mark, std::size_t at = 0) {
        const std::size_t n = std::strlen(mark);
        return size >= at + n && std::memcmp(data + at, mark, n) == 0;
    };
    if (starts("RMD1")) return Format::Rmd;
    if (starts("PVF1\n") || starts("PVF2\n")) return Format::Pvf;
    if (starts("RIFF") && starts("WAVE", 8)) return Format::Wav;
    return std::nullopt;
}

const std::vector<Modem>& modems() {
    // The library's modem table, as the engine lists it.
    static const std::vector<Modem> table = [] {
        std::vector<Modem> t;
        for (int32_t i = 0; i < mve_modem_count(); ++i) {
            const mve_modem_info* m = mve_modem_get(i);
            t.push_back(
                {m->word, m->index,
                 std::vector<int32_t>(m->compressions, m->compressions + m->compression_count),
                 std::vector<int32_t>(m->rates, m->rates + m->rate_count), m->default_rate,
                 m->default_compression});
        }
        return t;
    }();
    return table;
}

const Modem* modem_by_option(const std::string& option) {
    for (const Modem& m : modems())
        if (option == m.option) return &m;
    return nullptr;
}

const Modem* modem_by_index(int32_t index) {
    for (const Modem& m : modems())
        if (m.index == index) return &m;
    return nullptr;
}

const Modem& default_modem() { return modems().front(); }

int32_t nearest_rate(const Modem& modem, int32_t rate) {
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
    if (!modem || !takes_compression(*modem, compression)) return "unknown";
    if (modem_index == 0) return "GSM 06.10";
    return "ZyXEL ADPCM, " + std::to_string(compression) + " bits per sample";
}

}  // namespace cli
