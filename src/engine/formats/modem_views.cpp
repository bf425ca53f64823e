// The modems as the C API lists them: views of the library's modem table.
#include <vector>

#include "engine/base/audio.h"
#include "rmd/modems.h"

namespace mve {

namespace {

// The views, with the arrays of coding names and words that the C API hands out beside them.
struct ModemViews {
    std::vector<mve_modem_info> rows;
    std::vector<std::vector<const char*>> names, words;
};

const ModemViews& modem_views() {
    static const ModemViews views = [] {
        ModemViews v;
        for (const mv::ModemRow& m : mv::modem_table()) {
            auto& names = v.names.emplace_back();
            auto& words = v.words.emplace_back();
            for (const mv::ModemCoding& c : m.codings) {
                names.push_back(c.name);
                words.push_back(c.word);
            }
        }
        for (std::size_t i = 0; i < mv::modem_table().size(); ++i) {
            const mv::ModemRow& m = mv::modem_table()[i];
            v.rows.push_back({m.word, m.name, m.index, m.compressions.data(),
                              static_cast<int32_t>(m.compressions.size()), m.default_compression,
                              m.rates.data(), static_cast<int32_t>(m.rates.size()), m.default_rate,
                              v.names[i].data(), v.words[i].data()});
        }
        return v;
    }();
    return views;
}

}  // namespace

}  // namespace mve

extern "C" {

MVE_API int32_t mve_modem_count(void) {
    return static_cast<int32_t>(mve::modem_views().rows.size());
}

MVE_API const mve_modem_info* mve_modem_get(int32_t index) {
    const auto& views = mve::modem_views().rows;
    if (index < 0 || static_cast<std::size_t>(index) >= views.size()) return nullptr;
    return &views[static_cast<std::size_t>(index)];
}

}  // extern "C"
