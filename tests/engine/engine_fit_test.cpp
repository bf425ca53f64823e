// The fitting stage: levels and rejection through the resampler, channel mixing, normalizing in
// two passes, and the words it notes, on generated tones read in blocks of any size.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/fitting/fit.h"
#include "engine/fitting/resample.h"
#ifdef MODEMVOICE_BENCH_SAMPLERATE
#include "bench/src_resampler.h"
#endif

namespace {

// A sine per channel (channel c at `hz * (c + 1)` when `spread`), or given frames.
class ToneReader final : public mve::SampleReader {
public:
    ToneReader(int32_t rate, int32_t channels, int64_t frames, double hz, double amplitude,
               bool can_rewind = true)
        : rate_(rate), channels_(channels), frames_(frames), can_rewind_(can_rewind) {
        data_.resize(static_cast<std::size_t>(frames * channels));
        for (int64_t f = 0; f < frames; ++f)
            for (int32_t c = 0; c < channels; ++c)
                data_[static_cast<std::size_t>(f * channels + c)] =
                    amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(f) / rate);
    }
    ToneReader(int32_t rate, int32_t channels, std::vector<double> data)
        : rate_(rate),
          channels_(channels),
          frames_(static_cast<int64_t>(data.size()) / channels),
          can_rewind_(true),
          data_(std::move(data)) {}

    int32_t channels() const override { return channels_; }
    int32_t rate() const override { return rate_; }
    int64_t frames() const override { return frames_; }
    int64_t read(double* frames, int64_t count, mve::Status&) override {
        // Short reads now and then, as a real source gives them.
        const int64_t n = std::min({count, frames_ - at_, int64_t{1000}});
        std::copy_n(data_.begin() + at_ * channels_, n * channels_, frames);
        at_ += n;
        return n;
    }
    bool rewind(mve::Status& status) override {
        if (!can_rewind_) return status.fail(MVE_ERR_READ, "cannot go back");
        at_ = 0;
        return true;
    }

private:
    int32_t rate_, channels_;
    int64_t frames_, at_ = 0;
    bool can_rewind_;
    std::vector<double> data_;
};

std::vector<double> read_all(mve::SampleReader& r, int64_t block = 4096) {
    std::vector<double> out, buf(static_cast<std::size_t>(block * r.channels()));
    mve::Status status;
    for (;;) {
        const int64_t n = r.read(buf.data(), block, status);
        EXPECT_GE(n, 0) << status.message;
        if (n <= 0) break;
        out.insert(out.end(), buf.begin(), buf.begin() + n * r.channels());
    }
    return out;
}

// RMS of the middle half relative to a full-scale sine, in dB.
double middle_level_db(const std::vector<double>& v) {
    const std::size_t a = v.size() / 4, b = v.size() * 3 / 4;
    double sum = 0;
    for (std::size_t i = a; i < b; ++i) sum += v[i] * v[i];
    return 10.0 * std::log10(2.0 * sum / static_cast<double>(b - a));
}

double peak_of(const std::vector<double>& v) {
    double p = 0;
    for (double x : v) p = std::max(p, std::fabs(x));
    return p;
}

std::unique_ptr<mve::SampleReader> fit(std::unique_ptr<mve::SampleReader> source, int32_t rate,
                                       int32_t channels, bool normalize, mve::Status& status,
                                       const std::string& purpose = "usr") {
    return mve::fit_reader_for(std::move(source), rate, channels, normalize, purpose, status);
}

struct RateCase {
    int32_t from, to;
};

class ToneLevel : public testing::TestWithParam<RateCase> {};

// A 1 kHz tone keeps its level within 0.1 dB through every change of rate the modems and
// players ask for.
TEST_P(ToneLevel, OneKilohertzWithinATenthOfADecibel) {
    const auto [from, to] = GetParam();
    mve::Status status;
    auto r =
        fit(std::make_unique<ToneReader>(from, 2, from * 3, 1000.0, 0.5), to, 1, false, status);
    ASSERT_TRUE(r) << status.message;
    EXPECT_EQ(r->rate(), to);
    EXPECT_EQ(r->channels(), 1);
    const auto out = read_all(*r);
    EXPECT_NEAR(middle_level_db(out), 20.0 * std::log10(0.5), 0.1);
    // The length follows the ratio (the converter's delay is flushed, not lost).
    EXPECT_NEAR(static_cast<double>(out.size()), 3.0 * to, 2.0);
}

INSTANTIATE_TEST_SUITE_P(Rates, ToneLevel,
                         testing::Values(RateCase{44100, 8000}, RateCase{48000, 9600},
                                         RateCase{8000, 11025}, RateCase{22050, 7200},
                                         RateCase{9600, 8000}));

