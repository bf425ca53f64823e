// JSON and text forms of the facts of `info`, and lists in words for messages and help.
#include "engine/base/facts.h"

#include <charconv>
#include <cstdio>

namespace mve {

namespace {

// The length of the valid UTF-8 sequence at `at`, or 0.
std::size_t utf8_length(const std::string& s, std::size_t at) {
    // The lead byte fixes the sequence length n and min, the smallest code point that needs that
    // many bytes.
    const auto b = static_cast<unsigned char>(s[at]);
    std::size_t n;
    uint32_t min;
    if (b < 0x80) return 1;
    if ((b & 0xE0) == 0xC0)
        n = 2, min = 0x80;
    else if ((b & 0xF0) == 0xE0)
        n = 3, min = 0x800;
    else if ((b & 0xF8) == 0xF0)
        n = 4, min = 0x10000;
    else
        return 0;
    if (at + n > s.size()) return 0;
    // Keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    // C3 A9 thus gives 3, then 3 << 6 | 0x29 = 0xE9.
    uint32_t cp = b & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) {
        const auto c = static_cast<unsigned char>(s[at + i]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (c & 0x3F);
    }
    // Well-formed bits are not enough: overlong forms (C0 80 decodes to 0, below 0x80), surrogates
    // and values past U+10FFFF are refused too.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
            ++i;
        } else if (const std::size_t n = utf8_length(text, i)) {
            out.append(text, i, n);
            i += n;
        } else {
            // Only one byte is skipped, so decoding can pick up again at the next one; a cut-off
            // E2 82 becomes two U+FFFD.
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out + "\"";
}

std::string json_number(int64_t value) { return std::to_string(value); }

std::string json_number(double value) {
    // JSON has no NaN or infinity. The first test catches NaN, the one value unequal to itself;
    // finite values beyond 1e308 also become null.
    if (!(value == value) || value > 1e308 || value < -1e308) return "null";
    char text[64];
    // to_chars gives the shortest text that reads back as the same double, whatever the locale. It
    // writes no terminating null, hence the length from r.ptr.
    const auto r = std::to_chars(text, text + sizeof text, value);
    return std::string(text, r.ptr);
}

std::string quoted_field(const std::string& field) {
    std::string text = "\"";
    for (const char c : field) {
        // Bytes from 0x80 up pass unchanged, with no UTF-8 check, unlike in json_string.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '"' || c == '\\') {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            text += escape;
        } else {
            text += c;
        }
    }
    return text + "\"";
}

std::string seconds_text(double seconds) {
    char text[48];
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

void FactList::shape(std::optional<int64_t> channels, std::optional<int64_t> rate,
                     std::optional<int64_t> bits, std::optional<int64_t> frames,
                     std::string rate_words) {
    // A missing value is still appended, as null, so the keys and their order are the same for
    // every input.
    if (channels)
        number("channels", "channels", *channels);
    else
        null("channels", "channels", "unknown");
    if (rate)
        number("rate", "rate", *rate,
               rate_words.empty() ? std::to_string(*rate) + " Hz" : std::move(rate_words));
    else
        null("rate", "rate", "unknown");
    if (bits)
        number("bits", "bits", *bits);
    else
        null("bits", "bits", "none (coded)");
    if (frames)
        number("frames", "frames", *frames);
    else
        null("frames", "frames", "unknown");
    // The rate must be positive before it divides: 12000 frames at 8000 Hz give 1.5 in the JSON
    // and "1.500 s" in words. A rate of 0 gets its own wording.
    if (frames && rate && *rate > 0) {
        const double seconds = static_cast<double>(*frames) / static_cast<double>(*rate);
        add("duration_seconds", "duration", json_number(seconds), seconds_text(seconds));
    } else {
        null("duration_seconds", "duration",
             rate && *rate <= 0 ? "unknown (no sample rate)" : "unknown");
    }
}

std::string list_words(const std::vector<std::string>& words, const char* last) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // A single word gets no separator; of two or more, only the last is preceded by `last`.
        if (i > 0) text.append(i + 1 == words.size() ? last : ", ");
        text.append(words[i]);
    }
    return text;
}

std::string number_list(std::span<const int32_t> values) {
    std::vector<std::string> words;
    for (int32_t v : values) words.push_back(std::to_string(v));
    return list_words(words);
}

}  // namespace mve
