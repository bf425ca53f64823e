// The format and modem words, extensions and lists, from the engine's tables.
#include "formats.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>

namespace cli {

namespace {

// Answers the command's questions about formats and modems by walking the engine's tables, so a
// row added there shows up here without further changes. Formats are handled as the name in their
// row: a typed value or file extension is lowered, matched against names or extensions, and turned
// into that name. The modem rows and the list of format words are collected on first use and kept
// in static vectors, which the returned span and reference point into.
std::string lowered(std::string word) {
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return word;
}

// The extensions of a row, without their dots.
std::vector<std::string> extension_words(const mve_format_info& row) {
    std::vector<std::string> words;
    std::string word;
    // The loop has no end condition because the terminating zero also has to close the last word.
    // ".wav .wave" gives "wav" and "wave".
    for (const char* p = row.extensions;; ++p) {
        if (*p == ' ' || *p == '\0') {
            // A word of one character would be just a dot, and doubled spaces give an empty one;
            // both are dropped.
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
    // Expects the extension in lower case and without its dot. If two rows share an extension, the
    // earlier row wins.
    for (int32_t i = 0; i < mve_format_count(); ++i)
        for (const std::string& e : extension_words(*mve_format_get(i)))
            if (e == extension) return mve_format_get(i);
    return nullptr;
}

}  // namespace

const std::vector<std::string>& format_words() {
    // Built once, on the first call; the returned reference stays valid for the rest of the
    // program.
    static const std::vector<std::string> words = [] {
        std::vector<std::string> w;
        for (int32_t i = 0; i < mve_format_count(); ++i) w.push_back(mve_format_get(i)->name);
        // Names go in first, then the extensions not yet listed, so "wav" appears once although it
        // is both.
        for (int32_t i = 0; i < mve_format_count(); ++i)
            for (const std::string& e : extension_words(*mve_format_get(i)))
                if (std::find(w.begin(), w.end(), e) == w.end()) w.push_back(e);
        return w;
    }();
    return words;
}

std::optional<std::string> format_word(const std::string& value) {
    const std::string word = lowered(value);
    // Names are tried before extensions, so a row's own name wins over the same word used as an
    // extension elsewhere.
    for (int32_t i = 0; i < mve_format_count(); ++i)
        if (word == mve_format_get(i)->name) return word;
    if (const mve_format_info* row = row_by_extension(word)) return std::string(row->name);
    return std::nullopt;
}

std::optional<std::string> format_word_of_name(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t dot = path.find_last_of('.');
    // The last dot counts, and only after the last slash: "take.1/sound" has no extension, while
    // "take.1.WAV" is looked up as "wav".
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
    // Compares without lowering, so it expects a word as format_word() returns it. The first
    // extension listed is used, ".wav" for ".wav .wave"; an unknown word or a row without
    // extensions gives an empty string.
    for (int32_t i = 0; i < mve_format_count(); ++i)
        if (word == mve_format_get(i)->name) {
            const std::vector<std::string> e = extension_words(*mve_format_get(i));
            return e.empty() ? "" : "." + e.front();
        }
    return "";
}

std::span<const Modem* const> modems() {
    // The static vector backs the returned span, which would dangle if the rows were collected in
    // a local one.
    static const std::vector<const Modem*> rows = [] {
        std::vector<const Modem*> r;
        for (int32_t i = 0; i < mve_modem_count(); ++i) r.push_back(mve_modem_get(i));
        return r;
    }();
    return rows;
}

const Modem* modem_by_option(const std::string& option) {
    // The match is exact, including case, unlike that of format_word().
    for (const Modem* m : modems())
        if (option == m->word) return m;
    return nullptr;
}

const Modem& default_modem() { return *modems().front(); }

namespace {

// A view of the row's own array with its count; nothing is copied.
std::span<const int32_t> rates_of(const Modem& modem) {
    return {modem.rates, static_cast<std::size_t>(modem.rate_count)};
}
std::span<const int32_t> compressions_of(const Modem& modem) {
    return {modem.compressions, static_cast<std::size_t>(modem.compression_count)};
}

}  // namespace

int32_t nearest_rate(const Modem& modem, int32_t rate) {
    // Needs at least one rate. With ascending rates a tie goes to the higher one: 8800 is 800 away
    // from both 8000 and 9600, and <= picks 9600.
    int32_t best = rates_of(modem).front();
    for (int32_t r : rates_of(modem))
        if (std::abs(r - rate) <= std::abs(best - rate)) best = r;
    return best;
}

bool takes_rate(const Modem& modem, int32_t rate) {
    // The two calls make separate spans over the same array, so their iterators can be compared.
    return std::ranges::find(rates_of(modem), rate) != rates_of(modem).end();
}

bool takes_compression(const Modem& modem, int32_t compression) {
    return std::ranges::find(compressions_of(modem), compression) != compressions_of(modem).end();
}

namespace {

std::string word_list(std::span<const int32_t> values) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Gives "1", "2 or 4" or "7200, 8000, 9600 or 11025", depending on how many values there
        // are.
        if (i > 0) text += i + 1 == values.size() ? " or " : ", ";
        text += std::to_string(values[i]);
    }
    return text;
}

}  // namespace

std::string rate_list(const Modem& modem) { return word_list(rates_of(modem)) + " Hz"; }
std::string compression_list(const Modem& modem) { return word_list(compressions_of(modem)); }

}  // namespace cli
