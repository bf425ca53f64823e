// The modems as the C API lists them: views of the library's modem table.
#include <vector>

#include "engine/base/audio.h"
#include "rmd/modems.h"

namespace mve {

namespace {

const std::vector<mve_modem_info>& modem_views() {
    static const std::vector<mve_modem_info> views = [] {
        std::vector<mve_modem_info> v;
        for (const mv::ModemRow& m : mv::modem_table())
            v.push_back({m.word, m.name, m.index, m.compressions.data(),
                         static_cast<int32_t>(m.compressions.size()), m.default_compression,
                         m.rates.data(), static_cast<int32_t>(m.rates.size()), m.default_rate});
        return v;
    }();
    return views;
}

}  // namespace

}  // namespace mve

extern "C" {

MVE_API int32_t mve_modem_count(void) { return static_cast<int32_t>(mve::modem_views().size()); }

MVE_API const mve_modem_info* mve_modem_get(int32_t index) {
    const auto& views = mve::modem_views();
    if (index < 0 || static_cast<std::size_t>(index) >= views.size()) return nullptr;
    return &views[static_cast<std::size_t>(index)];
}

}  // extern "C"
