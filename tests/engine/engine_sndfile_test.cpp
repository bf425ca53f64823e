// The containers read and written through libsndfile, driven through the engine's C API on
// memory ends: every container round trips, WAV forms the library refuses are read, widths follow
// the source and the "bits" option, Opus and MP3 take their options and rates, inputs and outputs
// that cannot seek work, and M4A/AAC, video and mislabelled files are refused in words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "modemvoice_engine.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Settings = std::vector<std::pair<std::string, std::string>>;

struct Decoded {
    int32_t code = 0;
    std::string message, notes;
    int32_t rate = 0, channels = 0;
    std::vector<double> frames;
};

mve_options* options_of(const Settings& settings) {
    mve_options* o = mve_options_new();
    for (const auto& [k, v] : settings) {
        mve_status st{};
        EXPECT_EQ(mve_options_set(o, k.c_str(), v.c_str(), &st), MVE_OK) << k << ": " << st.message;
    }
    return o;
}

// Frames written through mve_writer to a buffer end named `name`; the bytes, or empty with the
// status filled in.
Bytes write_frames(const std::string& name, int32_t rate, int32_t channels,
                   const std::vector<double>& frames, const Settings& settings, mve_status& st) {
    mve_options* o = options_of(settings);
    mve_end* end = mve_end_buffer();
    mve_end_set_name(end, name.c_str());
    Bytes out;
    st = {};
    if (mve_writer* w = mve_writer_open(end, rate, channels, o, &st)) {
        const std::string notes = st.notes;
        const int64_t count = static_cast<int64_t>(frames.size()) / channels;
        const bool wrote = mve_writer_write(w, frames.data(), count, &st) == MVE_OK;
        if (mve_writer_close(w, &st) == MVE_OK && wrote) {
            size_t size = 0;
            const auto* data = static_cast<const unsigned char*>(mve_end_data(end, &size));
            out.assign(data, data + size);
        }
        std::snprintf(st.notes, sizeof st.notes, "%s", notes.c_str());
    }
    mve_end_free(end);
    mve_options_free(o);
    return out;
}

Decoded read_end(mve_end* end, const Settings& settings) {
    Decoded d;
    mve_options* o = options_of(settings);
    mve_status st{};
    if (mve_reader* r = mve_reader_open(end, o, &st)) {
        d.rate = mve_reader_rate(r);
        d.channels = mve_reader_channels(r);
        std::vector<double> block(static_cast<std::size_t>(1000 * d.channels));
        int64_t n;
        while ((n = mve_reader_read(r, block.data(), 1000, &st)) > 0)
            d.frames.insert(d.frames.end(), block.begin(), block.begin() + n * d.channels);
        if (n < 0) d.frames.clear();
        mve_reader_close(r);
    }
    d.code = st.code;
    d.message = st.message;
    d.notes = st.notes;
    mve_options_free(o);
    return d;
}

// Bytes read back with no name, so that the content alone tells the format.
Decoded read_bytes(const Bytes& bytes, const Settings& settings = {}, const char* name = nullptr) {
    mve_end* end = mve_end_memory(bytes.data(), bytes.size());
    if (name) mve_end_set_name(end, name);
    Decoded d = read_end(end, settings);
    mve_end_free(end);
    return d;
}

// One second of stereo at 8 kHz: 440 Hz left, 1 kHz right, on the 16-bit grid.
std::vector<double> test_frames(int32_t rate = 8000, int32_t channels = 2, double seconds = 1.0) {
    std::vector<double> v;
    const int frames = static_cast<int>(rate * seconds);
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            const double x = 0.5 * std::sin(2 * M_PI * (c % 2 ? 1000.0 : 440.0) * f / rate);
            v.push_back(std::round(x * 32768.0) / 32768.0);
        }
    return v;
}

