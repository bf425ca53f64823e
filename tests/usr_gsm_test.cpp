// The US Robotics GSM coder on memory streams: record framing, the sample mapping to libgsm, the
// decoder's layout search, and how decoding ends. Expected frames and samples come from libgsm.
#include "rmd/usr_gsm.h"

#include <gsm.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "codec_support.h"
#include "platform/global_memory.h"
#include "pvf/pvf.h"
#include "support.h"

#if defined(__linux__)
#include <dlfcn.h>

// Stands in front of libgsm's gsm_create so that a test can make it fail.
namespace {
bool gsm_create_fails = false;
}

extern "C" gsm gsm_create(void) {
    if (gsm_create_fails) {
        errno = ENOMEM;
        return nullptr;
    }
    using Create = gsm (*)(void);
    static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "gsm_create"));
    if (!real) {
        std::fputs("usr_gsm_test: libgsm's gsm_create not found\n", stderr);
        std::abort();
    }
    return real();
}
#endif

namespace {

using namespace mv;
using Linear = std::vector<int16_t>;

CodecRun encode_run(const Samples& samples) {
    const PvfHeader h = binary32();
    return run_on_memory(as_binary32(samples),
                         [&](Stream* in, Stream* out) { return usr_gsm_encode(in, out, h); });
}

CodecRun decode_run(const Bytes& data) {
    const PvfHeader h = binary32();
    return run_on_memory(data, [&](Stream* in, Stream* out) { return usr_gsm_decode(in, out, h); });
}

Samples decode(const Bytes& data) {
    const CodecRun r = decode_run(data);
    EXPECT_TRUE(r.result);
    return from_binary32(r.output);
}

// Speech-like 16-bit material: two tones under a slow envelope, with a stretch of silence.
Linear test_linear(std::size_t n) {
    Linear v(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i);
        const double envelope = (i / 400) % 4 == 3 ? 0.0 : 0.6 + 0.4 * std::sin(t / 300.0);
        v[i] =
            static_cast<int16_t>(envelope * (12000 * std::sin(t / 6.0) + 6000 * std::sin(t / 2.1)));
    }
    return v;
}

// The same values as PvfSamples, with low bits below the 16-bit step that narrowing drops.
Samples as_pvf(const Linear& v) {
    Samples s;
    for (std::size_t i = 0; i < v.size(); ++i)
        s.push_back(v[i] * 256 + static_cast<int32_t>(i % 256));
    return s;
}

// libgsm's own frames for these samples, the last frame completed with zeros; default options.
std::vector<Bytes> reference_frames(Linear v) {
    v.resize((v.size() + GSM_FRAME_SAMPLES - 1) / GSM_FRAME_SAMPLES * GSM_FRAME_SAMPLES, 0);
    gsm codec = gsm_create();
    std::vector<Bytes> frames;
    for (std::size_t at = 0; at < v.size(); at += GSM_FRAME_SAMPLES) {
        Bytes frame(GSM_FRAME_BYTES);
        gsm_encode(codec, v.data() + at, frame.data());
        frames.push_back(frame);
    }
    gsm_destroy(codec);
    return frames;
}

// What a fresh libgsm decoder makes of these frames, as PvfSamples.
Samples reference_decoded(const std::vector<Bytes>& frames) {
    gsm codec = gsm_create();
    Samples s;
    for (Bytes frame : frames) {
        gsm_signal v[GSM_FRAME_SAMPLES];
        EXPECT_EQ(gsm_decode(codec, frame.data(), v), 0);
        for (gsm_signal x : v) s.push_back(x * 256);
    }
    gsm_destroy(codec);
    return s;
}

std::vector<Bytes> slice(const std::vector<Bytes>& frames, std::size_t from) {
    return {frames.begin() + static_cast<std::ptrdiff_t>(std::min(from, frames.size())),
            frames.end()};
}

bool holds_trail(const Bytes& b) {
    for (std::size_t i = 0; i + 2 < b.size(); ++i)
        if (b[i] == 0x00 && b[i + 1] == 0xA5 && b[i + 2] == 0xA5) return true;
    return false;
}

