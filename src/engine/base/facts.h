// Building the facts of `info`: JSON values as text (strings made valid UTF-8) and the words
// shown beside them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/base/audio.h"

namespace mve {

// A JSON string: quotes, backslashes and control bytes escaped, bytes that are not UTF-8
// replaced by U+FFFD.
std::string json_string(const std::string& text);
std::string json_number(int64_t value);
std::string json_number(double value);

// A header field in quotes for people: quotes, backslashes and control bytes as \xNN.
std::string quoted_field(const std::string& field);

// "1.000 s".
std::string seconds_text(double seconds);

// Appends facts in order. A fact with no label appears in the JSON object only.
class FactList {
public:
    explicit FactList(Facts& facts) : facts_(facts) {}
    void add(const char* key, const char* label, std::string json, std::string text) {
        facts_.push_back({key, label, std::move(json), std::move(text)});
    }
    void text(const char* key, const char* label, const std::string& value) {
        add(key, label, json_string(value), value);
    }
    void text(const char* key, const char* label, const std::string& value, std::string words) {
        add(key, label, json_string(value), std::move(words));
    }
    void number(const char* key, const char* label, int64_t value) {
        add(key, label, json_number(value), std::to_string(value));
    }
    void number(const char* key, const char* label, int64_t value, std::string words) {
        add(key, label, json_number(value), std::move(words));
    }
    void null(const char* key, const char* label, std::string words) {
        add(key, label, "null", std::move(words));
    }
    // The common facts every format gives: container and codec, then channels, rate, bits,
    // frames and duration (unknown values as null).
    void common(const std::string& container, const std::string& codec) {
        text("container", "container", container);
        text("codec", "codec", codec);
    }
    void shape(std::optional<int64_t> channels, std::optional<int64_t> rate,
               std::optional<int64_t> bits, std::optional<int64_t> frames,
               std::string rate_words = "");

private:
    Facts& facts_;
};

}  // namespace mve
