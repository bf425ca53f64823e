// MP3 reading against libsndfile's own: on files lame writes with its Info header the engine
// gives libsndfile's frames exactly (the same count, encoder delay and padding taken off, and the
// same values); on a VBR file without the header, where libsndfile stops at its guess, the engine
// goes on to the last frame, libsndfile's frames being the first of its own.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "modemvoice_engine.h"

namespace {

namespace fs = std::filesystem;

struct Frames {
    int64_t reported = -1;  // what the reader says before reading
    int32_t rate = 0, channels = 0;
    std::vector<double> values;
};

// A 16-bit WAV of `seconds` of a tone on each channel (300 Hz, then 1 kHz), for lame.
void write_tone(const std::string& path, int rate, int channels, int seconds) {
    std::vector<unsigned char> bytes;
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    const uint32_t data = static_cast<uint32_t>(rate * seconds * channels * 2);
    bytes.insert(bytes.end(), {'R', 'I', 'F', 'F'});
    put(36 + data, 4);
    bytes.insert(bytes.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(16, 4);
    put(1, 2);
    put(static_cast<uint32_t>(channels), 2);
    put(static_cast<uint32_t>(rate), 4);
    put(static_cast<uint32_t>(rate * channels * 2), 4);
    put(static_cast<uint32_t>(channels * 2), 2);
    put(16, 2);
    bytes.insert(bytes.end(), {'d', 'a', 't', 'a'});
    put(data, 4);
    for (int f = 0; f < rate * seconds; ++f)
        for (int c = 0; c < channels; ++c) {
            const double x = 0.5 * std::sin(2 * M_PI * (c ? 1000.0 : 300.0) * f / rate);
            put(static_cast<uint16_t>(static_cast<int16_t>(std::lround(x * 32767))), 2);
        }
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(out);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
    ASSERT_EQ(std::fclose(out), 0);
}

Frames engine_frames(const std::string& path) {
    Frames got;
    mve_end* end = mve_end_path(path.c_str());
    mve_status st{};
    mve_reader* r = mve_reader_open(end, nullptr, &st);
    EXPECT_TRUE(r) << st.message;
    if (r) {
        got.reported = mve_reader_frames(r);
        got.rate = mve_reader_rate(r);
        got.channels = mve_reader_channels(r);
        std::vector<double> block(static_cast<std::size_t>(4000 * got.channels));
        int64_t n;
        while ((n = mve_reader_read(r, block.data(), 4000, &st)) > 0)
            got.values.insert(got.values.end(), block.begin(), block.begin() + n * got.channels);
        EXPECT_EQ(n, 0) << st.message;
        mve_reader_close(r);
    }
    mve_end_free(end);
    return got;
}

Frames libsndfile_frames(const std::string& path) {
    Frames got;
    SF_INFO info{};
    SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_TRUE(sf) << sf_strerror(nullptr);
    if (sf) {
        got.reported = info.frames;
        got.rate = info.samplerate;
        got.channels = info.channels;
        std::vector<double> block(static_cast<std::size_t>(4000 * info.channels));
        sf_count_t n;
        while ((n = sf_readf_double(sf, block.data(), 4000)) > 0)
            got.values.insert(got.values.end(), block.begin(), block.begin() + n * info.channels);
        sf_close(sf);
    }
    return got;
}

struct Case {
    const char* name;
    const char* lame;  // lame's settings
    int rate, channels;
    bool header;  // with lame's Info header (no -t)
    // libsndfile stops at less than half the stream (the fault this reading mends, checked so
    // that a change of lame or libsndfile that hid it is noticed).
    bool libsndfile_short = false;
};

class Mp3Reading : public testing::TestWithParam<Case> {};

TEST_P(Mp3Reading, TheWholeStreamAsLibsndfileDecodesIt) {
    const Case c = GetParam();
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const fs::path dir = fs::temp_directory_path() / ("modemvoice-mp3-" + std::to_string(stamp));
    fs::create_directories(dir);
    const std::string wav = (dir / "tone.wav").string(), mp3 = (dir / "tone.mp3").string();
    constexpr int SECONDS = 10;
    write_tone(wav, c.rate, c.channels, SECONDS);
    const std::string command = std::string("lame --quiet ") + c.lame + (c.header ? "" : " -t") +
                                " \"" + wav + "\" \"" + mp3 + "\"";
    if (std::system(command.c_str()) != 0 || !fs::exists(mp3)) {
        fs::remove_all(dir);
        GTEST_SKIP() << "no lame to make MP3 files with";
    }
    const Frames ours = engine_frames(mp3), theirs = libsndfile_frames(mp3);
    fs::remove_all(dir);
    ASSERT_EQ(ours.rate, theirs.rate);
    ASSERT_EQ(ours.channels, theirs.channels);
    ASSERT_EQ(ours.channels, c.channels);
    const auto channels = static_cast<std::size_t>(c.channels);
    const int64_t count = static_cast<int64_t>(ours.values.size() / channels);
    const int64_t source = int64_t{c.rate} * SECONDS;
    // The count said before reading is the count read.
    EXPECT_EQ(ours.reported, count);
    if (c.header) {
        // The LAME header's delay and padding are taken off: the source's length exactly.
        EXPECT_EQ(count, source);
        EXPECT_EQ(theirs.reported, count);
        EXPECT_TRUE(ours.values == theirs.values) << "the values differ from libsndfile's";
    } else {
        // Every frame of the stream, the encoder's delay and padding with them.
        EXPECT_GE(count, source);
        EXPECT_LT(count, source + 3 * 1152);
        ASSERT_LE(theirs.values.size(), ours.values.size());
        EXPECT_TRUE(std::equal(theirs.values.begin(), theirs.values.end(), ours.values.begin()))
            << "the frames libsndfile gives differ from the first of the engine's";
        if (c.libsndfile_short) {
            EXPECT_LT(theirs.values.size(), ours.values.size() / 2);
        }
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Lame, Mp3Reading, testing::Values(
    Case{"cbr_44100_stereo", "-b 128", 44100, 2, true},
    Case{"vbr_44100_mono", "-V 5", 44100, 1, true},
    Case{"vbr_8000_stereo", "-V 5", 8000, 2, true},  // MPEG-2.5
    Case{"cbr_44100_mono_bare", "-b 64", 44100, 1, false},
    Case{"vbr_44100_mono_bare", "-V 5", 44100, 1, false, true},
    Case{"vbr_8000_stereo_bare", "-V 5", 8000, 2, false}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