// Frames of the test signal; none of them holds the trail sequence, so only real trails count.
std::vector<Bytes> test_frames(std::size_t count) {
    std::vector<Bytes> frames = reference_frames(test_linear(count * GSM_FRAME_SAMPLES));
    for (const Bytes& f : frames) EXPECT_FALSE(holds_trail(f));
    return frames;
}

Bytes as_records(const std::vector<Bytes>& frames) {
    Bytes b;
    for (const Bytes& f : frames)
        b = concat(concat(concat(b, {0xFE, 0xFE}), f), {0x00, 0xA5, 0xA5});
    return b;
}

Bytes as_plain(const std::vector<Bytes>& frames) {
    Bytes b;
    for (const Bytes& f : frames) b = concat(b, f);
    return b;
}

// A sample reader that plays a script, an empty entry standing for a failed read, and counts
// its calls.
struct Script {
    static inline std::vector<std::optional<PvfSample>> steps;
    static inline std::size_t calls = 0;
    static bool read(Stream*, PvfSample* s) {
        const std::size_t at = calls++;
        if (at >= steps.size() || !steps[at]) {
            *s = PVF_READ_FAILED;
            return false;
        }
        *s = *steps[at];
        return true;
    }
};

TEST(UsrGsmEncode, OneRecordPer160Samples) {
    for (std::size_t n : {0, 1, 159, 160, 161, 480}) {
        const Linear linear = test_linear(n);
        const CodecRun r = encode_run(as_pvf(linear));
        EXPECT_TRUE(r.result) << n;
        const std::size_t records = (n + 159) / 160;
        ASSERT_EQ(r.output.size(), records * USR_RECORD_BYTES) << n;
        const std::vector<Bytes> expected = reference_frames(linear);
        for (std::size_t k = 0; k < records; ++k) {
            const Bytes record(r.output.begin() + static_cast<std::ptrdiff_t>(k * 38),
                               r.output.begin() + static_cast<std::ptrdiff_t>(k * 38 + 38));
            EXPECT_EQ(hex({record[0], record[1]}), "FE FE") << n << " record " << k;
            EXPECT_EQ(record[2] & 0xF0, 0xD0) << n << " record " << k;
            EXPECT_EQ(hex({record[35], record[36], record[37]}), "00 A5 A5")
                << n << " record " << k;
            EXPECT_EQ(hex(Bytes(record.begin() + 2, record.begin() + 35)), hex(expected[k]))
                << n << " record " << k;
        }
    }
}

TEST(UsrGsmEncode, SamplesReachTheCodecShiftedAndBounded) {
    // PvfSample in, 16-bit value that libgsm must see.
    const std::pair<int32_t, int16_t> mapping[] = {
        {0x800000, 32767}, {-0x800001, -32768}, {INT32_MAX, 32767}, {INT32_MIN, -32768},
        {0x7FFFFF, 32767}, {-0x800000, -32768}, {0x123456, 0x1234}, {-1, -1},
        {-0x100, -1},      {-0x101, -2},        {0xFF, 0},          {0x4000, 0x40},
    };
    Samples in;
    Linear seen;
    for (int i = 0; i < GSM_FRAME_SAMPLES; ++i) {
        in.push_back(mapping[i % std::size(mapping)].first);
        seen.push_back(mapping[i % std::size(mapping)].second);
    }
    const CodecRun r = encode_run(in);
    ASSERT_EQ(r.output.size(), 38u);
    EXPECT_EQ(hex(Bytes(r.output.begin() + 2, r.output.begin() + 35)),
              hex(reference_frames(seen)[0]));
}

