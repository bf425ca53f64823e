// The info command: the engine's facts of each file, as a block of text or one JSON object per
// line.
#include "info.h"

#include <cctype>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "messages.h"
#include "modemvoice_engine.h"
#include "platform.h"

namespace cli {

namespace {

using Json = nlohmann::ordered_json;

// The text of each fact starts at column 16: two spaces, the label, its colon, then padding. A
// label of 8 characters gets 13 - 8 = 5 spaces after the colon; one of 13 or more gets none.
constexpr std::size_t LABEL_WIDTH = 13;

// A file's content and the name it goes by may hold any bytes; JSON text must be UTF-8, so a
// byte that is not becomes U+FFFD.
std::string json_text(const Json& json) {
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// {"file": ..., "error": ...}, spaced as the engine's facts are.
std::string error_json(const std::string& path, const std::string& error) {
    return "{\"file\": " + json_text(Json(path)) + ", \"error\": " + json_text(Json(error)) + "}";
}

// Sets only what the user gave, so the engine's own defaults hold for the rest. The caller frees
// the result with mve_options_free.
mve_options* engine_options(const InfoOptions& options) {
    mve_options* o = mve_options_new();
    if (options.from) mve_options_set(o, "from", options.from->c_str(), nullptr);
    if (options.lin_16bit) mve_options_set(o, "lin-16bit", "1", nullptr);
    if (options.lin_signed) mve_options_set(o, "lin-signed", "1", nullptr);
    if (options.rate) mve_options_set(o, "rate", std::to_string(*options.rate).c_str(), nullptr);
    return o;
}

// The common end of describe_bytes and describe_file. The end stays the caller's to free; the
// options and the info are freed here, the info only after its facts have been copied into the
// entry.
InfoEntry describe_end(const std::string& path, mve_end* end, const InfoOptions& options) {
    InfoEntry entry;
    mve_options* o = engine_options(options);
    mve_status status{};
    mve_info* info = mve_info_read(end, o, &status);
    mve_options_free(o);
    if (!info) {
        entry.error = status.message;
        entry.json = error_json(path, entry.error);
        return entry;
    }
    entry.ok = true;
    // The file's name first, then the engine's facts as they are.
    const std::string facts = mve_info_json(info);
    // The facts are an object already in text form, so the name is spliced in after its opening
    // brace: {"a": 1} becomes {"file": "x", "a": 1}. An empty {} is 2 characters long and gets no
    // comma, which would make the JSON invalid.
    entry.json =
        "{\"file\": " + json_text(Json(path)) + (facts.size() > 2 ? ", " : "") + facts.substr(1);
    for (int32_t i = 0; i < mve_info_count(info); ++i) {
        const mve_fact* f = mve_info_fact(info, i);
        const std::string label = f->label;
        // A fact without a label is left out of the text block; the JSON above is built apart from
        // this loop.
        if (label.empty()) continue;
        entry.lines += "  " + label + ":";
        if (label.size() < LABEL_WIDTH) entry.lines.append(LABEL_WIDTH - label.size(), ' ');
        entry.lines += std::string(f->text) + "\n";
    }
    mve_info_free(info);
    return entry;
}

}  // namespace

InfoEntry describe_bytes(const std::string& path, const unsigned char* data, std::size_t size,
                         const InfoOptions& options) {
    static const unsigned char none = 0;
    // An empty vector's data() may be null, so an empty input points at a real byte with size 0.
    mve_end* end = mve_end_memory(size ? data : &none, size);
    // "-" is no file name and has no extension to go by, so the end is left unnamed.
    if (path != "-") mve_end_set_name(end, path.c_str());
    InfoEntry entry = describe_end(path, end, options);
    mve_end_free(end);
    return entry;
}

InfoEntry describe_file(const std::string& path, const InfoOptions& options) {
    if (path == "-") {
        std::vector<unsigned char> bytes;
        int errnum = 0;
        if (!read_standard_input(bytes, errnum)) {
            InfoEntry entry;
            entry.error = "cannot read: " + error_text(errnum);
            entry.json = error_json(path, entry.error);
            return entry;
        }
        return describe_bytes(path, bytes.data(), bytes.size(), options);
    }
    mve_end* end = mve_end_path(path.c_str());
    InfoEntry entry = describe_end(path, end, options);
    mve_end_free(end);
    return entry;
}

int run_info(const InfoOptions& options) {
    int status = 0;
    bool first = true;
    for (const std::string& path : options.files) {
        const InfoEntry entry = describe_file(path, options);
        if (!entry.ok) {
            status = 1;
            // Flushed so that, when both streams go to one terminal, this reason comes after the
            // text of the files before it.
            std::fflush(stdout);
            std::fprintf(stderr, "modemvoice: %s: %s\n", shown_input(path).c_str(),
                         entry.error.c_str());
            std::fflush(stderr);
        }
        // In JSON mode a refused file still gets its line on standard output, so there is one line
        // for each input.
        if (options.json) {
            std::printf("%s\n", entry.json.c_str());
        } else if (entry.ok) {
            // A blank line goes between blocks. The flag falls only once a block is printed, so a
            // refused first file leaves no blank line at the top.
            std::printf("%s%s:\n%s", first ? "" : "\n", shown_input(path).c_str(),
                        entry.lines.c_str());
            first = false;
        }
    }
    std::fflush(stdout);
    return status;
}

}  // namespace cli
