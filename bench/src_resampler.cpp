// libsamplerate's sinc converters as resampler rows for the measurement (resampler_measure),
// beside the engine's libsoxr rows; only the benchmark build links libsamplerate.
#include "bench/src_resampler.h"

#include <samplerate.h>

#include <cmath>
#include <memory>
#include <string>

namespace bench {

namespace {

using mve::Resampler;

// libsamplerate takes floats and ratios from 1/256 to 256; beyond that the conversion runs
// through a chain of such steps.
class SrcResampler final : public Resampler {
public:
    // Splits the conversion into steps within the allowed ratios, then opens one state per step.
    // From 8000 to 4096000 the ratio is 512, which gives steps of 256 and 2; equal rates give no
    // step at all. A failure is kept for make_src to check, as a constructor has no return value.
    SrcResampler(int converter, double from, double to, int channels)
        : channels_(static_cast<std::size_t>(channels)) {
        double current = from;
        // The exact comparison of doubles ends the loop because the final step assigns to itself
        // to current.
        while (current != to) {
            double next = to;
            if (next / current > 256.0) next = current * 256.0;
            if (next / current < 1.0 / 256.0) next = current / 256.0;
            steps_.push_back({nullptr, next / current});
            current = next;
        }
        for (Step& s : steps_) {
            int e = 0;
            s.state = src_new(converter, channels, &e);
            if (!s.state) failure_ = std::string("the resampler failed: ") + src_strerror(e);
        }
    }
    ~SrcResampler() override {
        // A state is null where src_new failed.
        for (Step& s : steps_)
            if (s.state) src_delete(s.state);
    }
    const std::string& failure() const { return failure_; }

    bool process(const double* frames, std::size_t count, bool last, std::vector<double>& out,
                 std::string& error) override {
        // count is in frames, while the buffers hold interleaved samples, narrowed here from
        // double to float.
        in_.assign(frames, frames + count * channels_);
        for (std::size_t i = 0; i < steps_.size(); ++i) {
            // Each step has delivered everything for this call before the next one runs, so last
            // can go to all of them: a later step gets its end of input together with its final
            // frames.
            if (!step(steps_[i], last, error)) return false;
            in_.swap(next_);
        }
        for (float v : in_) out.push_back(v);
        return true;
    }

    // Each step hands over all it makes from each call's frames.
    bool drain(std::size_t, std::vector<double>&, std::string&) override { return true; }

    bool reset(std::string& error) override {
        for (Step& s : steps_) {
            if (int e = src_reset(s.state)) {
                error = std::string("the resampler failed: ") + src_strerror(e);
                return false;
            }
        }
        return true;
    }

private:
    struct Step {
        SRC_STATE* state;
        double ratio;
    };

    // Runs in_ through one step into next_.
    bool step(Step& s, bool last, std::string& error) {
        next_.clear();
        const long frames = static_cast<long>(in_.size() / channels_);
        long done = 0;
        for (;;) {
            // Room for the remaining input at this ratio, plus 256 frames so that output still
            // fits when no input is left. For 4096 frames from 44100 to 8000 that is 744 + 256 =
            // 1000.
            const long room = static_cast<long>(std::ceil((frames - done) * s.ratio)) + 256;
            const std::size_t at = next_.size();
            next_.resize(at + static_cast<std::size_t>(room) * channels_);
            SRC_DATA job{};
            job.data_in = in_.data() + static_cast<std::size_t>(done) * channels_;
            job.input_frames = frames - done;
            // Taken after the resize, which may move the buffer.
            job.data_out = next_.data() + at;
            job.output_frames = room;
            job.src_ratio = s.ratio;
            job.end_of_input = last ? 1 : 0;
            if (int e = src_process(s.state, &job)) {
                error = std::string("the resampler failed: ") + src_strerror(e);
                return false;
            }
            // Cuts the unused room off again, so the next round appends directly behind the frames
            // made so far.
            next_.resize(at + static_cast<std::size_t>(job.output_frames_gen) * channels_);
            done += job.input_frames_used;
            // Before the last block, using up the input is enough. On the last one the loop goes
            // on with zero input frames until a call makes nothing, which brings out the tail held
            // in the filter.
            if (done >= frames && (!last || job.output_frames_gen == 0)) return true;
        }
    }

    std::size_t channels_;
    std::vector<Step> steps_;
    // Scratch buffers, swapped after each step so that one step's output becomes the next one's
    // input.
    std::vector<float> in_, next_;
    std::string failure_;
};

// The converter is a template argument because a row's make function is passed only the rates, the
// channels and the error string.
template <int Converter>
std::unique_ptr<Resampler> make_src(double from, double to, int channels, std::string& error) {
    auto r = std::make_unique<SrcResampler>(Converter, from, to, channels);
    if (!r->failure().empty()) {
        // The text is copied before the return destroys r, which also frees the states that did
        // open.
        error = r->failure();
        return nullptr;
    }
    return r;
}

}  // namespace

const std::vector<mve::ResamplerRow>& src_resampler_rows() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<mve::ResamplerRow> rows = {
        {"src-sinc-best", make_src<SRC_SINC_BEST_QUALITY>},
        {"src-sinc-medium", make_src<SRC_SINC_MEDIUM_QUALITY>},
        {"src-sinc-fastest", make_src<SRC_SINC_FASTEST>},
    };
    return rows;
}

}  // namespace bench
