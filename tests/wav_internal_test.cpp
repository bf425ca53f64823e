// WAV internals: the rule that keeps the header's 32-bit lengths from wrapping, a sample buffer
// that cannot grow, and the G.711 expansion tables.
#include <gtest/gtest.h>

#include "internal_support.h"
#include "support.h"
#include "wav/wav.h"

namespace {

TEST(WavLength, DataLengthAndRiffSizeMustFitTheirFields) {
    // The RIFF size is data length + 36, so the data may take up to 0xFFFFFFDB bytes: the most
    // samples of each width, whose byte count neither the data length nor the RIFF size wraps.
    struct Case {
        int32_t bytes;
        uint64_t most;
    } cases[] = {{1, 0xFFFFFFDBu}, {2, 0x7FFFFFEDu}, {4, 0x3FFFFFF6u}};
    for (const Case& t : cases) {
        EXPECT_EQ(mv::wav_max_samples(t.bytes), t.most) << t.bytes;
        EXPECT_LE(t.most * static_cast<uint64_t>(t.bytes) + 36, UINT64_C(0xFFFFFFFF));
        EXPECT_GT((t.most + 1) * static_cast<uint64_t>(t.bytes) + 36, UINT64_C(0xFFFFFFFF));
    }
}

class WavGrowth : public ApiTest {
protected:
    WavGrowth() : ApiTest(linked_api()) {}
    void TearDown() override {
        mv::wav_grow_fail_after(-1);
        ApiTest::TearDown();
    }
};

Bytes pvf8(std::size_t samples) {
    Bytes b = bytes_of("PVF1\n1 8000 8\n");
    b.resize(b.size() + samples, 0x10);
    return b;
}

TEST_F(WavGrowth, BufferThatCannotGrowFailsWithNothingWritten) {
    struct Case {
        std::size_t samples;
        long growths;
        int32_t code;
    } cases[] = {
        {0, 0, CONVERT_OK},  // nothing gathered, no growth needed
        {1, 0, ERR_PVF_TO_WAV},
        {mv::WAV_GROW_SAMPLES, 1, CONVERT_OK},
        {mv::WAV_GROW_SAMPLES + 1, 1, ERR_PVF_TO_WAV},
        {mv::WAV_GROW_SAMPLES + 1, 2, CONVERT_OK},
    };
    for (const Case& t : cases) {
        for (Where out : {Where::File, Where::Memory}) {
            mv::wav_grow_fail_after(t.growths);
            const Outcome r = convert(api, api.PvfToWav, pvf8(t.samples), Where::Memory, out);
            mv::wav_grow_fail_after(-1);
            const std::string what = std::to_string(t.samples) + " samples, " +
                                     std::to_string(t.growths) + " growths, " + where_name(out);
            EXPECT_EQ(r.code, t.code) << what;
            if (t.code == CONVERT_OK) {
                EXPECT_EQ(r.output.size(), 44 + t.samples) << what;
            } else {
                EXPECT_EQ(r.produced, out == Where::File) << what;
                EXPECT_TRUE(r.output.empty()) << what;
            }
        }
    }
}

// Each law's 256 codes: two mirrored halves, each strictly monotonic over its 128 codes.
TEST(WavG711, TablesAreSymmetricAndMonotonic) {
    for (int c = 0; c < 256; ++c) {
        EXPECT_EQ(mv::alaw_to_linear(static_cast<uint8_t>(c)),
                  -mv::alaw_to_linear(static_cast<uint8_t>(c ^ 0x80)))
            << c;
        EXPECT_EQ(mv::mulaw_to_linear(static_cast<uint8_t>(c)),
                  -mv::mulaw_to_linear(static_cast<uint8_t>(c ^ 0x80)))
            << c;
    }
    // Positive halves, ordered by magnitude: A-law codes 0x80..0xFF with the even bits
    // inverted, mu-law codes 0xFF down to 0x80.
    for (int m = 1; m < 128; ++m) {
        const auto alaw = [](int mag) {
            return mv::alaw_to_linear(static_cast<uint8_t>((0x80 | mag) ^ 0x55));
        };
        const auto mulaw = [](int mag) {
            return mv::mulaw_to_linear(static_cast<uint8_t>(0xFF - mag));
        };
        EXPECT_LT(alaw(m - 1), alaw(m)) << m;
        EXPECT_LT(mulaw(m - 1), mulaw(m)) << m;
    }
    EXPECT_EQ(mv::alaw_to_linear(0xAA), 32256);
    EXPECT_EQ(mv::mulaw_to_linear(0x80), 32124);
}

}  // namespace
