// The fitting stage, streaming in blocks: downmix to the mean of the channels, resampling with
// libsamplerate's best sinc converter, and normalizing the peak to -1 dBFS in a first pass.
#include <samplerate.h>

#include <cmath>
#include <cstdio>

#include "engine/audio.h"

namespace mve {

namespace {

// Full scale is 1.0, so -1 dBFS is a peak of 10^(-1/20), about 0.891.
constexpr double PEAK_DBFS = -1.0;
// Counted in frames, so a buffer for one block holds BLOCK times the channel count of values.
constexpr int64_t BLOCK = 4096;

std::string decibels(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dBFS", v);
    return text;
}

// Mixing comes before resampling, so the converter runs on the output's channel count, and the
// gain is applied once, at the last step of whichever path is taken.
class FitReader final : public SampleReader {
public:
    FitReader(std::unique_ptr<SampleReader> source, int32_t rate, int32_t channels)
        : source_(std::move(source)), rate_(rate), channels_(channels) {
        in_channels_ = source_->channels();
        // Output rate over input rate, as libsamplerate expects: 44100 Hz to 8000 Hz gives about
        // 0.181.
        ratio_ = static_cast<double>(rate_) / static_cast<double>(source_->rate());
        resampling_ = rate_ != source_->rate();
    }
    ~FitReader() override {
        if (src_) src_delete(src_);
    }
    // Has to succeed before the first read when the rates differ, since read() hands src_ to the
    // converter.
    bool open(Status& status) {
        if (resampling_) {
            int error = 0;
            src_ = src_new(SRC_SINC_BEST_QUALITY, channels_, &error);
            if (!src_)
                return status.fail(MVE_ERR_MEMORY,
                                   std::string("the resampler failed: ") + src_strerror(error));
            // Both bounds themselves pass. On refusal the converter just made is freed by the
            // destructor.
            if (ratio_ > 256.0 || ratio_ < 1.0 / 256.0)
                return status.fail(MVE_ERR_UNSUPPORTED,
                                   "cannot resample by more than a factor of 256");
        }
        return true;
    }
    // Reads the whole signal through read() while gain_ is still 1.0, so the peak is that of the
    // mixed and resampled output, not of the source. Needs a source that can rewind.
    bool normalize(Status& status) {
        double peak = 0;
        std::vector<double> block(static_cast<std::size_t>(BLOCK * channels_));
        for (int64_t n; (n = read(block.data(), BLOCK, status)) > 0;)
            for (int64_t i = 0; i < n * channels_; ++i) peak = std::max(peak, std::fabs(block[i]));
        // The loop ends both at the end of the signal (0) and on an error (-1); the status tells
        // them apart.
        if (!status.ok()) return false;
        // Source and converter both go back to the start, so the second pass gives the same
        // samples, now scaled.
        if (!source_->rewind(status) || !restart(status)) return false;
        // A silent signal would divide by zero below, so its gain stays 1.0.
        if (peak == 0) {
            words_ += (words_.empty() ? "" : "; ") + std::string("silent, so not normalized");
        } else {
            // A peak of 0.5 gives a gain of 0.891 / 0.5, about 1.78, and the note reads "peak
            // moved from -6.0 dBFS to -1.0 dBFS".
            gain_ = std::pow(10.0, PEAK_DBFS / 20.0) / peak;
            words_ += (words_.empty() ? "" : "; ") + std::string("peak moved from ") +
                      decibels(20.0 * std::log10(peak)) + " to " + decibels(PEAK_DBFS);
        }
        return true;
    }
    std::string& words() { return words_; }

    int32_t channels() const override { return channels_; }
    int32_t rate() const override { return rate_; }
    int64_t frames() const override {
        const int64_t n = source_->frames();
        if (n < 0 || !resampling_) return n;
        // How many frames the converter will make is not worked out ahead, so the length is given
        // as unknown.
        return -1;
    }
    int32_t bits() const override { return source_->bits(); }

