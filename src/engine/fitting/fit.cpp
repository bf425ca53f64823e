// The fitting stage between a reader and a writer, streaming in blocks: channels mixed by
// averaging, the rate changed by the engine's converter, the peak moved to -1 dBFS after a
// first pass that finds it.
#include "engine/fitting/fit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/fitting/resample.h"

namespace mve {

namespace {

constexpr int64_t BLOCK_FRAMES = 4096;

std::string decibels(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dBFS", v);
    return text;
}

class FitReader final : public SampleReader {
public:
    FitReader(std::unique_ptr<SampleReader> source, int32_t rate, int32_t channels)
        : source_(std::move(source)),
          in_channels_(source_->channels()),
          out_channels_(channels > 0 ? channels : in_channels_),
          in_rate_(source_->rate()),
          out_rate_(rate > 0 ? rate : in_rate_) {}

    bool start(Status& status) {
        if (in_rate_ != out_rate_) {
            std::string error;
            resampler_ = make_resampler(in_rate_, out_rate_, out_channels_, error);
            if (!resampler_) return status.fail(MVE_ERR_UNSUPPORTED, error);
            // Where the rate rises, fewer source frames a block, so that a block's output stays
            // near BLOCK_FRAMES: a header may claim 1 Hz, and 4096 frames of that are hours.
            if (out_rate_ > in_rate_)
                in_block_ =
                    std::max<int64_t>(1, BLOCK_FRAMES * static_cast<int64_t>(in_rate_) / out_rate_);
        }
        return true;
    }

    // The first pass: the peak of everything this reader gives.
    bool measure_peak(double& peak, Status& status) {
        peak = 0.0;
        std::vector<double> block(static_cast<std::size_t>(BLOCK_FRAMES * out_channels_));
        for (;;) {
            const int64_t n = read(block.data(), BLOCK_FRAMES, status);
            if (n < 0) return false;
            if (n == 0) break;
            for (int64_t i = 0; i < n * out_channels_; ++i)
                peak = std::max(peak, std::fabs(block[static_cast<std::size_t>(i)]));
        }
        return rewind(status);
    }

    void set_gain(double gain) { gain_ = gain; }
    bool resamples() const { return resampler_ != nullptr; }

    int32_t channels() const override { return out_channels_; }
    int32_t rate() const override { return out_rate_; }
    // A resampled length is the converter's to decide: not known in advance.
    int64_t frames() const override { return resampler_ ? -1 : source_->frames(); }

    int64_t read(double* frames, int64_t count, Status& status) override {
        const std::size_t width = static_cast<std::size_t>(out_channels_);
        while (pending_.size() - taken_ < static_cast<std::size_t>(count) * width && !done_) {
            if (!refill(status)) return -1;
        }
        const std::size_t have = (pending_.size() - taken_) / width;
        const std::size_t n = std::min(have, static_cast<std::size_t>(count));
        const double* from = pending_.data() + taken_;
        for (std::size_t i = 0; i < n * width; ++i) frames[i] = from[i] * gain_;
        taken_ += n * width;
        if (taken_ == pending_.size()) {
            pending_.clear();
            taken_ = 0;
        }
        return static_cast<int64_t>(n);
    }

    bool rewind(Status& status) override {
        if (!source_->rewind(status)) return false;
        std::string error;
        if (resampler_ && !resampler_->reset(error)) return status.fail(MVE_ERR_READ, error);
        pending_.clear();
        taken_ = 0;
        ended_ = done_ = false;
        return true;
    }

private:
    // One block of the source, mixed and resampled, onto pending_.
    bool refill(Status& status) {
        // The pending frames go first, the taken ones are dropped before the vector grows.
        if (taken_ > 0) {
            pending_.erase(pending_.begin(),
                           pending_.begin() + static_cast<std::ptrdiff_t>(taken_));
            taken_ = 0;
        }
        std::string error;
        // What the converter holds back goes before more of the source; once the source has
        // ended, the output ends when the converter holds nothing more.
        if (resampler_) {
            const std::size_t before = pending_.size();
            if (!resampler_->drain(static_cast<std::size_t>(BLOCK_FRAMES), pending_, error))
                return status.fail(MVE_ERR_READ, error);
            if (pending_.size() != before) return true;
        }
        if (ended_) {
            done_ = true;
            return true;
        }
        const std::size_t in_width = static_cast<std::size_t>(in_channels_);
        raw_.resize(static_cast<std::size_t>(in_block_) * in_width);
        const int64_t n = source_->read(raw_.data(), in_block_, status);
        if (n < 0) return false;
        const std::size_t frames = static_cast<std::size_t>(n);
        if (frames == 0) ended_ = true;
        const std::vector<double>& mixed = mix(frames);
        if (!resampler_) {
            pending_.insert(pending_.end(), mixed.begin(),
                            mixed.begin() + static_cast<std::ptrdiff_t>(
                                                frames * static_cast<std::size_t>(out_channels_)));
            return true;
        }
        if (!resampler_->process(mixed.data(), frames, ended_, pending_, error))
            return status.fail(MVE_ERR_READ, error);
        return true;
    }