// A 5 kHz tone lies above an 8 kHz output's band: it comes out at least 90 dB down instead of
// folding back to 3 kHz.
TEST(Fit, FiveKilohertzIsRejectedNinetyDecibels) {
    mve::Status status;
    auto r =
        fit(std::make_unique<ToneReader>(44100, 1, 44100 * 3, 5000.0, 0.5), 8000, 1, false, status);
    ASSERT_TRUE(r);
    const auto out = read_all(*r);
    EXPECT_LE(middle_level_db(out) - 20.0 * std::log10(0.5), -90.0);
}

TEST(Fit, MixesChannelsByAveraging) {
    mve::Status status;
    // Six channels holding 0.1 .. 0.6: mono is their mean, stereo the mean of every other one.
    std::vector<double> six;
    for (int f = 0; f < 5000; ++f)
        for (int c = 0; c < 6; ++c) six.push_back(0.1 * (c + 1));
    auto mono = fit(std::make_unique<ToneReader>(8000, 6, six), 8000, 1, false, status);
    for (double v : read_all(*mono)) ASSERT_NEAR(v, 0.35, 1e-12);
    auto stereo = fit(std::make_unique<ToneReader>(8000, 6, six), 8000, 2, false, status);
    const auto s = read_all(*stereo);
    ASSERT_EQ(s.size(), 10000u);
    EXPECT_NEAR(s[0], 0.3, 1e-12);
    EXPECT_NEAR(s[1], 0.4, 1e-12);
    // Mono is copied to each channel.
    auto up = fit(std::make_unique<ToneReader>(8000, 1, std::vector<double>(100, 0.25)), 8000, 2,
                  false, status);
    const auto u = read_all(*up);
    ASSERT_EQ(u.size(), 200u);
    for (double v : u) ASSERT_EQ(v, 0.25);
    EXPECT_EQ(status.notes,
              "mixed 8000 Hz 6 channels down to mono for usr\n"
              "mixed 8000 Hz 6 channels down to stereo for usr\n"
              "mixed 8000 Hz mono up to stereo for usr\n");
}

// Every layout's mix, frame by frame over more than one block, against the rule: output
// channel c is the mean of source channels c, c + out, c + 2 out, ... summed in that order; a
// source with fewer channels repeats them (c % in).
TEST(Fit, EveryLayoutMixesByTheRule) {
    const std::pair<int32_t, int32_t> layouts[] = {{2, 1}, {3, 1}, {6, 1}, {5, 2}, {7, 3},
                                                   {6, 4}, {1, 3}, {2, 3}, {3, 5}};
    for (const auto& [in, out] : layouts) {
        SCOPED_TRACE(std::to_string(in) + " to " + std::to_string(out));
        const int frames = 9000;
        std::vector<double> source;
        for (int f = 0; f < frames; ++f)
            for (int c = 0; c < in; ++c) source.push_back(std::sin(0.001 * f * (c + 1)) / (c + 2));
        mve::Status status;
        auto r = fit(std::make_unique<ToneReader>(8000, in, source), 8000, out, false, status);
        ASSERT_TRUE(r);
        const auto got = read_all(*r);
        ASSERT_EQ(got.size(), static_cast<std::size_t>(frames * out));
        for (int f = 0; f < frames; ++f) {
            for (int c = 0; c < out; ++c) {
                double expected = source[static_cast<std::size_t>(f * in + c % in)];
                if (out < in) {
                    double sum = 0.0;
                    int n = 0;
                    for (int s = c; s < in; s += out, ++n)
                        sum += source[static_cast<std::size_t>(f * in + s)];
                    expected = sum / n;
                }
                ASSERT_EQ(got[static_cast<std::size_t>(f * out + c)], expected)
                    << "frame " << f << ", channel " << c;
            }
        }
    }
}

TEST(Fit, SaysWhatItResampled) {
    mve::Status status;
    auto r = fit(std::make_unique<ToneReader>(44100, 2, 4410, 440.0, 0.5), 8000, 1, false, status);
    ASSERT_TRUE(r);
    EXPECT_EQ(status.notes, "resampled 44100 Hz stereo to 8000 Hz mono for usr\n");
    EXPECT_EQ(r->frames(), -1);  // a resampled length is not promised in advance
}

TEST(Fit, AudioThatFitsIsPassedOnUntouched) {
    mve::Status status;
    auto source = std::make_unique<ToneReader>(8000, 1, 800, 440.0, 0.5);
    const mve::SampleReader* raw = source.get();
    auto r = fit(std::move(source), 8000, 1, false, status);
    EXPECT_EQ(r.get(), raw);
    EXPECT_EQ(status.notes, "");
}

