// Downmix, resampling and peak normalisation.
#include "fit.h"

#include <samplerate.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "internals.h"

namespace cli {

namespace {

// Changes audio in place in a fixed order: downmix, then resample, then move the peak. Mixing
// first leaves the resampler fewer channels to process, and the peak comes last because both
// earlier steps can alter it. Samples are integers in Audio and become floating point, with 1.0 as
// full scale, for the resampler and the gain; to_sample() is the way back for both. Only the
// resampler can fail, and fit() then returns before normalising.
constexpr double FULL_SCALE = internals::PVF_FULL_SCALE;
constexpr double PEAK_DBFS = -1.0;

// Clamping is at the limits of int32_t and not at full scale, so a sample above 1.0 is kept as
// long as it fits. The limits are tested before the cast, which is undefined for a double out of
// range.
int32_t to_sample(double v) {
    const double scaled = std::nearbyint(v * FULL_SCALE);
    if (scaled >= 2147483647.0) return INT32_MAX;
    if (scaled <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(scaled);
}

// Works in place: frame f is written at index f, never beyond the samples still to be read at f *
// channels. The sum is 64-bit so that several large samples cannot overflow it. The division drops
// the fraction towards zero, so -3 and 0 give -1. The channel count must not be zero.
void downmix(Audio& audio) {
    const auto channels = static_cast<std::size_t>(audio.channels);
    const std::size_t frames = audio.samples.size() / channels;
    for (std::size_t f = 0; f < frames; ++f) {
        int64_t sum = 0;
        for (std::size_t c = 0; c < channels; ++c) sum += audio.samples[f * channels + c];
        audio.samples[f] = static_cast<int32_t>(sum / static_cast<int64_t>(channels));
    }
    audio.samples.resize(frames);
    audio.channels = 1;
}

// One pass of libsamplerate; the ratio must lie within its range of 1/256 to 256.
bool resample_pass(std::vector<float>& data, int channels, double ratio, std::string& error) {
    const long frames = static_cast<long>(data.size() / static_cast<std::size_t>(channels));
    // Rounded up with 16 frames to spare, so the output is not cut short by rounding.
    const long out_frames = static_cast<long>(std::ceil(static_cast<double>(frames) * ratio)) + 16;
    std::vector<float> out(static_cast<std::size_t>(out_frames) *
                           static_cast<std::size_t>(channels));
    SRC_DATA job{};
    job.data_in = data.data();
    job.input_frames = frames;
    job.data_out = out.data();
    job.output_frames = out_frames;
    job.src_ratio = ratio;
    job.end_of_input = 1;
    const int result = src_simple(&job, SRC_SINC_BEST_QUALITY, channels);
    if (result != 0) {
        error = std::string("the resampler failed: ") + src_strerror(result);
        return false;
    }
    // The buffer was sized by estimate; this keeps just the frames the converter produced.
    out.resize(static_cast<std::size_t>(job.output_frames_gen) *
               static_cast<std::size_t>(channels));
    data.swap(out);
    return true;
}

// The audio is written only after the last pass, so a failed pass leaves it as it was.
bool resample(Audio& audio, int32_t rate, std::string& error) {
    std::vector<float> data(audio.samples.size());
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<float>(audio.samples[i] / FULL_SCALE);
    // Ratios beyond the resampler's range go in several passes.
    double current = audio.rate;
    // Going from 100 Hz to 51200 Hz is a ratio of 512, so the first pass stops at 25600 Hz and the
    // second doubles that. The last pass sets current to the exact target, a whole number that a
    // double holds exactly, so the comparison does end the loop.
    while (current != rate) {
        double next = rate;
        if (next / current > 256.0) next = current * 256.0;
        if (next / current < 1.0 / 256.0) next = current / 256.0;
        if (!resample_pass(data, audio.channels, next / current, error)) return false;
        current = next;
    }
    audio.samples.resize(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) audio.samples[i] = to_sample(data[i]);
    audio.rate = rate;
    return true;
}

std::string decibels(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dBFS", v);
    return text;
}

}  // namespace

std::string channel_words(int32_t channels) {
    if (channels == 1) return "mono";
    if (channels == 2) return "stereo";
    return std::to_string(channels) + " channels";
}

// Asking for mono on mono audio, or for the rate it already has, is no change. Normalising counts
// as one without a look at the samples, even if they turn out silent.
bool FitRequest::changes(int32_t channels, int32_t audio_rate) const {
    return (mono && channels > 1) || (rate && *rate != audio_rate) || normalize;
}

bool fit(Audio& audio, const FitRequest& request, std::string& done, std::string& error) {
    std::string words;
    // Kept for the wording, as the steps below overwrite both fields.
    const int32_t old_channels = audio.channels, old_rate = audio.rate;
    const bool mix = request.mono && audio.channels > 1;
    const bool rate_changes = request.rate && *request.rate != audio.rate;
    if (mix) downmix(audio);
    if (rate_changes && !resample(audio, *request.rate, error)) return false;
    // When both steps ran, one phrase tells of both, since the channel words before and after
    // already show the downmix.
    if (rate_changes) {
        words = "resampled " + std::to_string(old_rate) + " Hz " + channel_words(old_channels) +
                " to " + std::to_string(audio.rate) + " Hz " + channel_words(audio.channels);
    } else if (mix) {
        words = "mixed " + std::to_string(old_rate) + " Hz " + channel_words(old_channels) +
                " down to mono";
    }
    if (request.normalize) {
        // 64-bit, because the magnitude of INT32_MIN does not fit in 32 bits.
        int64_t peak = 0;
        for (int32_t s : audio.samples) peak = std::max<int64_t>(peak, std::llabs(s));
        if (!words.empty()) words += "; ";
        // Silence has no peak to scale from, and the gain would be a division by zero.
        if (peak == 0) {
            words += "silent, so not normalized";
        } else {
            const double target = FULL_SCALE * std::pow(10.0, PEAK_DBFS / 20.0);
            // A peak at half of full scale gives a gain of about 1.78. The gain is below 1 when
            // the peak is above -1 dBFS, so loud audio is turned down.
            const double gain = target / static_cast<double>(peak);
            for (int32_t& s : audio.samples) s = to_sample(s * gain / FULL_SCALE);
            words += "peak moved from " +
                     decibels(20.0 * std::log10(static_cast<double>(peak) / FULL_SCALE)) + " to " +
                     decibels(PEAK_DBFS);
        }
    }
    done = words;
    return true;
}

}  // namespace cli
