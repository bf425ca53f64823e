// The progress line: its text, and its drawing on standard error.
#include "progress.h"

#include <cstdio>
#include <vector>

#include "messages.h"
#include "platform.h"

namespace cli {

namespace {

// "0:09", "12:34", "1:02:03".
std::string clock_text(int64_t seconds) {
    char text[32];
    // Minutes are padded only after an hour field: 3723 seconds give 1, then 62 % 60 = 2 and 3, so
    // "1:02:03", while 9 seconds give "0:09".
    if (seconds >= 3600)
        std::snprintf(
            text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
            static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    return text;
}

// The columns a UTF-8 character starting at `c` takes: two for the wide scripts (CJK, Hangul,
// full-width forms, emoji), else one; none for the bytes that continue a character.
std::size_t columns_of(const std::string& text, std::size_t at, std::size_t& length) {
    // Bytes past the end read as 0, so a character cut off at the end of the text still decodes
    // without reading outside it.
    const auto byte = [&](std::size_t i) {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
    };
    const unsigned c = byte(at);
    uint32_t code = c;
    // `length` is never 0, so loops that step by it always finish; it may step past the end of a
    // cut-off text, which also ends them.
    length = 1;
    if (c >= 0xF0) {
        length = 4;
        code = ((c & 0x07u) << 18) | ((byte(at + 1) & 0x3Fu) << 12) |
               ((byte(at + 2) & 0x3Fu) << 6) | (byte(at + 3) & 0x3Fu);
    } else if (c >= 0xE0) {
        length = 3;
        // For example E4 B8 AD gives 0x4000 | 0xE00 | 0x2D = 0x4E2D, which falls in the 0x2E80 to
        // 0xA4CF range and takes two columns.
        code = ((c & 0x0Fu) << 12) | ((byte(at + 1) & 0x3Fu) << 6) | (byte(at + 2) & 0x3Fu);
    } else if (c >= 0xC0) {
        length = 2;
        code = ((c & 0x1Fu) << 6) | (byte(at + 1) & 0x3Fu);
    }
    const bool wide = (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
                      (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
                      (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
                      (code >= 0xFFE0 && code <= 0xFFE6) || (code >= 0x1F300 && code <= 0x1FAFF) ||
                      (code >= 0x20000 && code <= 0x3FFFD);
    return wide ? 2 : 1;
}

std::size_t width_of(const std::string& text) {
    std::size_t width = 0, length = 0;
    for (std::size_t i = 0; i < text.size(); i += length) width += columns_of(text, i, length);
    return width;
}

// The end of `text` that fits in `columns`, after "…" where the front is cut.
std::string last_columns(const std::string& text, std::size_t columns) {
    if (width_of(text) <= columns) return text;
    if (columns == 0) return "";
    // Widths can only be decoded forwards from a lead byte, so the starts are recorded first and
    // then walked from the back.
    std::vector<std::size_t> starts, widths;
    std::size_t length = 0;
    for (std::size_t i = 0; i < text.size(); i += length) {
        starts.push_back(i);
        widths.push_back(columns_of(text, i, length));
    }
    // "message.rmd" in 6 columns: the ellipsis takes 1, the last five characters fill the rest,
    // giving "…e.rmd". A wide character that would overshoot is left out, so the result can be a
    // column short.
    std::size_t used = 1, k = starts.size();  // one column for the ellipsis
    while (k > 0 && used + widths[k - 1] <= columns) used += widths[--k];
    return "\xE2\x80\xA6" + text.substr(k < starts.size() ? starts[k] : text.size());
}

}  // namespace

std::string progress_text(const std::string& label, int64_t done, int64_t total,
                          std::chrono::steady_clock::duration elapsed, std::size_t columns) {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    const int64_t ms = duration_cast<milliseconds>(elapsed).count();
    std::string state = "  ";
    if (total > 0) {
        const double part = done <= 0 ? 0.0 : done >= total ? 1.0 : double(done) / double(total);
        state += std::to_string(static_cast<int>(part * 100.0)) + "%  " + clock_text(ms / 1000) +
                 " elapsed";
        // Strictly between the ends, which also keeps the division from meeting zero. At 42% after
        // 9 s: 9 * 0.58 / 0.42 + 0.5 = 12.9, cut to "0:12 left".
        if (part > 0.0 && part < 1.0)
            state += ", " +
                     clock_text(static_cast<int64_t>(ms / 1000.0 * (1.0 - part) / part + 0.5)) +
                     " left";
    } else {
        state += clock_text(ms / 1000) + " elapsed";
    }
    // The last column stays free, since a terminal may wrap once it is filled and "\r" would then
    // return to the wrong row.
    const std::size_t room = columns > 1 ? columns - 1 : 0;
    const std::size_t state_width = width_of(state);
    // The state has priority over the label: in 80 columns a state of 30 leaves the label 49, and
    // one that fills the room drops the label altogether.
    if (state_width >= room) return last_columns(state, room);
    return last_columns(label, room - state_width) + state;
}

bool ProgressLine::wanted() { return !is_quiet() && is_terminal(2); }

// `width_` and `drawn_` carry over from the file before, so the next drawing still covers a longer
// old line and still keeps the quarter-second gap.
void ProgressLine::start(const std::string& label, std::chrono::steady_clock::time_point started) {
    label_ = label;
    started_ = started;
}

void ProgressLine::update(int64_t done, int64_t total) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    // `drawn_` means nothing until the first drawing, hence the separate flag. Skipped calls are
    // not made up later, so a final update may never appear.
    if (drawn_once_ && now - drawn_ < std::chrono::milliseconds(250)) return;
    drawn_ = now;
    drawn_once_ = true;
    const std::string text =
        progress_text(label_, done, total, now - started_, terminal_columns(2));
    const std::size_t width = width_of(text);
    // Spaces over what is left of a longer line before: no control sequences, which not every
    // console takes.
    std::string line = "\r" + text;
    // From 40 columns down to 36, four spaces blank the rest; the text is then written again so
    // that the cursor ends right behind it.
    if (width < width_) line += std::string(width_ - width, ' ') + "\r" + text;
    width_ = width;
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

void ProgressLine::clear() {
    // Zero width means nothing is on the screen, so repeated calls, the destructor's included,
    // write nothing.
    if (!shown_ || width_ == 0) return;
    std::fputs(("\r" + std::string(width_, ' ') + "\r").c_str(), stderr);
    std::fflush(stderr);
    width_ = 0;
}

}  // namespace cli
