// ZyXEL ADPCM: packed 2-, 3- and 4-bit codes with an adaptive step and a leaky prediction. The
// decoder's model, the block decoder and encoder objects, and the stream loops over them.
#pragma once

#include <cstdint>
#include <memory>

#include "core/arith.h"
#include "core/codec.h"
#include "pvf/pvf.h"
#include "stream/stream.h"

namespace mv {

// Step multipliers in units of 1/16384, by width - 2 and magnitude.
inline constexpr int32_t StepFactors[3][8] = {
    {14336, 22016, 0, 0, 0, 0, 0, 0},
    {14746, 15007, 19732, 26119, 0, 0, 0, 0},
    {13654, 13654, 14746, 15007, 16896, 19732, 26119, 26119},
};

constexpr int32_t ZYXEL_INITIAL_STEP = 5;
constexpr int32_t ZYXEL_MIN_STEP = 5;

// ---- the decoder's model: what every modem does with each code --------------------------------

namespace zyxel {
constexpr int32_t LEAK_FACTOR = 4093;  // prediction decays by 4093/4096 per sample
constexpr int LEAK_SHIFT = 12;
constexpr int32_t LEAK_ROUNDING = 2048;
constexpr int STEP_SHIFT = 14;
constexpr int32_t STEP_ROUNDING = 8192;
// A 4-bit code 0 makes the decoder restart the step from here; its update then gives the
// minimum step.
constexpr int32_t RESET_STEP = 4;
}  // namespace zyxel

// The state both ends keep: the step and the prediction (the last sample >> 10).
struct ZyxelState {
    int32_t step = ZYXEL_INITIAL_STEP;
    int32_t prediction = 0;
};

// The sample that a prediction stands for.
constexpr CodecSample zyxel_sample_of(int32_t prediction) {
    return static_cast<int32_t>(static_cast<uint32_t>(prediction) << 10);
}

// One code of width W (2, 3 or 4) through the decoder: moves the state on and returns the
// sample decoded. An encoder that predicts the decoder exactly runs this. 32-bit wrap-around
// arithmetic and arithmetic shifts throughout.
template <int W>
inline CodecSample zyxel_decode_code(ZyxelState& s, int32_t code) {
    using namespace zyxel;
    constexpr int32_t sign_bit = 1 << (W - 1);
    if (W == 4 && code == 0) s.step = RESET_STEP;
    const int32_t magnitude = code & (sign_bit - 1);
    const int32_t odd = 2 * magnitude + 1;
    const int32_t delta = wrap_mul((code & sign_bit) ? -odd : odd, s.step) >> 1;
    const int32_t leak = wrap_add(wrap_mul(s.prediction, LEAK_FACTOR), LEAK_ROUNDING) >> LEAK_SHIFT;
    s.prediction = wrap_add(wrap_add(delta, leak), s.step & 1);
    s.step = wrap_add(wrap_mul(s.step, StepFactors[W - 2][magnitude]), STEP_ROUNDING) >> STEP_SHIFT;
    if (s.step < ZYXEL_MIN_STEP) s.step = ZYXEL_MIN_STEP;
    return zyxel_sample_of(s.prediction);
}

// Codes packed into bytes, the first code in the highest bits; a last partial byte has its low
// bits zero. Any encoder of the codings writes its codes through one.
template <int W>
class ZyxelPacker {
public:
    // Adds a code; stores a byte at `bytes` and returns 1 when one is complete, else 0.
    std::size_t push(int32_t code, unsigned char* bytes) {
        pending_ = pending_ << W | static_cast<uint32_t>(code);
        pending_bits_ += W;
        if (pending_bits_ < 8) return 0;
        pending_bits_ -= 8;
        *bytes = static_cast<unsigned char>(pending_ >> pending_bits_);
        return 1;
    }
    // The last partial byte, if any.
    std::size_t flush(unsigned char* bytes) {
        if (pending_bits_ == 0) return 0;
        *bytes = static_cast<unsigned char>(pending_ << (8 - pending_bits_));
        pending_bits_ = 0;
        return 1;
    }
    int pending_bits() const { return pending_bits_; }

private:
    uint32_t pending_ = 0;  // codes not yet stored, the newest lowest
    int pending_bits_ = 0;
};

// ---- block objects ----------------------------------------------------------------------------

// The width a setting or header names: 2, 3 or 4 (30 also means 3), else 0.
constexpr int32_t zyxel_width(int32_t compression) {
    return compression == 2 || compression == 3 || compression == 4 ? compression
           : compression == 30                                      ? 3
                                                                    : 0;
}

// The decoder of a width (zyxel_width's), or null for any other.
std::unique_ptr<SampleDecoder> zyxel_decoder(int32_t width);
// The library's own encoder (a plain quantiser) of a width, or null for any other.
std::unique_ptr<SampleEncoder> zyxel_encoder(int32_t width);

// ---- stream loops -----------------------------------------------------------------------------

// Decodes the rest of the input, one PvfSample per code, written in blocks through the header.
// Widths 2, 3 and 4 (30 means 3); any other returns false before reading.
bool zyxel_decode(Stream* in, Stream* out, int32_t width, const PvfHeader& header);
// Codes every sample that the header's reader yields until the input ends or a read fails, then
// completes the last byte with zero bits. A width other than 2, 3 or 4 codes nothing.
void zyxel_encode(Stream* in, Stream* out, int32_t width, const PvfHeader& header);

}  // namespace mv