TEST(UsrGsmEncode, FirstFailedReadEndsTheInput) {
    const PvfSample one = 0x10000;
    // 100 samples, a failed read, and samples that must never be asked for.
    Script::steps.assign(100, one);
    Script::steps.push_back(std::nullopt);
    Script::steps.insert(Script::steps.end(), 400, one);
    Script::calls = 0;
    PvfHeader h = PVF_DEFAULT_HEADER;
    h.read_sample = Script::read;
    h.coding = PvfCoding::Functions;
    const CodecRun r =
        run_on_memory({}, [&](Stream* in, Stream* out) { return usr_gsm_encode(in, out, h); });
    EXPECT_TRUE(r.result);
    EXPECT_EQ(Script::calls, 101u);
    Linear seen(100, 0x100);
    ASSERT_EQ(r.output.size(), 38u);
    EXPECT_EQ(hex(Bytes(r.output.begin() + 2, r.output.begin() + 35)),
              hex(reference_frames(seen)[0]));

    // A failure at the start of a frame writes nothing more.
    Script::steps.assign(160, one);
    Script::steps.push_back(std::nullopt);
    Script::steps.insert(Script::steps.end(), 10, one);
    Script::calls = 0;
    const CodecRun exact =
        run_on_memory({}, [&](Stream* in, Stream* out) { return usr_gsm_encode(in, out, h); });
    EXPECT_EQ(exact.output.size(), 38u);
    EXPECT_EQ(Script::calls, 161u);
}

TEST(UsrGsm, CodecThatCannotBeCreated) {
#if !defined(__linux__)
    GTEST_SKIP() << "gsm_create can be made to fail on Linux only";
#else
    const Bytes pvf = as_binary32(as_pvf(test_linear(400)));
    const Bytes records = as_records(test_frames(3));
    const std::string message = "gsm_create: "s + std::strerror(ENOMEM) + "\n";
    gsm_create_fails = true;
    testing::internal::CaptureStderr();
    const CodecRun e = encode_run(as_pvf(test_linear(400)));
    const std::string encode_message = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    const CodecRun d = decode_run(records);
    const std::string decode_message = testing::internal::GetCapturedStderr();
    gsm_create_fails = false;

    EXPECT_FALSE(e.result);
    EXPECT_TRUE(e.output.empty());
    EXPECT_EQ(e.unread, pvf);
    EXPECT_EQ(encode_message, message);
    EXPECT_FALSE(d.result);
    EXPECT_TRUE(d.output.empty());
    EXPECT_EQ(d.unread, records);
    EXPECT_EQ(decode_message, message);
#endif
}

TEST(UsrGsmDecode, RecordsDecodeFromTheSecondOn) {
    const std::vector<Bytes> frames = test_frames(4);
    for (std::size_t k : {0, 1, 2, 3, 4}) {
        const std::vector<Bytes> some(frames.begin(),
                                      frames.begin() + static_cast<std::ptrdiff_t>(k));
        const Samples decoded = decode(as_records(some));
        EXPECT_EQ(decoded.size(), k ? (k - 1) * 160 : 0) << k;
        EXPECT_EQ(decoded, reference_decoded(slice(some, 1))) << k;
    }
    // What the encoder writes: 480 samples decode to 320, 160 to none.
    EXPECT_EQ(decode(encode_run(as_pvf(test_linear(480))).output).size(), 320u);
    EXPECT_TRUE(decode(encode_run(as_pvf(test_linear(160))).output).empty());
}

TEST(UsrGsmDecode, TrailFoundAnywhereInsideAUnit) {
    // Records behind p stray bytes move the first trail through the 33-byte units: found at
    // offsets 1 to 31 of a unit, and not when it straddles two units (p 29 and 30), where the
    // next record's trail is found instead.
    const std::vector<Bytes> frames = test_frames(5);
    const struct {
        std::size_t prefix;
        std::size_t first_decoded;  // record index
    } cases[] = {{0, 1},  {1, 1},  {10, 1}, {27, 1}, {28, 1}, {29, 2},
                 {30, 2}, {31, 1}, {32, 1}, {40, 1}, {70, 1}};
    for (const auto& c : cases) {
        const Bytes data = concat(Bytes(c.prefix, 0x11), as_records(frames));
        EXPECT_EQ(decode(data), reference_decoded(slice(frames, c.first_decoded)))
            << "prefix " << c.prefix;
    }
}

