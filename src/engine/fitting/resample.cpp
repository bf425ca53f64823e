// The engine's converters: libsoxr at its high (the one used), very high and medium qualities,
// streaming in blocks.
#include "engine/fitting/resample.h"

#include <soxr.h>

#include <cmath>

namespace mve {

namespace {

class SoxrResampler final : public Resampler {
public:
    SoxrResampler(soxr_t s, double ratio, int channels)
        : soxr_(s), ratio_(ratio), channels_(static_cast<std::size_t>(channels)) {}
    ~SoxrResampler() override { soxr_delete(soxr_); }

    bool process(const double* frames, std::size_t count, bool last, std::vector<double>& out,
                 std::string& error) override {
        // Room for what this block makes, plus the filter's delay when flushing.
        const std::size_t room =
            static_cast<std::size_t>(std::ceil(static_cast<double>(count) * ratio_)) + 64;
        if (count > 0 && !run(frames, count, room, out, error)) return false;
        if (!last) return true;
        // The filter's delay comes out through drain(), as what is held back does.
        ended_ = true;
        return drain(room, out, error);
    }

    bool drain(std::size_t frames, std::vector<double>& out, std::string& error) override {
        // Once the signal has ended a null input flushes; before, an input of no frames.
        static const double none = 0.0;
        return run(ended_ ? nullptr : &none, 0, frames, out, error);
    }

    bool reset(std::string& error) override {
        ended_ = false;
        if (soxr_error_t e = soxr_clear(soxr_)) {
            error = std::string("the resampler failed: ") + e;
            return false;
        }
        return true;
    }

private:
    bool run(const double* in, std::size_t count, std::size_t room, std::vector<double>& out,
             std::string& error) {
        std::size_t done_in = 0;
        // The converter writes into scratch room of its own, kept between calls, and only what
        // it made is appended: growing `out` by the room each call would zero it all first.
        if (scratch_.size() < room * channels_) scratch_.resize(room * channels_);
        while (true) {
            std::size_t used = 0, made = 0;
            soxr_error_t e = soxr_process(soxr_, in ? in + done_in * channels_ : nullptr,
                                          count - done_in, &used, scratch_.data(), room, &made);
            if (e) {
                error = std::string("the resampler failed: ") + e;
                return false;
            }
            out.insert(out.end(), scratch_.data(), scratch_.data() + made * channels_);
            done_in += used;
            // Once the input is in, what does not fit in `room` waits for drain(): soxr makes
            // its frames in large pieces, which a steep rise in rate makes larger still.
            if (!in || done_in >= count) return true;
        }
    }

    soxr_t soxr_;
    double ratio_;
    std::size_t channels_;
    bool ended_ = false;
    std::vector<double> scratch_;
};

template <unsigned long Quality>
std::unique_ptr<Resampler> make_soxr(double from, double to, int channels, std::string& error) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(Quality, 0);
    soxr_error_t e = nullptr;
    soxr_t s = soxr_create(from, to, static_cast<unsigned>(channels), &e, &io, &quality, nullptr);
    if (!s) {
        error = std::string("the resampler failed: ") + (e ? e : "cannot start");
        return nullptr;
    }
    return std::make_unique<SoxrResampler>(s, to / from, channels);
}

}  // namespace

const std::vector<ResamplerRow>& resampler_table() {
    static const std::vector<ResamplerRow> rows = {
        {"soxr-hq", make_soxr<SOXR_HQ>},
        {"soxr-vhq", make_soxr<SOXR_VHQ>},
        {"soxr-mq", make_soxr<SOXR_MQ>},
    };
    return rows;
}

bool process_all(Resampler& resampler, const double* frames, std::size_t count, bool last,
                 std::vector<double>& out, std::string& error) {
    if (!resampler.process(frames, count, last, out, error)) return false;
    for (std::size_t before = 0; before != out.size();) {
        before = out.size();
        if (!resampler.drain(4096, out, error)) return false;
    }
    return true;
}

std::unique_ptr<Resampler> make_resampler(double from, double to, int channels,
                                          std::string& error) {
    return resampler_table().front().make(from, to, channels, error);
}

}  // namespace mve
