// The libFuzzer target of the engine's detection and decoding of every format of its table,
// from memory. Two leading bytes choose the name the content goes by (none, or an extension of
// a row), --from (none, or a row), the LIN form and the output of a conversion; the rest is the
// content. Each input is described, read as frames (also in int32, and after a seek) and
// converted, and they must agree; a short one may also be coded for a ZyXEL modem at a quality
// level, and must read back.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "modemvoice_engine.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "\nfuzz check failed: %s\n%s\n", what, detail.c_str());
    std::fflush(stderr);
    std::abort();
}
#define CHECK(cond, what, detail)        \
    do {                                 \
        if (!(cond)) fail(what, detail); \
    } while (0)

// The first extension of row `index` ("" past the table).
std::string extension_of(int32_t index) {
    const mve_format_info* row = mve_format_get(index);
    if (!row) return "";
    const char* space = std::strchr(row->extensions, ' ');
    return space ? std::string(row->extensions, space) : std::string(row->extensions);
}

// The frames a reader gives, at most `limit`; -1 on failure. Every value is a number, and where
// the count announced is `exact` the reader gives that many.
int64_t read_all(mve_end* in, mve_options* o, int64_t limit, bool exact, int32_t& channels,
                 int32_t& rate, std::string& why) {
    mve_status status{};
    mve_reader* r = mve_reader_open(in, o, &status);
    if (!r) {
        why = status.message;
        CHECK(status.code != MVE_OK && status.message[0], "a refusal without a reason", why);
        return -1;
    }
    channels = mve_reader_channels(r);
    rate = mve_reader_rate(r);
    CHECK(channels >= 1, "a reader without channels", std::to_string(channels));
    const int64_t announced = mve_reader_frames(r);
    std::vector<double> frames(static_cast<std::size_t>(channels) * 512);
    int64_t total = 0;
    for (;;) {
        const int64_t n = mve_reader_read(r, frames.data(), 512, &status);
        if (n < 0) {
            why = status.message;
            total = -1;
            break;
        }
        if (n == 0) break;
        CHECK(n <= 512, "more frames than asked", std::to_string(n));
        for (int64_t i = 0; i < n * channels; ++i)
            CHECK(std::isfinite(frames[static_cast<std::size_t>(i)]), "a value not finite", "");
        total += n;
        if (total >= limit) break;
    }
    if (exact && total >= 0 && total < limit && announced >= 0)
        CHECK(announced == total, "frames announced against frames read",
              std::to_string(announced) + " / " + std::to_string(total));
    mve_reader_close(r);
    return total;
}

