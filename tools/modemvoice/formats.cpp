// The format and modem words, extensions and lists, from the engine's tables.
#include "formats.h"

#include <algorithm>
#include <utility>

namespace cli {

namespace {

// The extensions of a row, without their dots.
std::vector<std::string> extension_words(const mve_format_info& row) {
    // A row's ".wav .wave" becomes "wav" and "wave".
    std::vector<std::string> words;
    std::string word;
    for (const char* p = row.extensions;; ++p) {
        // The terminating zero is treated like a space, so the last word is stored before the loop
        // ends.
        if (*p == ' ' || *p == '\0') {
            // The size test drops the empty words that repeated spaces would leave, and a lone
            // dot.
            if (word.size() > 1) words.push_back(word.substr(1));
            word.clear();
            if (*p == '\0') break;
        } else {
            word += *p;
        }
    }
    return words;
}

}  // namespace

std::string joined(const std::vector<std::string>& words, const char* last) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The first word gets no separator and the last one gets `last`, so a single word stands
        // alone and an empty list gives an empty text.
        if (i > 0) text += i + 1 == words.size() ? last : ", ";
        text += words[i];
    }
    return text;
}

const std::vector<std::string>& format_words() {
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    static const std::vector<std::string> words = [] {
        std::vector<std::string> w;
        for (int32_t i = 0; i < mve_format_count(); ++i) w.push_back(mve_format_get(i)->name);
        // Extensions follow once all row names are in. The search skips those already listed, so a
        // "wav" row with a ".wav" extension appears once.
        for (int32_t i = 0; i < mve_format_count(); ++i)
            for (const std::string& e : extension_words(*mve_format_get(i)))
                if (std::find(w.begin(), w.end(), e) == w.end()) w.push_back(e);
        return w;
    }();
    return words;
}

std::optional<std::string> format_word(const std::string& value) {
    if (const mve_format_info* row = mve_format_by_word(value.c_str()))
        return std::string(row->name);
    return std::nullopt;
}

std::optional<std::string> format_word_of_name(const std::string& path) {
    if (const mve_format_info* row = mve_format_by_path(path.c_str()))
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
            // The first extension listed is the one used; a row without extensions gives an empty
            // text, as does an unknown word.
            return e.empty() ? "" : "." + e.front();
        }
    return "";
}

std::span<const Modem* const> modems() {
    // The span returned below does not own its elements, so the vector of pointers has to be
    // static.
    static const std::vector<const Modem*> rows = [] {
        std::vector<const Modem*> r;
        for (int32_t i = 0; i < mve_modem_count(); ++i) r.push_back(mve_modem_get(i));
        return r;
    }();
    return rows;
}

const Modem* modem_by_option(const std::string& option) {
    // The match is exact, including case, and an unknown word gives a null pointer that callers
    // must check.
    for (const Modem* m : modems())
        if (option == m->word) return m;
    return nullptr;
}

// The engine's table must hold at least one modem, since front() on an empty span is undefined.
const Modem& default_modem() { return *modems().front(); }

namespace {

std::vector<std::string> number_words(const int32_t* values, int32_t count) {
    std::vector<std::string> words;
    for (int32_t i = 0; i < count; ++i) words.push_back(std::to_string(values[i]));
    return words;
}

}  // namespace

std::string rate_list(const Modem& modem) {
    return joined(number_words(modem.rates, modem.rate_count)) + " Hz";
}
std::string compression_list(const Modem& modem) {
    return joined(number_words(modem.compressions, modem.compression_count));
}

}  // namespace cli