    // Loops until `count` frames are filled or the signal ends, so a short count means the end and
    // -1 an error.
    int64_t read(double* frames, int64_t count, Status& status) override {
        int64_t done = 0;
        while (done < count) {
            if (!resampling_) {
                const int64_t n = mixed(frames + done * channels_, count - done, status);
                if (n <= 0) return n < 0 ? -1 : done;
                done += n;
                continue;
            }
            // The converter may take only part of a block; the rest is offered again on the next
            // turn, and the source is read only once in_ is used up.
            if (in_used_ == in_.size() / static_cast<std::size_t>(channels_) && !ended_) {
                in_.resize(static_cast<std::size_t>(BLOCK * channels_));
                std::vector<double> block(in_.size());
                const int64_t n = mixed(block.data(), BLOCK, status);
                if (n < 0) return -1;
                in_.resize(static_cast<std::size_t>(n * channels_));
                for (std::size_t i = 0; i < in_.size(); ++i) in_[i] = static_cast<float>(block[i]);
                in_used_ = 0;
                // From here on the converter is told that no input follows, which makes it give
                // out the frames its filter still holds.
                if (n == 0) ended_ = true;
            }
            std::vector<float> out(static_cast<std::size_t>((count - done) * channels_));
            SRC_DATA job{};
            job.data_in = in_.data() + in_used_ * static_cast<std::size_t>(channels_);
            job.input_frames =
                static_cast<long>(in_.size() / static_cast<std::size_t>(channels_) - in_used_);
            job.data_out = out.data();
            job.output_frames = static_cast<long>(count - done);
            job.src_ratio = ratio_;
            job.end_of_input = ended_ ? 1 : 0;
            const int error = src_process(src_, &job);
            if (error) {
                status.fail(MVE_ERR_READ,
                            std::string("the resampler failed: ") + src_strerror(error));
                return -1;
            }
            in_used_ += static_cast<std::size_t>(job.input_frames_used);
            for (long i = 0; i < job.output_frames_gen * channels_; ++i)
                frames[done * channels_ + i] = out[static_cast<std::size_t>(i)] * gain_;
            done += job.output_frames_gen;
            // No output alone is not the end, as the filter may only be filling up; it is the end
            // once the source is finished and the converter neither takes nor gives anything.
            if (ended_ && job.output_frames_gen == 0 && job.input_frames_used == 0) break;
        }
        return done;
    }
    bool rewind(Status& status) override { return source_->rewind(status) && restart(status); }

private:
    // Drops buffered input and the converter's history, which would otherwise leak into the new
    // pass. gain_ is kept, as normalize() relies on.
    bool restart(Status&) {
        in_.clear();
        in_used_ = 0;
        ended_ = false;
        if (src_) src_reset(src_);
        return true;
    }
    // Up to `count` frames of the source mixed to the output's channels (gain applied where
    // nothing is resampled).
    int64_t mixed(double* frames, int64_t count, Status& status) {
        if (in_channels_ == channels_) {
            const int64_t n = source_->read(frames, count, status);
            // With resampling, read() applies the gain to the converter's output; doing it here
            // too would apply it twice.
            if (!resampling_)
                for (int64_t i = 0; i < n * channels_; ++i) frames[i] *= gain_;
            return n;
        }
        scratch_.resize(static_cast<std::size_t>(count * in_channels_));
        const int64_t n = source_->read(scratch_.data(), count, status);
        for (int64_t f = 0; f < n; ++f) {
            double sum = 0;
            for (int32_t c = 0; c < in_channels_; ++c) sum += scratch_[f * in_channels_ + c];
            // Every output channel gets the same mean: source values 0.2, 0.4 and 0.6 give 0.4 in
            // each.
            for (int32_t c = 0; c < channels_; ++c)
                frames[f * channels_ + c] = sum / in_channels_ * (resampling_ ? 1.0 : gain_);
        }
        return n;
    }

    std::unique_ptr<SampleReader> source_;
    int32_t rate_, channels_, in_channels_;
    double ratio_;
    bool resampling_;
    double gain_ = 1.0;
    // Owned here; null when the rate stays the same.
    SRC_STATE* src_ = nullptr;
    std::vector<float> in_;
    // In frames, while in_ holds single values: a full stereo block has 8192 values and is used up
    // at 4096.
    std::size_t in_used_ = 0;
    bool ended_ = false;
    std::vector<double> scratch_;
    std::string words_;
};

}  // namespace

std::unique_ptr<SampleReader> fit_reader(std::unique_ptr<SampleReader> source, int32_t rate,
                                         int32_t channels, bool normalize, Status& status) {
    // Read before the move below, which leaves `source` null.
    const int32_t old_rate = source->rate(), old_channels = source->channels();
    auto reader = std::make_unique<FitReader>(std::move(source), rate, channels);
    if (!reader->open(status)) return nullptr;
    if (rate != old_rate)
        reader->words() = "resampled " + std::to_string(old_rate) + " Hz " +
                          channel_words(old_channels) + " to " + std::to_string(rate) + " Hz " +
                          channel_words(channels);
    else if (channels != old_channels)
        reader->words() = "mixed " + std::to_string(old_rate) + " Hz " +
                          channel_words(old_channels) + " down to " + channel_words(channels);
    // Runs after the words above are set, so that the peak's words are joined on behind them with
    // "; ".
    if (normalize && !reader->normalize(status)) return nullptr;
    if (!reader->words().empty()) status.note(reader->words());
    return reader;
}

}  // namespace mve
