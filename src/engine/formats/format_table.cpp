// The format table: every row in detection order, the library's own formats first (a file they
// recognise never reaches libsndfile), and the lookups by name, extension and content.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "engine/base/audio.h"
#include "engine/formats/sndfile_common.h"

namespace mve {

extern const FormatRow RMD_ROW, PVF_ROW, WAV_ROW, LIN_ROW;

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

bool in_list(const char* list, const std::string& word) {
    if (!list || word.empty()) return false;
    const std::size_t n = word.size();
    for (const char* p = list; *p;) {
        while (*p == ' ') ++p;
        const char* end = std::strchr(p, ' ');
        const std::size_t len = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
        if (len == n && std::strncmp(p, word.c_str(), n) == 0) return true;
        p += len;
    }
    return false;
}

std::string path_extension(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return lower(path.substr(dot));
}

const std::vector<const FormatRow*>& format_table() {
    static const std::vector<const FormatRow*> rows = [] {
        std::vector<const FormatRow*> r{&RMD_ROW, &PVF_ROW, &WAV_ROW, &LIN_ROW};
        const auto& more = sndfile_rows();
        r.insert(r.end(), more.begin(), more.end());
        return r;
    }();
    return rows;
}

// A row's name, or one of its extensions without the dot ("raw" for LIN), in any case.
const FormatRow* format_by_name(const std::string& name) {
    const std::string word = lower(name);
    if (word.empty()) return nullptr;
    for (const FormatRow* row : format_table())
        if (word == row->info.name) return row;
    for (const FormatRow* row : format_table())
        if (in_list(row->info.extensions, "." + word)) return row;
    return nullptr;
}

const FormatRow* format_by_extension(const std::string& path) {
    const std::string extension = path_extension(path);
    for (const FormatRow* row : format_table())
        if (in_list(row->info.extensions, extension)) return row;
    return nullptr;
}

const FormatRow* format_next_by_name(const FormatRow* row) {
    const auto& rows = format_table();
    auto at = std::find(rows.begin(), rows.end(), row);
    if (at == rows.end()) return nullptr;
    for (++at; at != rows.end(); ++at)
        if (std::strcmp((*at)->info.name, row->info.name) == 0) return *at;
    return nullptr;
}

const FormatRow* format_by_content(const unsigned char* bytes, std::size_t size) {
    for (const FormatRow* row : format_table())
        if (row->detect && row->detect(bytes, size)) return row;
    return nullptr;
}

std::string format_refusal(const unsigned char* bytes, std::size_t size, const std::string& name,
                           const FormatRow* chosen) {
    if ((chosen && !chosen->detect) || format_by_content(bytes, size)) return "";
    return sndfile_refusal(bytes, size, name);
}

namespace {

// Containers of one family: the same samples in headers of another size, written under each
// other's names (large WAVs come as RF64 or Wave64).
const char* const FAMILIES[][3] = {{"wav", "rf64", "w64"}};

bool kin(const FormatRow* a, const FormatRow* b) {
    const auto in = [](const auto& family, const FormatRow* row) {
        return std::any_of(std::begin(family), std::end(family),
                           [&](const char* n) { return std::strcmp(n, row->info.name) == 0; });
    };
    return std::strcmp(a->info.name, b->info.name) == 0 ||
           std::any_of(std::begin(FAMILIES), std::end(FAMILIES),
                       [&](const auto& family) { return in(family, a) && in(family, b); });
}

}  // namespace

std::string shown_name(const char* name) {
    std::string s = name;
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

const FormatRow* input_format(const unsigned char* bytes, std::size_t size, const std::string& name,
                              const std::string& from, Status& status) {
    const FormatRow* row = nullptr;
    if (!from.empty()) {
        row = format_by_name(from);
    } else {
        const FormatRow* found = format_by_content(bytes, size);
        const FormatRow* named = name.empty() ? nullptr : format_by_extension(name);
        // A name of a format without a mark (LIN: raw samples, which may well begin like an
        // MPEG frame) gives way only to the library's own marks.
        if (named && !named->detect && found && !found->library) found = nullptr;
        if (named && found && !kin(named, found))
            return status.fail(MVE_ERR_FORMAT, "its name says " + shown_name(named->info.name) +
                                                   " but it holds " + shown_name(found->info.name) +
                                                   " (give --from to choose)"),
                   nullptr;
        // Where both tell, the content says which container of the family it is.
        row = found ? found : named;
        const std::string refusal = format_refusal(bytes, size, name, row);
        if (!refusal.empty()) return status.fail(MVE_ERR_UNSUPPORTED, refusal), nullptr;
    }
    if (!row)
        return status.fail(MVE_ERR_FORMAT,
                           "cannot tell its format from its name or content (give --from)"),
               nullptr;
    // An empty file of a format with a header: said so, not as a header the format refuses.
    if (size == 0 && row->detect)
        return status.fail(MVE_ERR_FORMAT,
                           "it is empty, with no " + shown_name(row->info.name) + " header"),
               nullptr;
    return row;
}

namespace {

// The table as the C API lists it: one entry per format name. Where rows share a name (the
// library's WAV and libsndfile's), the entry takes the last row's description (the broadest),
// every extension and option of them, and what any of them reads or writes.
struct PublicRow {
    std::string name, description, extensions, options, read_options;
    mve_format_info info;
};

void add_words(std::string& list, const char* words) {
    std::string word;
    for (const char* p = words ? words : "";; ++p) {
        if (*p == ' ' || *p == '\0') {
            if (!word.empty() && !in_list(list.c_str(), word))
                list += (list.empty() ? "" : " ") + word;
            word.clear();
            if (*p == '\0') break;
        } else {
            word += *p;
        }
    }
}

const std::vector<PublicRow>& public_rows() {
    static const std::vector<PublicRow> rows = [] {
        std::vector<PublicRow> out;
        for (const FormatRow* row : format_table()) {
            auto at = std::find_if(out.begin(), out.end(),
                                   [&](const PublicRow& p) { return p.name == row->info.name; });
            if (at == out.end()) {
                out.push_back({row->info.name, "", "", "", "", {}});
                at = out.end() - 1;
            }
            at->description = row->info.description;
            add_words(at->extensions, row->info.extensions);
            add_words(at->options, row->info.options);
            add_words(at->read_options, row->info.read_options);
            at->info.readable = at->info.readable || row->info.readable;
            at->info.writable = at->info.writable || row->info.writable;
        }
        for (PublicRow& p : out) {
            p.info.name = p.name.c_str();
            p.info.description = p.description.c_str();
            p.info.extensions = p.extensions.c_str();
            p.info.options = p.options.c_str();
            p.info.read_options = p.read_options.c_str();
        }
        return out;
    }();
    return rows;
}

// The C API's entry of a row's name.
const mve_format_info* public_entry(const FormatRow* row) {
    if (!row) return nullptr;
    for (const PublicRow& p : public_rows())
        if (p.name == row->info.name) return &p.info;
    return nullptr;
}

}  // namespace

}  // namespace mve

extern "C" {

MVE_API int32_t mve_format_count(void) { return static_cast<int32_t>(mve::public_rows().size()); }

MVE_API const mve_format_info* mve_format_get(int32_t index) {
    const auto& rows = mve::public_rows();
    if (index < 0 || static_cast<std::size_t>(index) >= rows.size()) return nullptr;
    return &rows[static_cast<std::size_t>(index)].info;
}

MVE_API const mve_format_info* mve_format_by_word(const char* word) {
    return word ? mve::public_entry(mve::format_by_name(word)) : nullptr;
}

MVE_API const mve_format_info* mve_format_by_path(const char* path) {
    return path ? mve::public_entry(mve::format_by_extension(path)) : nullptr;
}

}  // extern "C"
