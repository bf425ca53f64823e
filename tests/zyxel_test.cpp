// The ZyXEL ADPCM codec on memory streams: known code sequences in both directions, the bit
// packer, how many samples a byte count gives, and encoder and decoder keeping the same state.
#include "rmd/zyxel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "codec_support.h"
#include "core/arith.h"
#include "platform/global_memory.h"
#include "pvf/pvf.h"
#include "support.h"

namespace {

using namespace mv;

Samples times1024(std::initializer_list<int32_t> values) {
    Samples s;
    for (int32_t v : values) s.push_back(v * 1024);
    return s;
}

// The tests' own model of the coding, from its definition: codes follow one another most
// significant bit first across bytes, and one code moves step S and prediction P on.
std::vector<int32_t> codes_of(const Bytes& packed, int32_t width) {
    std::vector<int32_t> codes;
    uint32_t pending = 0;
    int bits = 0;
    for (uint8_t byte : packed) {
        pending = pending << 8 | byte;
        for (bits += 8; bits >= width; bits -= width)
            codes.push_back(static_cast<int32_t>(pending >> (bits - width)) & ((1 << width) - 1));
    }
    return codes;
}

struct ZyxelState {
    int32_t step = 5;
    int32_t prediction = 0;
};

void reconstruct(ZyxelState& s, int32_t width, int32_t code) {
    const int32_t sign_bit = 1 << (width - 1), magnitude = code & (sign_bit - 1);
    const int32_t odd = 2 * magnitude + 1;
    const int32_t delta = wrap_mul((code & sign_bit) ? -odd : odd, s.step) >> 1;
    const int32_t leak = wrap_add(wrap_mul(s.prediction, 4093), 2048) >> 12;
    s.prediction = wrap_add(wrap_add(delta, leak), s.step & 1);
    s.step = wrap_add(wrap_mul(s.step, StepFactors[width - 2][magnitude]), 8192) >> 14;
    if (s.step < 5) s.step = 5;
}

TEST(Zyxel, KnownSequences) {
    const Samples zeros10(10, 0), zeros5(5, 0), full12(12, 0x7FFFFF);
    struct Case {
        int32_t width;
        Samples input;
        const char* packed;
        Samples decoded;  // from the packed bytes, fill bits included
    } cases[] = {
        // Fill bits of the last byte come back as two extra codes 0.
        {2, zeros10, "28 8A 20", times1024({3, 1, -1, 2, 0, 3, 1, -1, 2, 0, 3, 6})},
        // Two fill bits make no 3-bit code.
        {3, zeros10, "12 08 24 10", times1024({3, 1, -1, 2, 0, 3, 1, -1, 2, 0})},
        // The fill nibble is code 0: the step restarts, then a delta of 2.
        {4, zeros5, "88 81 80", times1024({-2, -4, -6, 2, 0, 2})},
        {2, full12, "55 55 55", times1024({8, 19, 33, 51, 75, 108, 153, 213, 294, 404, 551, 749})},
        {2, {}, "", {}},
        {4, {}, "", {}},
    };
    for (const Case& t : cases) {
        const Bytes packed = zyxel_encoded(t.input, t.width);
        EXPECT_EQ(hex(packed), t.packed) << "width " << t.width;
        EXPECT_EQ(zyxel_decoded(packed, t.width), t.decoded) << "width " << t.width;
    }
    EXPECT_EQ(codes_of(zyxel_encoded(zeros10, 2), 2),
              (std::vector<int32_t>{0, 2, 2, 0, 2, 0, 2, 2, 0, 2, 0, 0}));
    EXPECT_EQ(codes_of(zyxel_encoded(zeros5, 4), 4), (std::vector<int32_t>{8, 8, 8, 1, 8, 0}));
}

// The model above, on hand-worked steps: what the tracking test below holds the codec to.
TEST(Zyxel, ReconstructionConstants) {
    struct Case {
        int32_t width, step, prediction, code;
        int32_t new_step, new_prediction;
    } cases[] = {
        // 2048 * 4093 / 4096 = 2046.5 rounds up to 2047; delta 2; +1 for the odd step.
        {2, 5, 2048, 0, 5, 2050},
        // -2046.5 rounds up to -2046.
        {2, 5, -2048, 0, 5, -2043},
        // -15 >> 1 is -8; the odd-step +1 applies to negative codes too; 5 * 22016 / 16384 = 6.7
        // rounds to 7.
        {2, 5, 0, 3, 7, -7},
        // 15 * 1000 / 2 = 7500; 1000 * 26119 / 16384 = 1594.2.
        {4, 1000, 0, 7, 1594, 7500},
        // -15 * 2^30 wraps to 2^30, halved; the step product wraps negative and is raised to 5.
        {4, 0x40000000, 0, 15, 5, 0x20000000},
    };
    for (const Case& t : cases) {
        ZyxelState state{t.step, t.prediction};
        reconstruct(state, t.width, t.code);
        EXPECT_EQ(state.step, t.new_step) << t.step << " " << t.prediction << " " << t.code;
        EXPECT_EQ(state.prediction, t.new_prediction)
            << t.step << " " << t.prediction << " " << t.code;
    }
}

TEST(Zyxel, DecodesSingleBytes) {
    EXPECT_EQ(zyxel_decoded({0x00}, 4), Samples({2048, 4096}));
    // Codes 15, 15: step 5, then 8.
    EXPECT_EQ(zyxel_decoded({0xFF}, 4), Samples({-37888, -99328}));
    // Width 30 is taken for 3.
    EXPECT_EQ(zyxel_decoded({0x12, 0x08, 0x24, 0x10}, 30),
              zyxel_decoded({0x12, 0x08, 0x24, 0x10}, 3));
}

TEST(Zyxel, RefusedWidthReadsNothing) {
    const PvfHeader h = binary32();
    for (int32_t width : {0, 1, 5, 8, 29, 31, -2}) {
        const CodecRun r = run_on_memory(
            {0xAB, 0xCD}, [&](Stream* in, Stream* out) { return zyxel_decode(in, out, width, h); });
        EXPECT_FALSE(r.result) << width;
        EXPECT_TRUE(r.output.empty()) << width;
        EXPECT_EQ(hex(r.unread), "AB CD") << width;
    }
}

TEST(Zyxel, SampleCountFollowsByteCount) {
    std::mt19937 rng(7);
    for (std::size_t n : {0, 1, 2, 3, 4, 5, 1000}) {
        Bytes data(n);
        for (auto& b : data) b = static_cast<uint8_t>(rng());
        EXPECT_EQ(zyxel_decoded(data, 2).size(), 4 * n) << n;
        EXPECT_EQ(zyxel_decoded(data, 3).size(), 8 * n / 3) << n;
        EXPECT_EQ(zyxel_decoded(data, 4).size(), 2 * n) << n;
    }
    // Saturated codes drive the step far beyond 32 bits; it wraps instead of trapping.
    EXPECT_EQ(zyxel_decoded(Bytes(5000, 0xFF), 4).size(), 10000u);
    EXPECT_EQ(zyxel_decoded(Bytes(5000, 0x77), 4).size(), 10000u);
}

TEST(Zyxel, OneCodePerSample) {
    for (std::size_t n : {1, 2, 3, 4, 5, 7, 8, 9}) {
        const Samples input(n, 0x123456);
        EXPECT_EQ(zyxel_encoded(input, 2).size(), (2 * n + 7) / 8) << n;
        EXPECT_EQ(zyxel_encoded(input, 3).size(), (3 * n + 7) / 8) << n;
        const Bytes four = zyxel_encoded(input, 4);
        ASSERT_EQ(four.size(), (n + 1) / 2) << n;
        // An odd count leaves a zero low nibble.
        if (n % 2) {
            EXPECT_EQ(four.back() & 0x0F, 0) << n;
        }
    }
}

TEST(Zyxel, MinusOneIsASampleAndAFailedReadEnds) {
    // Samples 0, -1, 0, 0 and then two stray bytes that make no sample.
    const Bytes input = concat(as_binary32({0, -1, 0, 0}), {0x01, 0x02});
    const PvfHeader h = binary32();
    const CodecRun r = run_on_memory(input, [&](Stream* in, Stream* out) {
        zyxel_encode(in, out, 2, h);
        return true;
    });
    EXPECT_EQ(r.output.size(), 1u);
    EXPECT_EQ(r.output, zyxel_encoded({0, -1, 0, 0}, 2));

    // The same in text form, where a word that is no number ends the input.
    PvfHeader text = PVF_DEFAULT_HEADER;
    text.ascii = 1;
    text.read_sample = pvf_read_ascii32;
    text.coding = PvfCoding::Functions;
    const CodecRun t =
        run_on_memory(bytes_of("0\n-1\n0\n0\nend\n5\n"), [&](Stream* in, Stream* out) {
            zyxel_encode(in, out, 4, text);
            return true;
        });
    EXPECT_EQ(t.output, zyxel_encoded({0, -1, 0, 0}, 4));
}

// Speech-like material: sines under a moving envelope, silence, stretches far beyond full scale
// where the step runs away, and random 32-bit values.
Samples test_signal() {
    Samples s;
    for (int i = 0; i < 8000; ++i) {
        const double envelope = 0.5 + 0.5 * std::sin(i / 900.0);
        s.push_back(static_cast<int32_t>(
            envelope * (0x300000 * std::sin(i / 7.0) + 0x180000 * std::sin(i / 2.3))));
    }
    s.insert(s.end(), 500, 0);
    for (int i = 0; i < 500; ++i) s.push_back(i % 3 ? INT32_MAX : INT32_MIN);
    for (int i = 0; i < 2000; ++i) s.push_back(static_cast<int32_t>(0x200000 * std::sin(i / 11.0)));
    // Any 32-bit value, one after another: the widest differences the coder can meet.
    std::mt19937 rng(11);
    for (int i = 0; i < 4000; ++i) s.push_back(static_cast<int32_t>(rng()));
    return s;
}

TEST(Zyxel, EncoderTracksTheDecodersState) {
    const Samples input = test_signal();
    for (int32_t width : {2, 3, 4}) {
        const Bytes packed = zyxel_encoded(input, width);
        const Samples decoded = zyxel_decoded(packed, width);
        const std::vector<int32_t> codes = codes_of(packed, width);
        ASSERT_GE(decoded.size(), input.size());
        ASSERT_GE(codes.size(), input.size());
        // Replaying the codes gives the decoder's samples; and each code is the quantization of
        // the input against that same state, which holds only while both sides agree.
        const int32_t sign_bit = 1 << (width - 1), max_magnitude = sign_bit - 1;
        ZyxelState state;
        for (std::size_t i = 0; i < input.size(); ++i) {
            const int32_t code = codes[i];
            // The difference and its magnitude in the coder's own wrapping 32-bit arithmetic.
            const int32_t d = wrap_sub(input[i] >> 10, state.prediction);
            const int32_t a = d < 0 ? wrap_neg(d) : d;
            const int64_t step = state.step;
            const int32_t magnitude = code & max_magnitude;
            // The 4-bit coding never sends code 0: magnitude 0 always goes out as "minus 0".
            ASSERT_EQ((code & sign_bit) != 0, d < 0 || (width == 4 && magnitude == 0))
                << width << " " << i;
            if (magnitude < max_magnitude) {
                ASSERT_LE(a, (magnitude + 1) * step) << width << " " << i;
            }
            if (magnitude > 0) {
                ASSERT_GT(a, magnitude * step) << width << " " << i;
            }
            reconstruct(state, width, code);
            ASSERT_EQ(static_cast<int32_t>(static_cast<uint32_t>(state.prediction) << 10),
                      decoded[i])
                << width << " " << i;
        }
    }
}

TEST(Zyxel, DecodedSignalFollowsTheInput) {
    // Over the first, in-range part of the signal the error stays well below the signal: a
    // signal-to-noise ratio above 25 dB at 4 bits and 14 dB at 2 bits (about 30 and 20 are
    // reached).
    const Samples signal = test_signal();
    const Samples input(signal.begin(), signal.begin() + 8000);
    for (auto [width, min_db] : {std::pair{4, 25.0}, std::pair{2, 14.0}}) {
        const Samples decoded = zyxel_decoded(zyxel_encoded(input, width), width);
        double power = 0, noise = 0;
        for (std::size_t i = 0; i < input.size(); ++i) {
            power += static_cast<double>(input[i]) * input[i];
            const double e = static_cast<double>(decoded[i]) - input[i];
            noise += e * e;
        }
        EXPECT_GT(10 * std::log10(power / noise), min_db) << width;
    }
}

}  // namespace