// Signal to noise in dB of `got` against `want` over their common length.
double snr_db(const std::vector<double>& want, const std::vector<double>& got) {
    double signal = 0, noise = 0;
    const std::size_t n = std::min(want.size(), got.size());
    for (std::size_t i = 0; i < n; ++i) {
        signal += want[i] * want[i];
        noise += (want[i] - got[i]) * (want[i] - got[i]);
    }
    return 10 * std::log10(signal / std::max(noise, 1e-30));
}

uint16_t le16(const Bytes& b, std::size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

struct Container {
    const char* name;
    bool lossless;
};

class RoundTrip : public testing::TestWithParam<Container> {};

// Written by name, read back by content: the same frames (lossless) or a close copy, at the same
// rate and channel count.
TEST_P(RoundTrip, ContentTellsTheFormatAndTheFramesComeBack) {
    const auto [name, lossless] = GetParam();
    const auto frames = test_frames();
    mve_status st{};
    const Bytes bytes = write_frames(std::string("x.") + name, 8000, 2, frames, {}, st);
    ASSERT_FALSE(bytes.empty()) << name << ": " << st.message;
    const Decoded d = read_bytes(bytes);
    ASSERT_EQ(d.code, MVE_OK) << name << ": " << d.message;
    EXPECT_EQ(d.rate, 8000);
    EXPECT_EQ(d.channels, 2);
    if (lossless) {
        EXPECT_EQ(d.frames, frames) << name;
    } else {
        // Lossy codings keep the length (their encoder delay is taken off) and the waveform.
        EXPECT_NEAR(static_cast<double>(d.frames.size()), frames.size(), 2 * 1152.0) << name;
        EXPECT_GT(snr_db(frames, d.frames), 10.0) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Containers, RoundTrip,
                         testing::Values(Container{"flac", true}, Container{"aiff", true},
                                         Container{"caf", true}, Container{"au", true},
                                         Container{"w64", true}, Container{"rf64", true},
                                         Container{"ogg", false}, Container{"opus", false},
                                         Container{"mp3", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A WAV header of any form, by hand: PCM or float, plain or extensible.
Bytes wav_file(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, const Bytes& samples,
               bool extensible) {
    Bytes h;
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) h.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    auto text = [&](const char* s) {
        for (int i = 0; i < 4; ++i) h.push_back(static_cast<unsigned char>(s[i]));
    };
    const uint32_t fmt_size = extensible ? 40 : 16;
    text("RIFF");
    put(static_cast<uint32_t>(4 + 8 + fmt_size + 8 + samples.size()), 4);
    text("WAVE");
    text("fmt ");
    put(fmt_size, 4);
    put(extensible ? 0xFFFE : tag, 2);
    put(channels, 2);
    put(rate, 4);
    put(rate * channels * bits / 8, 4);
    put(channels * bits / 8, 2);
    put(bits, 2);
    if (extensible) {
        put(22, 2);
        put(bits, 2);                      // valid bits
        put(channels == 6 ? 0x3F : 0, 4);  // speaker layout
        put(tag, 4);                       // the sub-format GUID: the tag, then
        for (uint8_t b : {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71})
            h.push_back(b);
    }
    text("data");
    put(static_cast<uint32_t>(samples.size()), 4);
    h.insert(h.end(), samples.begin(), samples.end());
    return h;
}

// `values` (full scale +-1) in the file's sample coding.
Bytes coded(const std::vector<double>& values, uint16_t tag, uint16_t bits) {
    Bytes b;
    for (double v : values) {
        if (tag == 3 && bits == 32) {
            float f = static_cast<float>(v);
            unsigned char raw[4];
            std::memcpy(raw, &f, 4);
            b.insert(b.end(), raw, raw + 4);
        } else if (tag == 3) {
            unsigned char raw[8];
            std::memcpy(raw, &v, 8);
            b.insert(b.end(), raw, raw + 8);
        } else {
            const auto s = static_cast<int64_t>(std::llround(v * std::ldexp(1.0, bits - 1)));
            for (int i = 0; i < bits / 8; ++i)
                b.push_back(static_cast<unsigned char>(s >> (8 * i)));
        }
    }
    return b;
}

struct WavForm {
    const char* what;
    uint16_t tag, channels, bits;
    bool extensible;
};

class WavForms : public testing::TestWithParam<WavForm> {};

// The WAV forms recorders and editors write: every width, float, extensible, many channels.
TEST_P(WavForms, AreReadWithTheirSamples) {
    const auto [what, tag, channels, bits, extensible] = GetParam();
    const auto frames = test_frames(8000, channels, 0.25);
    const Bytes file = wav_file(tag, channels, 8000, bits, coded(frames, tag, bits), extensible);
    const Decoded d = read_bytes(file, {}, "x.wav");
    ASSERT_EQ(d.code, MVE_OK) << what << ": " << d.message;
    EXPECT_EQ(d.channels, channels) << what;
    ASSERT_EQ(d.frames.size(), frames.size()) << what;
    for (std::size_t i = 0; i < frames.size(); ++i)
        ASSERT_NEAR(d.frames[i], frames[i], 1e-7) << what << " at " << i;
}

INSTANTIATE_TEST_SUITE_P(Forms, WavForms,
                         testing::Values(WavForm{"24-bit", 1, 2, 24, false},
                                         WavForm{"32-bit", 1, 2, 32, false},
                                         WavForm{"float", 3, 2, 32, false},
                                         WavForm{"double", 3, 1, 64, false},
                                         WavForm{"extensible 16-bit stereo", 1, 2, 16, true},
                                         WavForm{"extensible 24-bit", 1, 2, 24, true},
                                         WavForm{"extensible float", 3, 2, 32, true},
                                         WavForm{"6 channels 16-bit", 1, 6, 16, false},
                                         WavForm{"extensible 6 channels 24-bit", 1, 6, 24, true}));

// The codec as info names it.
std::string codec_of(const Bytes& bytes) {
    mve_end* in = mve_end_memory(bytes.data(), bytes.size());
    mve_end_set_name(in, "x.wav");
    mve_status st{};
    std::string codec;
    if (mve_info* info = mve_info_read(in, nullptr, &st)) {
        for (int32_t i = 0; i < mve_info_count(info); ++i)
            if (std::strcmp(mve_info_fact(info, i)->key, "codec") == 0)
                codec = mve_info_fact(info, i)->json;
        mve_info_free(info);
    } else {
        codec = st.message;
    }
    mve_end_free(in);
    return codec;
}

// The plain forms are the library's row's, the extensible ones libsndfile's: one coding has one
// name whichever row describes it.
TEST(Codecs, HaveOneNameOnEveryPath) {
    const Bytes zeros(800, 0), silence8(800, 0x80), silence_law(800, 0xFF);
    const struct {
        uint16_t tag, bits;
        const Bytes& samples;
        const char* codec;
    } cases[] = {{1, 16, zeros, "\"16-bit PCM\""},
                 {1, 8, silence8, "\"8-bit unsigned PCM\""},
                 {7, 8, silence_law, "\"mu-law\""},
                 {6, 8, silence_law, "\"A-law\""}};
    for (const auto& c : cases) {
        EXPECT_EQ(codec_of(wav_file(c.tag, 1, 8000, c.bits, c.samples, false)), c.codec);
        EXPECT_EQ(codec_of(wav_file(c.tag, 1, 8000, c.bits, c.samples, true)), c.codec);
    }
}

// What a WAV or FLAC output's width is: 16 bits, the source's where wider and held, or "bits".
TEST(Widths, FollowTheSourceAndTheOption) {
    const auto frames = test_frames(8000, 1, 0.1);
    const Bytes wav24 = wav_file(1, 1, 8000, 24, coded(frames, 1, 24), false);
    struct Case {
        const char* to;
        Settings settings;
        uint32_t bits;  // as read back from the header (WAV) or info (FLAC)
    };
    const Case cases[] = {
        {"flac", {}, 24}, {"flac", {{"bits", "16"}}, 16},
        {"wav", {}, 24},  {"wav", {{"bits", "16"}}, 16},
        {"aiff", {}, 24},
    };
    for (const Case& c : cases) {
        mve_options* o = options_of(c.settings);
        mve_options_set(o, "to", c.to, nullptr);
        mve_end* in = mve_end_memory(wav24.data(), wav24.size());
        mve_end_set_name(in, "in.wav");
        mve_end* out = mve_end_buffer();
        mve_status st{};
        ASSERT_EQ(mve_convert(in, out, o, nullptr, nullptr, &st), MVE_OK) << c.to << st.message;
        size_t size = 0;
        const auto* data = static_cast<const unsigned char*>(mve_end_data(out, &size));
        mve_end* back = mve_end_memory(data, size);
        mve_info* info = mve_info_read(back, nullptr, &st);
        ASSERT_TRUE(info) << st.message;
        std::string bits;
        for (int32_t i = 0; i < mve_info_count(info); ++i)
            if (std::strcmp(mve_info_fact(info, i)->key, "bits") == 0)
                bits = mve_info_fact(info, i)->json;
        EXPECT_EQ(bits, std::to_string(c.bits)) << c.to;
        mve_info_free(info);
        mve_end_free(back);
        mve_end_free(out);
        mve_end_free(in);
        mve_options_free(o);
    }
    // A 16-bit source stays 16-bit; beyond two channels WAV is written in its extensible form.
    mve_status st{};
    const Bytes six =
        write_frames("x.wav", 8000, 6, test_frames(8000, 6, 0.1), {{"bits", "24"}}, st);
    ASSERT_FALSE(six.empty()) << st.message;
    EXPECT_EQ(le16(six, 20), 0xFFFE);
    EXPECT_EQ(le16(six, 22), 6);
    const Bytes flac16 = write_frames("x.flac", 8000, 1, frames, {}, st);
    const Bytes flac32 = write_frames("x.flac", 8000, 1, frames, {{"bits", "32"}}, st);
    EXPECT_TRUE(flac32.empty());
    EXPECT_EQ(st.code, MVE_ERR_USAGE);
    EXPECT_STREQ(st.message, "FLAC holds 8, 16 or 24 bits, not 32");
    EXPECT_EQ(read_bytes(flac16).frames, frames);
}

// Peak level in dBFS.
double peak_db(const std::vector<double>& v) {
    double peak = 0;
    for (double x : v) peak = std::max(peak, std::fabs(x));
    return 20 * std::log10(peak);
}

// A -6 dBFS tone keeps its level through 32-bit WAV written and read, and on to other formats.
TEST(Levels, WideWavKeepsTheLevelBothWays) {
    std::vector<double> frames;
    for (int f = 0; f < 22050; ++f)
        for (int c = 0; c < 2; ++c)
            frames.push_back(std::pow(10.0, -6 / 20.0) * std::sin(2 * M_PI * 440.0 * f / 44100));
    mve_status st{};
    const Bytes wav32 = write_frames("x.wav", 44100, 2, frames, {{"bits", "32"}}, st);
    ASSERT_FALSE(wav32.empty()) << st.message;
    // Standard 32-bit PCM in the file: full scale is 2^31.
    std::size_t at = 12;
    while (std::memcmp(&wav32[at], "data", 4) != 0)
        at += 8 + (wav32[at + 4] | wav32[at + 5] << 8 | wav32[at + 6] << 16);
    std::vector<double> stored;
    for (at += 8; at + 4 <= wav32.size(); at += 4) {
        const uint32_t v =
            static_cast<uint32_t>(wav32[at] | wav32[at + 1] << 8 | wav32[at + 2] << 16) |
            static_cast<uint32_t>(wav32[at + 3]) << 24;
        stored.push_back(static_cast<int32_t>(v) / 2147483648.0);
    }
    EXPECT_NEAR(peak_db(stored), -6.0, 0.1);
    EXPECT_NEAR(peak_db(read_bytes(wav32, {}, "x.wav").frames), -6.0, 0.1);

    const std::pair<const char*, Settings> targets[] = {
        {"wav", {{"bits", "32"}}}, {"wav", {}}, {"flac", {}}, {"aiff", {}}};
    for (const auto& [to, settings] : targets) {
        mve_options* o = options_of(settings);
        mve_options_set(o, "to", to, nullptr);
        mve_end* in = mve_end_memory(wav32.data(), wav32.size());
        mve_end_set_name(in, "in.wav");
        mve_end* out = mve_end_buffer();
        ASSERT_EQ(mve_convert(in, out, o, nullptr, nullptr, &st), MVE_OK) << to << st.message;
        size_t size = 0;
        const auto* data = static_cast<const unsigned char*>(mve_end_data(out, &size));
        const Decoded back = read_bytes(Bytes(data, data + size));
        ASSERT_EQ(back.code, MVE_OK) << to << back.message;
        EXPECT_NEAR(peak_db(back.frames), -6.0, 0.1) << to;
        mve_end_free(out);
        mve_end_free(in);
        mve_options_free(o);
    }
}

// Opus takes a few rates only: other audio is resampled to the next one up, and says so.
TEST(Opus, OtherRatesAreResampledAndTheBitRateIsTaken) {
    mve_status st{};
    const auto frames = test_frames(9600, 1, 2.0);
    const Bytes opus = write_frames("x.opus", 9600, 1, frames, {}, st);
    ASSERT_FALSE(opus.empty()) << st.message;
    EXPECT_STREQ(st.notes, "resampled 9600 Hz to 12000 Hz, which Opus takes\n");
    const Decoded d = read_bytes(opus);
    EXPECT_EQ(d.rate, 12000);
    EXPECT_NEAR(static_cast<double>(d.frames.size()), 2.0 * 12000, 1000.0);
    // The voice default sits between a low and a high bit rate asked for.
    const auto music = test_frames(48000, 1, 2.0);
    const Bytes low = write_frames("x.opus", 48000, 1, music, {{"opus-bitrate", "8000"}}, st);
    const Bytes voice = write_frames("x.opus", 48000, 1, music, {}, st);
    const Bytes high = write_frames("x.opus", 48000, 1, music, {{"opus-bitrate", "96000"}}, st);
    EXPECT_LT(low.size() * 2, voice.size());
    EXPECT_LT(voice.size() * 2, high.size());
    // Beyond what the encoder takes per channel the bit rate is refused, not changed.
    const Bytes beyond = write_frames("x.opus", 48000, 1, music, {{"opus-bitrate", "300000"}}, st);
    EXPECT_TRUE(beyond.empty());
    EXPECT_EQ(st.code, MVE_ERR_USAGE);
    EXPECT_STREQ(st.message, "an Opus output of 1 channel takes 6000 to 256000 bit/s, not 300000");
}

TEST(Mp3, QualityChangesTheSizeAndChannelsAreLimited) {
    mve_status st{};
    const auto frames = test_frames(44100, 2, 2.0);
    const Bytes best = write_frames("x.mp3", 44100, 2, frames, {{"mp3-quality", "0"}}, st);
    const Bytes smallest = write_frames("x.mp3", 44100, 2, frames, {{"mp3-quality", "9"}}, st);
    ASSERT_FALSE(best.empty() || smallest.empty()) << st.message;
    EXPECT_GT(best.size(), smallest.size() * 3 / 2);
    // 9600 Hz is no MPEG rate: written at 11025 Hz.
    const Bytes zyxel = write_frames("x.mp3", 9600, 1, test_frames(9600, 1), {}, st);
    EXPECT_EQ(read_bytes(zyxel).rate, 11025);
    const Bytes six = write_frames("x.mp3", 8000, 6, test_frames(8000, 6), {}, st);
    EXPECT_TRUE(six.empty());
    EXPECT_EQ(st.code, MVE_ERR_UNSUPPORTED);
    EXPECT_STREQ(st.message, "MP3 holds at most 2 channels, not 6: give --mono to mix it down");
}

// Caller I/O without seek: the input and the output go through temporary copies.
struct Pipe {
    Bytes data;
    std::size_t at = 0;
};
int64_t pipe_read(void* user, void* buffer, int64_t bytes) {
    auto* p = static_cast<Pipe*>(user);
    const auto n = std::min<int64_t>(bytes, static_cast<int64_t>(p->data.size() - p->at));
    std::memcpy(buffer, p->data.data() + p->at, static_cast<std::size_t>(n));
    p->at += static_cast<std::size_t>(n);
    return n;
}
int64_t pipe_write(void* user, const void* buffer, int64_t bytes) {
    auto* p = static_cast<Pipe*>(user);
    const auto* b = static_cast<const unsigned char*>(buffer);
    p->data.insert(p->data.end(), b, b + bytes);
    return bytes;
}

TEST(Pipes, InputsAndOutputsThatCannotSeek) {
    mve_status st{};
    const auto frames = test_frames();
    Pipe in{write_frames("x.flac", 8000, 2, frames, {}, st)};
    Pipe out;
    mve_io in_io{pipe_read, nullptr, nullptr, nullptr, &in};
    mve_io out_io{nullptr, pipe_write, nullptr, nullptr, &out};
    mve_end* source = mve_end_io(&in_io);
    mve_end* sink = mve_end_io(&out_io);
    mve_end_set_name(sink, "out.aiff");
    ASSERT_EQ(mve_convert(source, sink, nullptr, nullptr, nullptr, &st), MVE_OK) << st.message;
    mve_end_free(source);
    mve_end_free(sink);
    // The header written last (its lengths) is in place: the frames read back whole.
    EXPECT_EQ(read_bytes(out.data).frames, frames);
}

// What is not read is refused in words that say what to do.
TEST(Refusals, NameWhatWasFoundAndWhatToDo) {
    auto message_for = [](Bytes bytes, const char* name) {
        mve_end* end = mve_end_memory(bytes.data(), bytes.size());
        if (name) mve_end_set_name(end, name);
        mve_status st{};
        mve_reader* r = mve_reader_open(end, nullptr, &st);
        EXPECT_EQ(r, nullptr);
        if (r) mve_reader_close(r);
        mve_end_free(end);
        return std::string(st.message);
    };
    auto iso = [](const char* brand) {
        const std::string head = std::string(
                                     "\0\0\0\x20"
                                     "ftyp",
                                     8) +
                                 brand;
        Bytes b(head.begin(), head.end());
        b.resize(64, 0);
        return b;
    };
    const std::string m4a = "M4A/AAC audio is not read: convert it to WAV or FLAC first";
    EXPECT_EQ(message_for(iso("M4A "), nullptr), m4a);
    EXPECT_EQ(message_for(iso("M4A "), "message.wav"), m4a);
    EXPECT_EQ(message_for({0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC, 0, 0, 0}, nullptr), m4a);
    EXPECT_EQ(message_for(iso("isom"), "clip.mp4"),
              "a video file (MP4/QuickTime) is not read: save its sound as WAV or FLAC first");
    EXPECT_EQ(message_for({0x1A, 0x45, 0xDF, 0xA3, 0, 0, 0, 0}, nullptr),
              "a video file (Matroska/WebM) is not read: save its sound as WAV or FLAC first");
    // Only the name says it: a damaged or empty M4A.
    EXPECT_EQ(message_for(Bytes(16, 0), "greeting.m4a"), m4a);
}

// A file is read as the container it is asked to be, and only as that: an AU file given as
// FLAC is not read (libsndfile would read it by its own detection).
TEST(Refusals, ContainerAskedForIsTheOneRead) {
    mve_status st{};
    const Bytes au = write_frames("x.au", 8000, 1, test_frames(8000, 1, 0.1), {}, st);
    ASSERT_FALSE(au.empty());
    const Decoded as_flac = read_bytes(au, {{"from", "flac"}});
    EXPECT_EQ(as_flac.code, MVE_ERR_FORMAT);
    EXPECT_EQ(as_flac.message, "not a FLAC file");
    // A truncated FLAC fails rather than ending early as if whole.
    const Bytes flac = write_frames("x.flac", 8000, 2, test_frames(), {}, st);
    const Bytes cut(flac.begin(), flac.begin() + static_cast<std::ptrdiff_t>(flac.size() / 2));
    const Decoded d = read_bytes(cut);
    EXPECT_EQ(d.code, MVE_ERR_READ);
    EXPECT_EQ(d.message.rfind("a damaged FLAC file", 0), 0u) << d.message;
}

// What converting, describing and reading `bytes` named `name` make of it: the codes and
// messages, and the format info reports.
struct ThreeWays {
    int32_t convert, info, read;
    std::string convert_message, info_message, read_message, format;
};

ThreeWays three_ways(const Bytes& bytes, const char* name) {
    ThreeWays w{};
    mve_options* o = options_of({{"to", "flac"}});
    mve_end* in = mve_end_memory(bytes.data(), bytes.size());
    mve_end_set_name(in, name);
    mve_end* out = mve_end_buffer();
    mve_status st{};
    w.convert = mve_convert(in, out, o, nullptr, nullptr, &st);
    w.convert_message = st.message;
    mve_end_free(out);
    mve_end_free(in);
    in = mve_end_memory(bytes.data(), bytes.size());
    mve_end_set_name(in, name);
    st = {};
    if (mve_info* info = mve_info_read(in, nullptr, &st)) {
        for (int32_t i = 0; i < mve_info_count(info); ++i)
            if (std::strcmp(mve_info_fact(info, i)->key, "format") == 0)
                w.format = mve_info_fact(info, i)->json;
        mve_info_free(info);
    }
    w.info = st.code;
    w.info_message = st.message;
    mve_end_free(in);
    const Decoded d = read_bytes(bytes, {}, name);
    w.read = d.code;
    w.read_message = d.message;
    mve_options_free(o);
    return w;
}

// Large WAVs come as RF64 or Wave64 under a .wav name (and the other way round): within that
// family the content tells the container, and converting, describing and reading all take it.
// A real disagreement is refused the same way by all three.
TEST(Refusals, NameAndContentOfOneFamilyAgree) {
    mve_status st{};
    const auto frames = test_frames(8000, 2, 0.1);
    const struct {
        const char* written;
        const char* named;
        const char* format;  // as info reports it
    } kin[] = {{"x.rf64", "big.wav", "\"rf64\""},
               {"x.w64", "big.wav", "\"w64\""},
               {"x.wav", "big.rf64", "\"wav\""}};
    for (const auto& k : kin) {
        const Bytes bytes = write_frames(k.written, 8000, 2, frames, {}, st);
        ASSERT_FALSE(bytes.empty()) << k.written << st.message;
        const ThreeWays w = three_ways(bytes, k.named);
        EXPECT_EQ(w.convert, MVE_OK) << k.written << ": " << w.convert_message;
        EXPECT_EQ(w.info, MVE_OK) << k.written << ": " << w.info_message;
        EXPECT_EQ(w.format, k.format);
        EXPECT_EQ(w.read, MVE_OK) << k.written << ": " << w.read_message;
        EXPECT_EQ(read_bytes(bytes, {}, k.named).frames, frames) << k.written;
    }
    const Bytes aiff = write_frames("x.aiff", 8000, 2, frames, {}, st);
    const ThreeWays w = three_ways(aiff, "big.wav");
    const std::string said = "its name says WAV but it holds AIFF (give --from to choose)";
    for (const auto& [code, message] :
         {std::pair{w.convert, w.convert_message}, std::pair{w.info, w.info_message},
          std::pair{w.read, w.read_message}}) {
        EXPECT_EQ(code, MVE_ERR_FORMAT);
        EXPECT_EQ(message, said);
    }
}

}  // namespace
