// Conversions far longer than a file buffer (64 KiB) and a memory block (100000 bytes), with
// headers of odd length so that samples straddle the ends of both: every sample comes out as
// its own rule gives it, for all four pairs of locations. Inputs of many megabytes, whose copy
// in memory the library may reuse for the output it hands back, come back whole as well.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "support.h"

namespace {

class LongInput : public ApiTest {};

constexpr int SAMPLES = 150001;

// Deterministic 16-bit values over the whole range, low byte first.
Bytes noise16(int samples = SAMPLES) {
    Bytes b;
    uint32_t x = 12345;
    for (int i = 0; i < samples; ++i) {
        x = x * 1103515245u + 12345u;
        const auto v = static_cast<uint16_t>(x >> 16);
        b.push_back(static_cast<unsigned char>(v & 0xFF));
        b.push_back(static_cast<unsigned char>(v >> 8));
    }
    return b;
}

int16_t sample16(const Bytes& b, std::size_t i) {
    return static_cast<int16_t>(b[2 * i] | b[2 * i + 1] << 8);
}

// Each 16-bit value mapped to bytes by a per-sample rule.
Bytes map16(const Bytes& b, const std::function<Bytes(int16_t)>& rule) {
    Bytes out;
    for (std::size_t i = 0; i < b.size() / 2; ++i) {
        const Bytes one = rule(sample16(b, i));
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

Bytes wav16_header(uint32_t samples) {
    Bytes h = bytes_of("RIFF");
    h = concat(h, le32(36 + 2 * samples));
    h = concat(h, bytes_of("WAVEfmt "));
    h = concat(h, le32(16));
    h = concat(h, le16(1));
    h = concat(h, le16(1));
    h = concat(h, le32(8000));
    h = concat(h, le32(16000));
    h = concat(h, le16(2));
    h = concat(h, le16(16));
    h = concat(h, bytes_of("data"));
    return concat(h, le32(2 * samples));
}

TEST_F(LongInput, EverySampleAcrossBufferAndBlockEnds) {
    const Bytes pcm = noise16();
    const Bytes pvf16 = concat(pvf_header("PVF1\n1 8000 16\n"), pcm);  // 15-byte header
    const auto unsigned8 = [](int16_t v) {
        return Bytes{static_cast<unsigned char>((v + 0x8000) >> 8)};
    };
    const auto high_byte = [](int16_t v) { return Bytes{static_cast<unsigned char>(v >> 8)}; };
    struct Case {
        const char* name;
        ConvertFn Api::*fn;
        std::function<void(const Api&)> settings;
        Bytes input, expected;
    } cases[] = {
        {"LIN 16 -> PVF 16", &Api::LinToPvf,
         [](const Api& a) {
             a.SetLinParameters(1, 1, 8000);
             a.SetPvfParameters(0, 16);
         },
         pcm, pvf16},
        {"LIN 8 unsigned -> PVF 8", &Api::LinToPvf,
         [](const Api& a) {
             a.SetLinParameters(0, 0, 8000);
             a.SetPvfParameters(0, 8);
         },
         map16(pcm, unsigned8), concat(pvf_header("PVF1\n1 8000 8\n"), map16(pcm, high_byte))},
        {"PVF 16 -> LIN 16", &Api::PvfToLin, [](const Api& a) { a.SetLinParameters(1, 1, 8000); },
         pvf16, pcm},
        {"PVF 16 -> LIN 8 unsigned", &Api::PvfToLin,
         [](const Api& a) { a.SetLinParameters(0, 0, 8000); }, pvf16, map16(pcm, unsigned8)},
        {"WAV 16 -> PVF 16", &Api::WavToPvf, [](const Api& a) { a.SetPvfParameters(0, 16); },
         concat(wav16_header(SAMPLES), pcm), pvf16},
        {"PVF 16 -> WAV 16", &Api::PvfToWav, [](const Api& a) { a.SetWavParameters(16); }, pvf16,
         concat(wav16_header(SAMPLES), pcm)},
    };
    for (const Case& t : cases) {
        api.reset();
        t.settings(api);
        const Outcome r = convert_everywhere(api, api.*(t.fn), t.input);
        ASSERT_EQ(r.code, CONVERT_OK) << t.name;
        ASSERT_EQ(r.output.size(), t.expected.size()) << t.name;
        EXPECT_TRUE(r.output == t.expected) << t.name;
    }
}

TEST_F(LongInput, LargeMemoryInputsAndOutputs) {
    const Bytes pcm = noise16(5'000'001);  // 10 MB
    const Bytes pvf16 = concat(pvf_header("PVF1\n1 8000 16\n"), pcm);
    api.SetLinParameters(1, 1, 8000);
    api.SetPvfParameters(0, 16);
    // The output a little smaller than the input, then a little larger; twice each, so that
    // nothing kept from one conversion shows in the next; then one of half the size.
    for (int round = 0; round < 2; ++round) {
        const Outcome to_lin = convert(api, api.PvfToLin, pvf16, Where::Memory, Where::Memory);
        ASSERT_EQ(to_lin.code, CONVERT_OK);
        EXPECT_TRUE(to_lin.output == pcm) << "PVF to LIN, round " << round;
        const Outcome to_pvf = convert(api, api.LinToPvf, pcm, Where::Memory, Where::Memory);
        ASSERT_EQ(to_pvf.code, CONVERT_OK);
        EXPECT_TRUE(to_pvf.output == pvf16) << "LIN to PVF, round " << round;
    }
    // Half the input's size: the high bytes alone.
    api.SetLinParameters(0, 1, 8000);
    Bytes high;
    for (std::size_t i = 1; i < pcm.size(); i += 2) high.push_back(pcm[i]);
    const Outcome to_lin8 = convert(api, api.PvfToLin, pvf16, Where::Memory, Where::Memory);
    ASSERT_EQ(to_lin8.code, CONVERT_OK);
    EXPECT_TRUE(to_lin8.output == high);
}

}  // namespace