TEST(UsrGsmDecode, LeadAfterTheFirstTrailDecidesTheLayout) {
    const std::vector<Bytes> frames = test_frames(4);
    const struct {
        uint8_t lead0, lead1;
        std::size_t first_decoded;
    } cases[] = {
        {0xFE, 0xFE, 1},
        {0xB6, 0xB6, 1},
        // Rejected: the search goes on and takes the next record's lead.
        {0xFE, 0xB6, 2},
        {0xB6, 0xFE, 2},
        {0x00, 0x00, 2},
        {0xFF, 0xFF, 2},
    };
    for (const auto& c : cases) {
        Bytes data = as_records(frames);
        data[38] = c.lead0;
        data[39] = c.lead1;
        // Leads and trails after the layout is found are not looked at.
        data[3 * 38] = 0x12;
        data[3 * 38 + 37] = 0x34;
        EXPECT_EQ(decode(data), reference_decoded(slice(frames, c.first_decoded)))
            << hex({c.lead0, c.lead1});
    }
}

TEST(UsrGsmDecode, PlainFramesAfterFiveTries) {
    const std::vector<Bytes> frames = test_frames(7);
    for (std::size_t k : {3, 4, 5, 6, 7}) {
        const std::vector<Bytes> some(frames.begin(),
                                      frames.begin() + static_cast<std::ptrdiff_t>(k));
        const Samples decoded = decode(as_plain(some));
        EXPECT_EQ(decoded.size(), k > 4 ? (k - 4) * 160 : 0) << k;
        EXPECT_EQ(decoded, reference_decoded(slice(some, 4))) << k;
    }
    // A trail in the fifth unit whose lead does not match: the 33 bytes after it are the first
    // frame decoded, and plain frames follow.
    const Bytes four = as_plain({frames[0], frames[1], frames[2], frames[3]});
    const Bytes data = concat(concat(four, {0x55, 0x00, 0xA5, 0xA5}), as_plain(slice(frames, 4)));
    EXPECT_EQ(decode(data), reference_decoded(slice(frames, 4)));
}

TEST(UsrGsmDecode, FirstByteGetsTheFrameMagic) {
    const std::vector<Bytes> frames = test_frames(4);
    for (const auto& [byte, frames_decoded] :
         {std::pair{0x2C, 1}, std::pair{0x0C, 3}, std::pair{0x1C, 3}, std::pair{0xFC, 1}}) {
        Bytes data = as_records(frames);
        data[2 * 38 + 2] = static_cast<uint8_t>(byte);  // the third record's frame
        std::vector<Bytes> expected = slice(frames, 1);
        expected[1][0] = static_cast<uint8_t>(byte | 0xD0);
        expected.resize(static_cast<std::size_t>(frames_decoded));
        EXPECT_EQ(decode(data), reference_decoded(expected)) << std::hex << byte;
    }
    // Plain frames alike: a cleared magic is restored, bit 0x20 ends the decoding.
    std::vector<Bytes> plain = frames;
    plain.push_back(frames[0]);
    plain.push_back(frames[1]);
    plain[4][0] = 0x0A;
    plain[5][0] = 0x2A;
    std::vector<Bytes> expected = {plain[4]};
    expected[0][0] = 0xDA;
    EXPECT_EQ(decode(as_plain(plain)), reference_decoded(expected));
}

TEST(UsrGsmDecode, PartialLastUnitGivesNothing) {
    const std::vector<Bytes> frames = test_frames(6);
    const Bytes records = as_records(slice(frames, 2));  // 4 records
    const Samples whole = decode(records);
    EXPECT_EQ(whole.size(), 480u);
    for (std::size_t extra : {1, 20, 37}) {
        const Bytes next = as_records({frames[0]});
        EXPECT_EQ(decode(concat(records, Bytes(next.begin(),
                                               next.begin() + static_cast<std::ptrdiff_t>(extra)))),
                  whole)
            << extra;
    }
    const Bytes plain = as_plain(frames);
    EXPECT_EQ(decode(concat(plain, Bytes(frames[0].begin(), frames[0].begin() + 20))),
              decode(plain));
    // Data that ends inside the search: within the first unit, while refilling after the trail,
    // and before the end of the first record.
    const Bytes two = as_records(slice(frames, 4));
    for (std::size_t length : {0, 20, 32, 33, 40, 70, 75}) {
        EXPECT_TRUE(
            decode(Bytes(two.begin(), two.begin() + static_cast<std::ptrdiff_t>(length))).empty())
            << length;
    }
}

}  // namespace
