// The searching ZyXEL encoder: what it writes decodes with the library's decoder to exactly the
// output it predicted, with the error it reported; it never sends the 4-bit code 0; it codes
// closer than the library's encoder; and its bytes do not depend on how the input is split.
#include "rmd/zyxel_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "codec_support.h"
#include "rmd/zyxel.h"
#include "support.h"

namespace {

using namespace mv;

// Integer-made inputs, the same on every platform: low-passed noise under a slow envelope
// (speech-like), a tone near full scale, a square wave far beyond full scale (where the
// decoder's arithmetic wraps), silence, and fewer samples than a decision's delay.
Samples speechlike(std::size_t n) {
    Samples s(n);
    uint32_t seed = 12345;
    int32_t lp1 = 0, lp2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const int32_t noise = static_cast<int32_t>(seed >> 16) - 32768;
        lp1 += (noise - lp1) / 4;
        lp2 += (lp1 - lp2) / 8;
        const auto phase = static_cast<int32_t>(i % 3000);
        const int32_t envelope = phase < 1500 ? phase : 3000 - phase;  // 0 .. 1500
        s[i] = lp2 * envelope / 1500 * 256 * 3;
    }
    return s;
}

Samples triangle(std::size_t n, int32_t peak, int32_t period) {
    Samples s(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto p = static_cast<int32_t>(i % static_cast<std::size_t>(period));
        const int32_t up = p < period / 2 ? p : period - p;
        s[i] = static_cast<int32_t>(int64_t{peak} * (4 * up - period) / period);
    }
    return s;
}

Samples square(std::size_t n, int32_t high, int32_t period) {
    Samples s(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = (i / static_cast<std::size_t>(period)) % 2 ? high : -high - 1;
    return s;
}

struct Fixture {
    const char* name;
    Samples samples;
};

const std::vector<Fixture>& fixtures() {
    static const std::vector<Fixture> all = {
        {"speech-like", speechlike(6000)},
        {"tone near full scale", triangle(3000, 0x7F0000, 37)},
        {"square far beyond full scale", square(2000, 0x7FFFFFFF, 50)},
        {"silence", Samples(700, 0)},
        {"five samples", {1000000, -3000000, 5, 0, 7000000}},
    };
    return all;
}

struct Coded {
    Bytes bytes;
    Samples predicted;
    uint64_t error = 0;
};

// The samples coded in pieces of `piece` (0: all at once).
Coded search_encode(const Samples& samples, int32_t width, ZyxelSearch search,
                    std::size_t piece = 0) {
    const auto encoder = zyxel_search_encoder(width, search);
    Coded c;
    if (!encoder) {
        ADD_FAILURE() << "no search of width " << width;
        return c;
    }
    encoder->record_output(&c.predicted);
    if (piece == 0) piece = std::max<std::size_t>(samples.size(), 1);
    for (std::size_t at = 0; at < samples.size(); at += piece) {
        const std::size_t n = std::min(piece, samples.size() - at);
        Bytes out(encoder->max_bytes(n));
        out.resize(encoder->encode(samples.data() + at, n, out.data()));
        c.bytes.insert(c.bytes.end(), out.begin(), out.end());
    }
    Bytes last(encoder->max_bytes(0));
    last.resize(encoder->flush(last.data()));
    c.bytes.insert(c.bytes.end(), last.begin(), last.end());
    // Nothing more after the flush.
    EXPECT_EQ(encoder->flush(last.data()), 0u);
    c.error = encoder->squared_error();
    return c;
}

int64_t bounded(int32_t v) { return std::clamp(v, -0x800000, 0x7FFFFF); }

uint64_t squared_error(const Samples& x, const Samples& y) {
    uint64_t sum = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const int64_t e = bounded(x[i]) - bounded(y[i]);
        sum += static_cast<uint64_t>(e * e);
    }
    return sum;
}

const ZyxelSearch SEARCHES[] = {ZYXEL_SEARCH_GOOD, ZYXEL_SEARCH_BEST, {1, 1}, {3, 5}, {7, 0}};

TEST(ZyxelSearch, DecoderPlaysWhatTheSearchPredicted) {
    for (const Fixture& f : fixtures())
        for (int32_t width : {2, 3, 4})
            for (const ZyxelSearch& search : SEARCHES) {
                SCOPED_TRACE(::testing::Message()
                             << f.name << ", width " << width << ", " << search.paths
                             << " paths, delay " << search.delay);
                const Coded c = search_encode(f.samples, width, search);
                const std::size_t n = f.samples.size();
                // One code per sample, packed as the library packs them.
                ASSERT_EQ(c.bytes.size(), (n * width + 7) / 8);
                ASSERT_EQ(c.predicted.size(), n);
                Samples played = zyxel_decoded(c.bytes, width);
                ASSERT_GE(played.size(), n);
                played.resize(n);
                EXPECT_EQ(played, c.predicted);
                EXPECT_EQ(c.error, squared_error(f.samples, played));
                if (width == 4) {
                    // No code 0 but the fill nibble of an odd count.
                    for (std::size_t i = 0; i < n; ++i)
                        EXPECT_NE((c.bytes[i / 2] >> (i % 2 ? 0 : 4)) & 0xF, 0) << "code " << i;
                    if (n % 2) {
                        EXPECT_EQ(c.bytes.back() & 0xF, 0);
                    }
                }
            }
}

