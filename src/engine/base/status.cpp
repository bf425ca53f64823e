// Status, the result-code table (the library's codes and the engine's own) and the version.
#include <cstddef>
#include <cstring>

#include "core/results.h"
#include "engine/base/audio.h"

namespace mve {

namespace {

struct EngineResult {
    int32_t code;
    const char* name;
    const char* meaning;
};

constexpr EngineResult ENGINE_RESULTS[] = {
    {MVE_ERR_USAGE, "MVE_ERR_USAGE", "an option, its value or a combination of them is not valid"},
    {MVE_ERR_FORMAT, "MVE_ERR_FORMAT",
     "the format cannot be told, or the file is not of that format"},
    {MVE_ERR_READ, "MVE_ERR_READ", "the input cannot be opened or read, or it is damaged"},
    {MVE_ERR_WRITE, "MVE_ERR_WRITE", "the output cannot be created or written"},
    {MVE_ERR_UNSUPPORTED, "MVE_ERR_UNSUPPORTED",
     "a format, coding or option this build cannot handle"},
    {MVE_ERR_MEMORY, "MVE_ERR_MEMORY", "memory ran out"},
    {MVE_ERR_CANCELLED, "MVE_ERR_CANCELLED", "the progress callback asked to stop"},
};

// Copies as much of `text` as fits, always terminated, never splitting a UTF-8 sequence.
void copy_text(char* to, std::size_t room, const std::string& text) {
    std::size_t n = text.size() < room ? text.size() : room - 1;
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(to, text.data(), n);
    to[n] = '\0';
}

}  // namespace

bool Status::fail(int32_t c, std::string m) {
    if (code == MVE_OK) {
        code = c;
        message = std::move(m);
    }
    return false;
}

void Status::copy_to(mve_status* out) const {
    if (!out) return;
    // Only the fields that lie wholly within the caller's struct: one built with an earlier
    // header is shorter than this one. A size of 0 is the first layout, this one.
    const std::size_t room = out->size == 0 ? sizeof(mve_status) : out->size;
    const auto fits = [room](std::size_t offset, std::size_t size) {
        return offset + size <= room;
    };
    if (fits(offsetof(mve_status, code), sizeof out->code)) out->code = code;
    if (fits(offsetof(mve_status, about_output), sizeof out->about_output))
        out->about_output = about_output ? 1 : 0;
    if (fits(offsetof(mve_status, message), sizeof out->message))
        copy_text(out->message, sizeof out->message, message);
    if (fits(offsetof(mve_status, notes), sizeof out->notes))
        copy_text(out->notes, sizeof out->notes, notes);
}

}  // namespace mve

extern "C" {

// The header's version as text: the engine and the header it was built with agree by making.
#define MVE_TEXT_OF(x) #x
#define MVE_TEXT(x) MVE_TEXT_OF(x)
#define MVE_VERSION_TEXT \
    MVE_TEXT(MVE_VERSION_MAJOR) "." MVE_TEXT(MVE_VERSION_MINOR) "." MVE_TEXT(MVE_VERSION_PATCH)
MVE_API const char* mve_version(void) { return MVE_VERSION_TEXT; }

MVE_API const char* mve_result_name(int32_t code) {
    if (const mv::ResultRow* row = mv::result_by_code(code)) return row->name;
    for (const auto& row : mve::ENGINE_RESULTS)
        if (row.code == code) return row.name;
    return nullptr;
}

MVE_API const char* mve_result_meaning(int32_t code) {
    if (const mv::ResultRow* row = mv::result_by_code(code)) return row->meaning;
    for (const auto& row : mve::ENGINE_RESULTS)
        if (row.code == code) return row.meaning;
    return nullptr;
}

}  // extern "C"
