// Quality best for US Robotics GSM: the searching frame coder's records, what the library's
// decoder plays of them, and the build without the coder saying that it coded as standard.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/formats/gsm_search.h"
#include "engine_support.h"
#include "modemvoice_engine.h"

namespace {

// Voiced speech-like sound at 8000 Hz: a glottal pulse train with a gliding pitch through three
// formant resonators whose frequencies move, in syllables of rising and falling loudness.
std::vector<int16_t> speech(int samples) {
    std::vector<int16_t> out(static_cast<std::size_t>(samples));
    const double pi = 3.14159265358979323846, rate = 8000;
    double phase = 0, y[3][2] = {};
    for (int n = 0; n < samples; ++n) {
        const double t = n / rate;
        const double pitch = 120 + 40 * std::sin(2 * pi * 0.7 * t);
        phase += pitch / rate;
        double x = 0;
        if (phase >= 1) {
            phase -= 1;
            x = 1;
        }
        const double formants[3] = {500 + 250 * std::sin(2 * pi * 1.3 * t),
                                    1500 + 400 * std::sin(2 * pi * 0.9 * t + 1), 2500};
        for (int f = 0; f < 3; ++f) {
            const double r = 0.97, w = 2 * pi * formants[f] / rate;
            const double v = x + 2 * r * std::cos(w) * y[f][0] - r * r * y[f][1];
            y[f][1] = y[f][0];
            y[f][0] = v;
            x = v * (1 - r);
        }
        const double loud = 0.5 - 0.5 * std::cos(2 * pi * 2.5 * t);
        out[static_cast<std::size_t>(n)] = static_cast<int16_t>(std::lround(600000 * loud * x));
    }
    return out;
}

// A 16-bit mono WAV at 8000 Hz of `samples`.
Bytes wav_of(const std::vector<int16_t>& samples) {
    const auto data = static_cast<uint32_t>(samples.size() * 2);
    Bytes b;
    for (const Bytes& part :
         {bytes_of("RIFF"), le32(36 + data), bytes_of("WAVEfmt "), le32(16), le16(1), le16(1),
          le32(8000), le32(16000), le16(2), le16(16), bytes_of("data"), le32(data)})
        b.insert(b.end(), part.begin(), part.end());
    for (int16_t s : samples) {
        const Bytes v = le16(s);
        b.insert(b.end(), v.begin(), v.end());
    }
    return b;
}

// The samples of a 16-bit mono WAV's data chunk.
[[maybe_unused]] std::vector<int16_t> wav_samples(const Bytes& wav) {
    std::size_t at = 12;
    while (at + 8 <= wav.size()) {
        const uint32_t size = wav[at + 4] | wav[at + 5] << 8 | wav[at + 6] << 16 |
                              static_cast<uint32_t>(wav[at + 7]) << 24;
        if (std::memcmp(&wav[at], "data", 4) == 0) {
            std::vector<int16_t> out;
            for (std::size_t i = at + 8; i + 2 <= at + 8 + size && i + 2 <= wav.size(); i += 2)
                out.push_back(static_cast<int16_t>(wav[i] | wav[i + 1] << 8));
            return out;
        }
        at += 8 + size + (size & 1);
    }
    ADD_FAILURE() << "no data chunk";
    return {};
}

// A conversion that must succeed.
EngineRun convert(const Bytes& input, const char* in_name, const char* out_name,
                  const Options& options) {
    EngineRun run = engine_convert(input, in_name, out_name, options);
    EXPECT_EQ(run.code, MVE_OK) << run.status.message;
    return run;
}

Bytes usr(const Bytes& wav, const char* quality) {
    return convert(wav, "in.wav", "out.rmd", {{"modem", "usr"}, {"quality", quality}}).output;
}

// The squared error of what the library decodes of an RMD against the input, which it plays
// from the second record on.
[[maybe_unused]] double decoded_error(const Bytes& rmd, const std::vector<int16_t>& input) {
    const std::vector<int16_t> played = wav_samples(convert(rmd, "in.rmd", "out.wav", {}).output);
    EXPECT_EQ(played.size() + 160, (input.size() + 159) / 160 * 160);
    double sum = 0;
    for (std::size_t i = 0; i < played.size() && i + 160 < input.size(); ++i) {
        const double e = static_cast<double>(input[i + 160]) - played[i];
        sum += e * e;
    }
    return sum;
}

#ifdef MVE_GSM_SEARCH

TEST(GsmSearch, BestRecordsAreTheCodersAndPlayAsItPredicted) {
    // Not a whole number of frames: the last is completed with silence.
    const std::vector<int16_t> input = speech(8000 + 77);
    const Bytes wav = wav_of(input);
    const Bytes best = usr(wav, "best"), standard = usr(wav, "standard");

    // The header the library writes, then a record around each frame the coder makes, 160
    // samples at a time, whatever blocks the engine handed on.
    mvgsm_search* coder = mvgsm_search_create(1);
    ASSERT_NE(coder, nullptr);
    Bytes expected(standard.begin(), standard.begin() + 32);
    std::vector<int16_t> predicted;
    for (std::size_t at = 0; at < input.size(); at += 160) {
        short frame[160] = {}, played[160];
        for (std::size_t i = 0; i < 160 && at + i < input.size(); ++i) frame[i] = input[at + i];
        unsigned char bits[33];
        const bool plays = mvgsm_search_code(coder, frame, bits, played) == 1;
        EXPECT_EQ(plays, at > 0);
        if (plays) predicted.insert(predicted.end(), played, played + 160);
        // A record: its lead, the frame, its trail.
        expected.insert(expected.end(), {0xFE, 0xFE});
        expected.insert(expected.end(), bits, bits + 33);
        expected.insert(expected.end(), {0x00, 0xA5, 0xA5});
    }
    mvgsm_search_destroy(coder);
    ASSERT_EQ(best.size(), standard.size());
    EXPECT_EQ(best, expected);
    EXPECT_NE(best, standard);

    // The library's decoder plays exactly what the coder predicted.
    EXPECT_EQ(wav_samples(convert(best, "in.rmd", "out.wav", {}).output), predicted);

    // Closer to the input than libgsm's own frames (it measures 1.3 to 1.8 dB on speech).
    const double gain =
        10 * std::log10(decoded_error(standard, input) / decoded_error(best, input));
    EXPECT_GT(gain, 0.5);
}

TEST(GsmSearch, SameSamplesSameRecordsFromEveryInput) {
    // The 16-bit PVF of the same samples goes the samples' way, the WAV the frames' way.
    const Bytes wav = wav_of(speech(2000));
    const Bytes pvf = convert(wav, "in.wav", "out.pvf", {{"pvf-bits", "16"}}).output;
    EXPECT_EQ(convert(pvf, "in.pvf", "out.rmd", {{"modem", "usr"}, {"quality", "best"}}).output,
              usr(wav, "best"));
}

#else

TEST(GsmSearch, WithoutTheCoderBestCodesAsStandardAndSaysSo) {
    const Bytes wav = wav_of(speech(2000));
    const EngineRun best =
        convert(wav, "in.wav", "out.rmd", {{"modem", "usr"}, {"quality", "best"}});
    EXPECT_EQ(best.output, usr(wav, "standard"));
    EXPECT_NE(std::string(best.status.notes).find("as standard does"), std::string::npos)
        << best.status.notes;
}

#endif

TEST(GsmSearch, StandardAndGoodAreLibgsmsFrames) {
    const Bytes wav = wav_of(speech(2000));
    const Bytes standard = usr(wav, "standard");
    EXPECT_EQ(usr(wav, "good"), standard);
    const EngineRun plain = convert(wav, "in.wav", "out.rmd", {{"modem", "usr"}});
    EXPECT_EQ(plain.output, standard);
    EXPECT_EQ(std::string(plain.status.notes).find("as standard does"), std::string::npos);
}

}  // namespace
