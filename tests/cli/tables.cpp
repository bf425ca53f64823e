// The tables the command's tests take their cases from (and the values outside them), as one
// JSON object: the engine's modem, format and option rows, and the format words the command
// lists for --from and --to.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <vector>

#include "formats.h"
#include "modemvoice_engine.h"

namespace {

std::vector<std::string> words(const char* list) {
    std::vector<std::string> out;
    std::string word;
    for (const char* p = list;; ++p) {
        if (*p == ' ' || *p == '\0') {
            if (!word.empty()) out.push_back(word);
            word.clear();
            if (*p == '\0') break;
        } else {
            word += *p;
        }
    }
    return out;
}

// The words the command lists for --from and --to.
std::vector<std::string> format_names() {
    std::vector<std::string> names;
    for (const cli::FormatEntry& f : cli::format_entries()) names.push_back(f.word);
    return names;
}

}  // namespace

int main() {
    nlohmann::json modems = nlohmann::json::array();
    for (int32_t i = 0; i < mve_modem_count(); ++i) {
        const mve_modem_info* m = mve_modem_get(i);
        modems.push_back(
            {{"word", m->word},
             {"index", m->index},
             {"name", m->name},
             {"compressions",
              std::vector<int32_t>(m->compressions, m->compressions + m->compression_count)},
             {"rates", std::vector<int32_t>(m->rates, m->rates + m->rate_count)},
             {"default_rate", m->default_rate},
             {"default_compression", m->default_compression},
             {"coding_names", std::vector<std::string>(m->coding_names,
                                                       m->coding_names + m->compression_count)},
             {"coding_words", std::vector<std::string>(m->coding_words,
                                                       m->coding_words + m->compression_count)}});
    }
    nlohmann::json formats = nlohmann::json::array();
    for (int32_t i = 0; i < mve_format_count(); ++i) {
        const mve_format_info* f = mve_format_get(i);
        formats.push_back({{"name", f->name},
                           {"extensions", words(f->extensions)},
                           {"options", words(f->options)},
                           {"read_options", words(f->read_options)},
                           {"readable", f->readable != 0},
                           {"writable", f->writable != 0}});
    }
    nlohmann::json options = nlohmann::json::array();
    for (int32_t i = 0; i < mve_option_count(); ++i) {
        const mve_option_info* o = mve_option_get(i);
        options.push_back({{"key", o->key}, {"value", o->value}, {"help", o->help}});
    }
    const nlohmann::json tables = {{"modems", modems},
                                   {"format_rows", formats},
                                   {"options", options},
                                   {"formats", format_names()}};
    std::puts(tables.dump().c_str());
    return 0;
}