// A seek to frame `at` (straight or by decoding) gives the int32 frames that a whole typed read
// gives there, and a typed read the values of the doubles.
void seek_agrees(mve_end* in, mve_options* o, int64_t frames, int64_t at) {
    mve_status status{};
    mve_reader* r = mve_reader_open(in, o, &status);
    if (!r) return;
    const auto channels = static_cast<std::size_t>(mve_reader_channels(r));
    std::vector<int32_t> whole(channels * static_cast<std::size_t>(frames) + channels);
    std::vector<double> values(whole.size());
    const int64_t n = mve_reader_read_as(r, whole.data(), frames + 1, MVE_SAMPLES_INT32, &status);
    mve_reader_close(r);
    if (n < 0) return;  // a failure met later than before is the input's, as in read_all
    CHECK(n == frames, "a typed read against the doubles' count",
          std::to_string(n) + " / " + std::to_string(frames));
    r = mve_reader_open(in, o, &status);
    CHECK(r, "a second reader refused", status.message);
    CHECK(mve_reader_read(r, values.data(), frames, &status) == frames, "a second read", "");
    for (std::size_t i = 0; i < channels * static_cast<std::size_t>(frames); ++i) {
        const double scaled = std::nearbyint(values[i] * 2147483648.0);
        const auto expected =
            static_cast<int32_t>(std::fmin(std::fmax(scaled, -2147483648.0), 2147483647.0));
        CHECK(
            whole[i] == expected, "an int32 frame against its double",
            std::to_string(i) + ": " + std::to_string(whole[i]) + " / " + std::to_string(expected));
    }
    CHECK(mve_reader_seek(r, at, &status) == MVE_OK, "a seek refused", status.message);
    std::vector<int32_t> part(channels * 16);
    const int64_t k = mve_reader_read_as(r, part.data(), 16, MVE_SAMPLES_INT32, &status);
    CHECK(k == std::min<int64_t>(16, frames - std::min(at, frames)), "frames after a seek",
          std::to_string(k) + " at " + std::to_string(at) + " of " + std::to_string(frames));
    for (std::size_t i = 0; i < channels * static_cast<std::size_t>(k); ++i)
        CHECK(part[i] == whole[static_cast<std::size_t>(at) * channels + i],
              "a frame after a seek against the whole read", std::to_string(at));
    mve_reader_close(r);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const uint8_t choose = data[0], form = data[1];
    const uint8_t* content = data + 2;
    const std::size_t length = size - 2;
    const int32_t rows = mve_format_count();

    mve_options* o = mve_options_new();
    // The name: none, or an extension of a row; --from: none, or a row.
    const int32_t named = choose & 0x0F, from = (choose >> 4) & 0x07;
    const std::string name = named == 0 ? "" : "input" + extension_of((named - 1) % rows);
    if (from) mve_options_set(o, "from", mve_format_get((from - 1) % rows)->name, nullptr);
    if (form & 1) mve_options_set(o, "lin-16bit", "1", nullptr);
    if (form & 2) mve_options_set(o, "lin-signed", "1", nullptr);
    if (form & 4) mve_options_set(o, "rate", form & 8 ? "11025" : "8000", nullptr);
    mve_options_set(o, "fit", "0", nullptr);

    static const unsigned char none = 0;
    mve_end* in = mve_end_memory(length ? content : &none, length);
    if (!name.empty()) mve_end_set_name(in, name.c_str());

    // info: the common facts, and a duration that is a number or null.
    mve_status status{};
    mve_info* info = mve_info_read(in, o, &status);
    double source_rate = 0, source_frames = 0;
    // An MP3's count is its decoder's estimate from the size and bit rate: a damaged or cut
    // last frame gives fewer.
    bool exact = true;
    if (info) {
        const std::string json = mve_info_json(info);
        CHECK(json.size() >= 2 && json.front() == '{' && json.back() == '}', "info's JSON", json);
        for (const char* key : {"format", "container", "codec", "channels", "rate", "bits",
                                "frames", "duration_seconds"})
            CHECK(json.find(std::string("\"") + key + "\": ") != std::string::npos,
                  "a common fact missing", json);
        for (int32_t i = 0; i < mve_info_count(info); ++i) {
            const mve_fact* f = mve_info_fact(info, i);
            CHECK(f->json[0] != '\0', "a fact without a value", f->key);
            if (std::strcmp(f->key, "rate") == 0) source_rate = std::strtod(f->json, nullptr);
            if (std::strcmp(f->key, "frames") == 0) source_frames = std::strtod(f->json, nullptr);
            if (std::strcmp(f->key, "format") == 0) exact = std::strcmp(f->json, "\"mp3\"") != 0;
            if (std::strcmp(f->key, "duration_seconds") == 0 && std::strcmp(f->json, "null") != 0)
                CHECK(std::isfinite(std::strtod(f->json, nullptr)) &&
                          std::strtod(f->json, nullptr) >= 0,
                      "a duration not finite", f->json);
        }
        mve_info_free(info);
    } else {
        CHECK(status.code != MVE_OK && status.message[0], "info refused without a reason", "");
    }

    // The frames, and the same frames through a conversion into a lossless PVF.
    int32_t channels = 0, rate = 0;
    std::string why;
    const int64_t frames = read_all(in, o, 1 << 20, exact, channels, rate, why);
    if (frames > 0 && frames < (1 << 16) && channels <= 32)
        seek_agrees(in, o, frames, (frames * content[length - 1]) / 255);
    mve_end* out = mve_end_buffer();
    mve_end_set_name(out, "output.pvf");
    mve_options_set(o, "pvf-bits", "32", nullptr);
    // A header may claim a rate of 1 Hz: resampled to 8000 Hz a few bytes become hours of
    // output, honest work but beyond one input's time budget.
    const double target = form & 8 ? 11025 : 8000;
    const bool huge =
        (form & 4) != 0 && source_rate > 0 && source_frames * target / source_rate > 4 << 20;
    const int32_t code = huge ? MVE_ERR_USAGE : mve_convert(in, out, o, nullptr, nullptr, &status);
    // ("rate" resamples whatever is not LIN: then the frames differ by design.)
    const bool resampled = (form & 4) != 0;
    if (code == MVE_OK && !resampled && frames >= 0 && frames < (1 << 20) && channels <= 32 &&
        rate <= 50000) {
        std::size_t out_size = 0;
        const void* pvf = mve_end_data(out, &out_size);
        mve_end* back = mve_end_memory(pvf, out_size);
        mve_end_set_name(back, "back.pvf");
        mve_options* plain = mve_options_new();
        int32_t back_channels = 0, back_rate = 0;
        const int64_t again = read_all(back, plain, 1 << 20, true, back_channels, back_rate, why);
        CHECK(again == frames && back_channels == channels && back_rate == rate,
              "the converted PVF against the reader",
              std::to_string(again) + " frames of " + std::to_string(frames));
        mve_options_free(plain);
        mve_end_free(back);
    }
    mve_end_free(out);

    // A short input also coded for a ZyXEL modem at a quality level of the option table (the
    // searching encoder on whatever samples the input gives), and read back.
    if ((form & 16) && code == MVE_OK && frames >= 0 && frames < (1 << 12) && !huge) {
        std::vector<std::string> levels;
        for (int32_t i = 0; i < mve_option_count(); ++i)
            if (std::strcmp(mve_option_get(i)->key, "quality") == 0) {
                std::string words = mve_option_get(i)->value;
                for (std::size_t at = 0, bar; at <= words.size(); at = bar + 1) {
                    bar = std::min(words.find('|', at), words.size());
                    levels.push_back(words.substr(at, bar - at));
                }
            }
        CHECK(!levels.empty(), "no quality levels", "");
        // Every modem and compression of the table that is ZyXEL ADPCM.
        std::vector<std::pair<std::string, std::string>> zyxel;
        for (int32_t i = 0; i < mve_modem_count(); ++i) {
            const mve_modem_info* m = mve_modem_get(i);
            for (int32_t k = 0; k < m->compression_count; ++k)
                if (std::strstr(m->coding_names[k], "ZyXEL ADPCM"))
                    zyxel.emplace_back(m->word, std::to_string(m->compressions[k]));
        }
        CHECK(!zyxel.empty(), "no ZyXEL coding in the modem table", "");
        const auto& [modem, compression] =
            zyxel[static_cast<std::size_t>(form >> 5) % zyxel.size()];
        mve_options_set(o, "modem", modem.c_str(), nullptr);
        mve_options_set(o, "compression", compression.c_str(), nullptr);
        const std::string& level = levels[static_cast<std::size_t>(form >> 6) % levels.size()];
        CHECK(mve_options_set(o, "quality", level.c_str(), nullptr) == MVE_OK, "a quality refused",
              level);
        mve_end* rmd = mve_end_buffer();
        mve_end_set_name(rmd, "output.rmd");
        mve_status coded{};
        if (mve_convert(in, rmd, o, nullptr, nullptr, &coded) == MVE_OK) {
            std::size_t rmd_size = 0;
            const void* bytes = mve_end_data(rmd, &rmd_size);
            mve_end* back = mve_end_memory(bytes, rmd_size);
            mve_end_set_name(back, "back.rmd");
            mve_options* plain = mve_options_new();
            int32_t back_channels = 0, back_rate = 0;
            CHECK(read_all(back, plain, 1 << 20, true, back_channels, back_rate, why) >= 0,
                  "the coded RMD does not read back", why);
            mve_options_free(plain);
            mve_end_free(back);
        } else {
            CHECK(coded.message[0], "a ZyXEL coding refused without a reason", level);
        }
        mve_end_free(rmd);
    }
    mve_end_free(in);
    mve_options_free(o);
    return 0;
}