TEST(ZyxelSearch, BytesDoNotDependOnThePieces) {
    const Samples& s = fixtures()[0].samples;
    for (int32_t width : {2, 3, 4})
        for (const ZyxelSearch& search : {ZYXEL_SEARCH_GOOD, ZYXEL_SEARCH_BEST}) {
            const Bytes whole = search_encode(s, width, search).bytes;
            for (std::size_t piece : {1, 7, 1000})
                EXPECT_EQ(search_encode(s, width, search, piece).bytes, whole)
                    << "width " << width << ", pieces of " << piece;
        }
}

// The bytes of the levels the engine offers, pinned: a build on another platform, compiler or
// standard library (the Windows DLL, the page) that chose differently fails here.
TEST(ZyxelSearch, SameBytesOnEveryPlatform) {
    struct Case {
        int32_t width;
        ZyxelSearch search;
        uint64_t digest;
    } cases[] = {
        {2, ZYXEL_SEARCH_GOOD, 133082186854923666u},
        {2, ZYXEL_SEARCH_BEST, 7190177039121452355u},
        {3, ZYXEL_SEARCH_BEST, 1335786760295870195u},
        {4, ZYXEL_SEARCH_GOOD, 11048030156365264367u},
        {4, ZYXEL_SEARCH_BEST, 14726472540043835309u},
    };
    for (const Case& t : cases) {
        // FNV-1a over the bytes.
        uint64_t digest = 14695981039346656037u;
        for (uint8_t b : search_encode(fixtures()[0].samples, t.width, t.search).bytes)
            digest = (digest ^ b) * 1099511628211u;
        EXPECT_EQ(digest, t.digest) << "width " << t.width << ", " << t.search.paths << " paths";
    }
}

// Both levels code the speech-like input with clearly less error than the library's encoder
// (they gain 1.4 to 1.6 dB at 2 bits, 4.1 to 4.4 dB at 4 bits).
TEST(ZyxelSearch, CodesCloserThanTheLibrarysEncoder) {
    const Samples& s = fixtures()[0].samples;
    for (int32_t width : {2, 4}) {
        Samples plain = zyxel_decoded(zyxel_encoded(s, width), width);
        plain.resize(s.size());
        const double standard = static_cast<double>(squared_error(s, plain));
        double last_gain = 0;
        for (const ZyxelSearch& search : {ZYXEL_SEARCH_GOOD, ZYXEL_SEARCH_BEST}) {
            const double gain =
                10 *
                std::log10(standard / static_cast<double>(search_encode(s, width, search).error));
            EXPECT_GE(gain, width == 2 ? 1.0 : 3.0)
                << "width " << width << ", " << search.paths << " paths";
            // The wider search is at least as good.
            EXPECT_GE(gain, last_gain) << "width " << width;
            last_gain = gain;
        }
    }
}

TEST(ZyxelSearch, RefusesWhatItCannotSearch) {
    const struct {
        int32_t width;
        ZyxelSearch search;
    } cases[] = {
        {1, ZYXEL_SEARCH_GOOD}, {5, ZYXEL_SEARCH_GOOD}, {30, ZYXEL_SEARCH_GOOD}, {4, {0, 8}},
        {4, {5000, 8}},         {4, {16, 17}},          {2, {16, 33}},           {3, {16, 22}},
        {4, {16, -1}}};
    for (const auto& t : cases)
        EXPECT_FALSE(zyxel_search_encoder(t.width, t.search))
            << t.width << " " << t.search.paths << " " << t.search.delay;
    // The longest delay that each width's history holds is taken.
    EXPECT_TRUE(zyxel_search_encoder(4, {16, 16}));
    EXPECT_TRUE(zyxel_search_encoder(2, {16, 32}));
    EXPECT_TRUE(zyxel_search_encoder(3, {16, 21}));
}

TEST(ZyxelSearch, NoSamplesNoBytes) {
    for (int32_t width : {2, 3, 4}) {
        const Coded c = search_encode({}, width, ZYXEL_SEARCH_BEST);
        EXPECT_TRUE(c.bytes.empty());
        EXPECT_EQ(c.error, 0u);
    }
}

}  // namespace
