// The searching ZyXEL encoder: a delayed-decision search over code paths, with the decoder's
// reconstruction modelled exactly in 32-bit wrapping integer arithmetic and the error in 64-bit
// integers, so that its choices are the same on every platform.
#include "rmd/zyxel_search.h"

#include <algorithm>

#include "core/arith.h"
#include "rmd/zyxel.h"

namespace mv {

namespace {

// Outputs and inputs are compared within the PVF range, as every form the output is played
// through bounds them.
constexpr int32_t OUTPUT_MIN = -0x800000;
constexpr int32_t OUTPUT_MAX = 0x7FFFFF;

// Codes tried around the nearest level: farther ones were never chosen in measurements.
constexpr int32_t REACH = 2;

constexpr int32_t MAX_PATHS = 4096;

// One path: the decoder's state after its codes, the error so far, and the codes not yet
// decided, the newest in the lowest bits.
struct Path {
    uint64_t cost;
    uint64_t history;
    int32_t step;
    int32_t prediction;
};

// A strict order on paths. Everything chosen depends on it alone, never on the order paths are
// held in, so that no library's sort or selection can change a result.
struct Better {
    bool operator()(const Path& a, const Path& b) const {
        if (a.cost != b.cost) return a.cost < b.cost;
        if (a.step != b.step) return a.step < b.step;
        if (a.prediction != b.prediction) return a.prediction < b.prediction;
        return a.history < b.history;
    }
};
constexpr Better better;

// The decoder's reconstruction (zyxel_decode_code) taken apart: the leaked prediction with the
// odd-step correction is the same for every code from one state, the step's update depends on
// the magnitude alone.
inline int32_t leaked(int32_t prediction, int32_t step) {
    using namespace zyxel;
    return wrap_add(wrap_add(wrap_mul(prediction, LEAK_FACTOR), LEAK_ROUNDING) >> LEAK_SHIFT,
                    step & 1);
}

inline int32_t next_step(int32_t step, int32_t factor) {
    using namespace zyxel;
    const int32_t next = wrap_add(wrap_mul(step, factor), STEP_ROUNDING) >> STEP_SHIFT;
    return next < ZYXEL_MIN_STEP ? ZYXEL_MIN_STEP : next;
}

inline int64_t bounded(int32_t v) { return clamp_i32(v, OUTPUT_MIN, OUTPUT_MAX); }

// The largest whole number q with q * d <= n, for d > 0.
inline int32_t floor_div(int32_t n, int32_t d) {
    const int32_t q = n / d;
    return (n % d != 0 && n < 0) ? q - 1 : q;
}

// The search for codes of W bits. A level is numbered q from -2^(W-1) to 2^(W-1) - 1: q >= 0
// is magnitude q with the sign clear, q < 0 magnitude -q - 1 with the sign set, so that levels
// are in order of their value and the nearest to a difference r is floor(r / S).
template <int W>
class Searcher final : public ZyxelSearchEncoder {
    static constexpr int32_t SIGN_BIT = 1 << (W - 1);
    static constexpr int32_t MAX_MAGNITUDE = SIGN_BIT - 1;
    static constexpr uint64_t CODE_MASK = (uint64_t{1} << W) - 1;

public:
    Searcher(int32_t paths, int32_t delay)
        : paths_limit_(static_cast<std::size_t>(paths)),
          open_shift_(W * (delay - 1)),
          open_mask_((uint64_t{1} << (W * (delay - 1))) - 1),
          delay_(delay) {
        const std::size_t candidates = paths_limit_ * (2 * REACH + 1);
        std::size_t slots = 1;
        while (slots < 2 * candidates) slots *= 2;
        paths_.reserve(paths_limit_);
        candidates_.resize(candidates);
        merged_.resize(candidates);
        costs_.resize(candidates);
        ties_.reserve(candidates);
        slot_generation_.assign(slots, 0);
        slot_path_.resize(slots);
        paths_.push_back(Path{0, 0, ZYXEL_INITIAL_STEP, 0});
    }

