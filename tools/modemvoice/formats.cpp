// The formats and the modems as the engine's tables list them.
#include "formats.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "modemvoice_engine.h"

namespace cli {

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

}  // namespace cli
