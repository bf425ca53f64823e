// `info`: the format of an input and the facts its row reports, as text and as JSON.
#include <cstring>
#include <new>

#include "engine/base/facts.h"
#include "engine/formats/row_turns.h"

// Collects an input's facts once and hands them out through a C handle, as a list and as one JSON
// object. mve_info_read fills `facts` through describe, then builds `views`, whose pointers reach
// into the strings of `facts`, and last the JSON text. The accessors look up what is stored, so
// what they return for a handle lasts until mve_info_free.
struct mve_info {
    mve::Facts facts;
    std::vector<mve_fact> views;
    std::string json;
};

namespace mve {

bool describe(mve_end& end, const Options& o, Facts& facts, Status& status) {
    auto source = open_source(end, status);
    if (!source) return false;
    const auto& head = source->head(DETECT_BYTES);
    const FormatRow* row = input_format(head.data(), head.size(), end_name(end), o.from, status);
    if (!row) return false;
    return first_row_that(
               row, status,
               [&](const FormatRow& r, Status& tried) {
                   // Each row tried gathers into its own `found`, and `facts` is set on success
                   // alone, so a row that fails halfway leaves nothing behind for the next one.
                   Facts found;
                   found.push_back(
                       {"format", "format", json_string(r.info.name), shown_name(r.info.name)});
                   if (!r.describe)
                       return tried.fail(MVE_ERR_UNSUPPORTED, "this build cannot describe it");
                   if (!r.describe(*source, o, found, tried)) return false;
                   facts = std::move(found);
                   return true;
               },
               [&] { return source->rewind(); }) != nullptr;
}

}  // namespace mve

extern "C" {

MVE_API mve_info* mve_info_read(mve_end* input, const mve_options* options, mve_status* status) {
    mve::Status s;
    mve_info* info = nullptr;
    if (!input) {
        s.fail(MVE_ERR_USAGE, "info needs an input");
    } else {
        info = new (std::nothrow) mve_info;
        if (!info) {
            s.fail(MVE_ERR_MEMORY, "out of memory");
        } else if (!mve::describe(*input, mve::options_of(options), info->facts, s)) {
            delete info;
            info = nullptr;
        } else {
            std::string json = "{";
            for (const mve::Fact& f : info->facts) {
                // The views borrow these strings, so `facts` must not change from here on.
                info->views.push_back(
                    {f.key.c_str(), f.label.c_str(), f.json.c_str(), f.text.c_str()});
                // Before the first fact the text is just the opening brace, so a size of 1 means
                // no comma is due.
                if (json.size() > 1) json += ", ";
                json += mve::json_string(f.key) + ": " + f.json;
            }
            info->json = json + "}";
        }
    }
    s.copy_to(status);
    return info;
}

MVE_API int32_t mve_info_count(const mve_info* info) {
    return info ? static_cast<int32_t>(info->views.size()) : 0;
}

MVE_API const mve_fact* mve_info_fact(const mve_info* info, int32_t index) {
    // The sign is tested before the cast, which would turn -1 into a huge index.
    if (!info || index < 0 || static_cast<std::size_t>(index) >= info->views.size()) return nullptr;
    return &info->views[static_cast<std::size_t>(index)];
}

MVE_API const char* mve_info_json(const mve_info* info) { return info ? info->json.c_str() : ""; }

MVE_API void mve_info_free(mve_info* info) { delete info; }

}  // extern "C"