    // raw_'s frames with out_channels_ channels: each output channel the average of the source
    // channels that fall to it (source channel c to output c % out_channels_; all of them for
    // mono), a mono source copied to every channel. The sums run in source channel order, as
    // the averages always have.
    const std::vector<double>& mix(std::size_t frames) {
        if (in_channels_ == out_channels_) return raw_;
        const std::size_t in_w = static_cast<std::size_t>(in_channels_);
        const std::size_t out_w = static_cast<std::size_t>(out_channels_);
        mixed_.resize(frames * out_w);
        const double* in = raw_.data();
        double* out = mixed_.data();
        if (in_w == 1) {
            for (std::size_t f = 0; f < frames; ++f)
                for (std::size_t c = 0; c < out_w; ++c) out[f * out_w + c] = in[f];
        } else if (out_w > in_w) {
            for (std::size_t f = 0; f < frames; ++f)
                for (std::size_t c = 0; c < out_w; ++c)
                    out[f * out_w + c] = in[f * in_w + c % in_w];
        } else if (in_w == 2) {
            // Stereo to mono, the common case: halving is exact, so the product is the quotient.
            for (std::size_t f = 0; f < frames; ++f) out[f] = (in[2 * f] + in[2 * f + 1]) * 0.5;
        } else if (out_w == 1) {
            const double sources = static_cast<double>(in_w);
            for (std::size_t f = 0; f < frames; ++f) {
                double sum = 0.0;
                for (std::size_t c = 0; c < in_w; ++c) sum += in[f * in_w + c];
                out[f] = sum / sources;
            }
        } else {
            // Output channel c takes source channels c, c + out_w, ...: per frame, one sum over
            // each stride, and a divisor per output channel worked out once.
            if (divisors_.size() != out_w) {
                divisors_.resize(out_w);
                for (std::size_t c = 0; c < out_w; ++c)
                    divisors_[c] = static_cast<double>(in_w / out_w + (c < in_w % out_w ? 1 : 0));
            }
            for (std::size_t f = 0; f < frames; ++f) {
                const double* from = in + f * in_w;
                double* to = out + f * out_w;
                for (std::size_t c = 0; c < out_w; ++c) {
                    double sum = 0.0;
                    for (std::size_t s = c; s < in_w; s += out_w) sum += from[s];
                    to[c] = sum / divisors_[c];
                }
            }
        }
        return mixed_;
    }

    std::unique_ptr<SampleReader> source_;
    int32_t in_channels_, out_channels_, in_rate_, out_rate_;
    std::unique_ptr<Resampler> resampler_;
    double gain_ = 1.0;
    std::vector<double> raw_, mixed_, pending_, divisors_;
    std::size_t taken_ = 0;
    bool ended_ = false;               // the source has ended
    bool done_ = false;                // and so has what comes of it
    int64_t in_block_ = BLOCK_FRAMES;  // source frames read a block
};

}  // namespace

std::string channel_words(int32_t channels) {
    if (channels == 1) return "mono";
    if (channels == 2) return "stereo";
    return std::to_string(channels) + " channels";
}

std::unique_ptr<SampleReader> fit_reader_for(std::unique_ptr<SampleReader> source, int32_t rate,
                                             int32_t channels, bool normalize,
                                             const std::string& purpose, Status& status) {
    const int32_t old_rate = source->rate(), old_channels = source->channels();
    if (rate <= 0) rate = old_rate;
    if (channels <= 0) channels = old_channels;
    if (rate == old_rate && channels == old_channels && !normalize) return source;

    auto fitted = std::make_unique<FitReader>(std::move(source), rate, channels);
    if (!fitted->start(status)) return nullptr;

    std::string words;
    if (rate != old_rate) {
        words = "resampled " + std::to_string(old_rate) + " Hz " + channel_words(old_channels) +
                " to " + std::to_string(rate) + " Hz " + channel_words(channels);
    } else if (channels != old_channels) {
        words = "mixed " + std::to_string(old_rate) + " Hz " + channel_words(old_channels) +
                (channels < old_channels ? " down to " : " up to ") + channel_words(channels);
    }
    if (normalize) {
        double peak = 0.0;
        if (!fitted->measure_peak(peak, status)) return nullptr;
        if (!words.empty()) words += "; ";
        if (peak == 0.0) {
            words += "silent, so not normalized";
        } else {
            fitted->set_gain(std::pow(10.0, NORMALIZED_PEAK_DBFS / 20.0) / peak);
            words += "peak moved from " + decibels(20.0 * std::log10(peak)) + " to " +
                     decibels(NORMALIZED_PEAK_DBFS);
        }
    }
    if (!words.empty()) {
        if (!purpose.empty()) words += " for " + purpose;
        status.note(words);
    }
    return fitted;
}

std::unique_ptr<SampleReader> fit_reader(std::unique_ptr<SampleReader> source, int32_t rate,
                                         int32_t channels, bool normalize, Status& status) {
    return fit_reader_for(std::move(source), rate, channels, normalize, {}, status);
}

}  // namespace mve