    // What is decided of a block's codes, and the codes still open at a flush (at most 64
    // bits), with a byte of packed bits from before.
    std::size_t max_bytes(std::size_t samples) const override { return samples * W / 8 + 10; }

    void record_output(std::vector<CodecSample>* samples) override { record_ = samples; }
    uint64_t squared_error() const override { return error_; }

    std::size_t encode(const CodecSample* samples, std::size_t count,
                       unsigned char* bytes) override {
        out_ = bytes;
        written_ = 0;
        for (std::size_t i = 0; i < count; ++i) advance(samples[i]);
        return written_;
    }

    std::size_t flush(unsigned char* bytes) override {
        out_ = bytes;
        written_ = 0;
        if (finished_) return 0;
        finished_ = true;
        const Path& best = *std::min_element(paths_.begin(), paths_.end(), better);
        for (int32_t i = held_ - 1; i >= 0; --i)
            decide(static_cast<int32_t>((best.history >> (W * i)) & CODE_MASK));
        error_ += best.cost;
        written_ += packer_.flush(out_ + written_);
        return written_;
    }

private:
    void advance(CodecSample x) {
        if (finished_) return;
        const int64_t wanted = bounded(x);
        const int32_t target = x >> 10;
        Path* next = candidates_.data();
        for (const Path& p : paths_) {
            const int32_t base = leaked(p.prediction, p.step);
            const int32_t nearest =
                std::clamp(floor_div(wrap_sub(target, base), p.step), -SIGN_BIT, MAX_MAGNITUDE);
            const int32_t lo = std::max(nearest - REACH, -SIGN_BIT);
            const int32_t hi = std::min(nearest + REACH, MAX_MAGNITUDE);
            const uint64_t history = p.history << W;
            for (int32_t q = lo; q <= hi; ++q) {
                // Code 0 of the 4-bit coding makes the decoder reset its step: never sent.
                if (W == 4 && q == 0) continue;
                const int32_t magnitude = q >= 0 ? q : -q - 1;
                const int32_t odd = 2 * magnitude + 1;
                const int32_t delta = wrap_mul(q >= 0 ? odd : -odd, p.step) >> 1;
                next->prediction = wrap_add(delta, base);
                next->step = next_step(p.step, StepFactors[W - 2][magnitude]);
                const int64_t e = wanted - bounded(zyxel_sample_of(next->prediction));
                next->cost = p.cost + static_cast<uint64_t>(e * e);
                next->history = history | static_cast<uint64_t>(q >= 0 ? q : SIGN_BIT | magnitude);
                ++next;
            }
        }
        Path* const end = next;
        const Path& best = *std::min_element(candidates_.data(), end, better);

        // The oldest open code of the best path is decided once `delay` codes are open; paths
        // that chose otherwise there are dropped.
        bool deciding = held_ + 1 == delay_;
        uint64_t decided = 0;
        if (deciding) {
            decided = best.history >> open_shift_;
            decide(static_cast<int32_t>(decided));
        } else {
            ++held_;
        }
        const uint64_t best_cost = best.cost;
        merge(end, deciding, decided);
        // Costs are kept relative to the best path's, which bounds them by the open samples'
        // error.
        error_ += best_cost;
        for (Path& p : paths_) p.cost -= best_cost;
    }