TEST(Fit, NormalizeMovesThePeakToMinusOneDecibel) {
    mve::Status status;
    // Resampled first: the peak is that of what comes out, not of the source.
    auto r = fit(std::make_unique<ToneReader>(44100, 2, 44100, 440.0, 0.5), 8000, 1, true, status);
    ASSERT_TRUE(r) << status.message;
    const auto out = read_all(*r);
    EXPECT_NEAR(peak_of(out), std::pow(10.0, -1.0 / 20.0), 1e-12);
    EXPECT_EQ(status.notes,
              "resampled 44100 Hz stereo to 8000 Hz mono; peak moved from -6.0 dBFS to -1.0 "
              "dBFS for usr\n");
    // A second pass gives the same frames again.
    mve::Status again;
    ASSERT_TRUE(r->rewind(again));
    EXPECT_EQ(read_all(*r, 777), out);
}

TEST(Fit, NormalizeLeavesSilenceAndRaisesModemPeaksBeyondFullScale) {
    mve::Status status;
    auto silent = fit(std::make_unique<ToneReader>(8000, 1, std::vector<double>(500, 0.0)), 8000, 1,
                      true, status, "");
    for (double v : read_all(*silent)) ASSERT_EQ(v, 0.0);
    EXPECT_EQ(status.notes, "silent, so not normalized\n");
    // Modem data may go beyond full scale; normalizing brings it down.
    mve::Status loud;
    auto r = fit(std::make_unique<ToneReader>(8000, 1, 8000, 440.0, 2.0), 8000, 1, true, loud, "");
    EXPECT_NEAR(peak_of(read_all(*r)), std::pow(10.0, -1.0 / 20.0), 1e-12);
    EXPECT_EQ(loud.notes, "peak moved from 6.0 dBFS to -1.0 dBFS\n");
}

TEST(Fit, NormalizeNeedsASecondPass) {
    mve::Status status;
    auto r =
        fit(std::make_unique<ToneReader>(8000, 1, 800, 440.0, 0.5, false), 8000, 1, true, status);
    EXPECT_FALSE(r);
    EXPECT_EQ(status.code, MVE_ERR_READ);
    EXPECT_EQ(status.message, "cannot go back");
}

// The engine's converters, and the benchmark's libsamplerate ones where the build has them.
std::vector<mve::ResamplerRow> candidate_rows() {
    std::vector<mve::ResamplerRow> rows = mve::resampler_table();
#ifdef MODEMVOICE_BENCH_SAMPLERATE
    const auto& more = bench::src_resampler_rows();
    rows.insert(rows.end(), more.begin(), more.end());
#endif
    return rows;
}

// Every candidate converter streams: block by block, with what it holds back drained, it gives
// what it gives in one go, also where the rate rises steeply; a drain hands over at most about
// what it is asked for.
TEST(Resamplers, BlocksGiveTheSameFramesAsOneCall) {
    std::vector<double> in(20000);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = 0.5 * std::sin(0.1 * static_cast<double>(i));
    const struct {
        double from, to;
        std::size_t frames, block;
    } rates[] = {{44100, 8000, 20000, 999}, {100, 48000, 300, 7}};
    for (const auto& rate : rates) {
        for (const auto& row : candidate_rows()) {
            const std::string what = std::string(row.name) + " " + std::to_string(rate.from);
            std::string error;
            auto whole = row.make(rate.from, rate.to, 1, error);
            auto parts = row.make(rate.from, rate.to, 1, error);
            ASSERT_TRUE(whole && parts) << what << ": " << error;
            std::vector<double> a, b;
            ASSERT_TRUE(mve::process_all(*whole, in.data(), rate.frames, true, a, error));
            for (std::size_t at = 0; at < rate.frames; at += rate.block) {
                const std::size_t n = std::min(rate.block, rate.frames - at);
                ASSERT_TRUE(parts->process(in.data() + at, n, at + n == rate.frames, b, error));
                for (std::size_t before = 0; before != b.size();) {
                    before = b.size();
                    ASSERT_TRUE(parts->drain(1000, b, error));
                    ASSERT_LE(b.size() - before, 1000u) << what;
                }
            }
            ASSERT_EQ(a.size(), b.size()) << what;
            for (std::size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-6) << what;
            EXPECT_NEAR(static_cast<double>(a.size()),
                        static_cast<double>(rate.frames) * rate.to / rate.from,
                        rate.to / rate.from + 2.0)
                << what;
        }
    }
}

}  // namespace