    // The candidates that agree with the decided code into paths_: one per decoder state (the
    // better one), then the best paths_limit_ of them.
    void merge(Path* end, bool deciding, uint64_t decided) {
        if (++generation_ == 0) {
            std::fill(slot_generation_.begin(), slot_generation_.end(), 0);
            generation_ = 1;
        }
        const std::size_t mask = slot_generation_.size() - 1;
        std::size_t kept = 0;
        for (const Path* c = candidates_.data(); c != end; ++c) {
            Path p = *c;
            if (deciding) {
                if ((p.history >> open_shift_) != decided) continue;
                p.history &= open_mask_;
            }
            const uint32_t h = static_cast<uint32_t>(p.step) * 0x9E3779B1u ^
                               static_cast<uint32_t>(p.prediction) * 0x85EBCA77u;
            for (std::size_t slot = (h ^ h >> 15) & mask;; slot = (slot + 1) & mask) {
                if (slot_generation_[slot] != generation_) {
                    slot_generation_[slot] = generation_;
                    slot_path_[slot] = static_cast<uint32_t>(kept);
                    merged_[kept++] = p;
                    break;
                }
                Path& same = merged_[slot_path_[slot]];
                if (same.step == p.step && same.prediction == p.prediction) {
                    if (better(p, same)) same = p;
                    break;
                }
            }
        }
        if (kept <= paths_limit_) {
            paths_.assign(merged_.begin(), merged_.begin() + static_cast<std::ptrdiff_t>(kept));
            return;
        }
        // The paths_limit_ best: every path below the cost of the last one to be kept, and as
        // many of those at that cost as there is room for, in the order of `better` (costs tie
        // rarely, and selecting on the costs alone is much faster).
        for (std::size_t i = 0; i < kept; ++i) costs_[i] = merged_[i].cost;
        const auto limit = static_cast<std::ptrdiff_t>(paths_limit_);
        std::nth_element(costs_.begin(), costs_.begin() + limit - 1,
                         costs_.begin() + static_cast<std::ptrdiff_t>(kept));
        const uint64_t last = costs_[paths_limit_ - 1];
        paths_.clear();
        ties_.clear();
        for (std::size_t i = 0; i < kept; ++i) {
            if (merged_[i].cost < last)
                paths_.push_back(merged_[i]);
            else if (merged_[i].cost == last)
                ties_.push_back(merged_[i]);
        }
        const auto room = static_cast<std::ptrdiff_t>(paths_limit_ - paths_.size());
        if (static_cast<std::ptrdiff_t>(ties_.size()) > room)
            std::nth_element(ties_.begin(), ties_.begin() + room, ties_.end(), better);
        paths_.insert(paths_.end(), ties_.begin(), ties_.begin() + room);
    }

    // A decided code: packed, and followed through the decoder for the record.
    void decide(int32_t code) {
        written_ += packer_.push(code, out_ + written_);
        if (record_) record_->push_back(zyxel_decode_code<W>(decided_, code));
    }

    const std::size_t paths_limit_;
    const int open_shift_;
    const uint64_t open_mask_;
    const int32_t delay_;
    std::vector<Path> paths_, candidates_, merged_, ties_;
    std::vector<uint64_t> costs_;
    std::vector<uint32_t> slot_generation_, slot_path_;
    uint32_t generation_ = 0;
    int32_t held_ = 0;  // codes open in every path's history
    bool finished_ = false;
    ZyxelPacker<W> packer_;
    unsigned char* out_ = nullptr;
    std::size_t written_ = 0;
    std::vector<CodecSample>* record_ = nullptr;
    ZyxelState decided_;  // the decoder's state after the decided codes, for the record
    uint64_t error_ = 0;
};

template <int W>
std::unique_ptr<ZyxelSearchEncoder> searcher(ZyxelSearch search) {
    if (search.delay == 0) search.delay = 64 / W;
    if (search.paths < 1 || search.paths > MAX_PATHS || search.delay < 1 || search.delay > 64 / W)
        return nullptr;
    return std::make_unique<Searcher<W>>(search.paths, search.delay);
}

}  // namespace

std::unique_ptr<ZyxelSearchEncoder> zyxel_search_encoder(int32_t width, ZyxelSearch search) {
    switch (width) {
        case 2:
            return searcher<2>(search);
        case 3:
            return searcher<3>(search);
        case 4:
            return searcher<4>(search);
        default:
            return nullptr;
    }
}

}  // namespace mv
