// ZyXEL ADPCM codec: bit packing, reconstruction, and the block loops of both directions. All
// arithmetic is 32-bit two's complement with wrap-around and arithmetic shifts.
#include "rmd/zyxel.h"

#include "core/arith.h"

namespace mv {

namespace {

constexpr int32_t LEAK_FACTOR = 4093;  // prediction decays by 4093/4096 per sample
constexpr int LEAK_SHIFT = 12;
constexpr int32_t LEAK_ROUNDING = 2048;
constexpr int STEP_SHIFT = 14;
constexpr int32_t STEP_ROUNDING = 8192;
// A 4-bit code 0 makes the decoder restart the step from here; its update then gives the
// minimum step.
constexpr int32_t RESET_STEP = 4;

inline int32_t shift_in(int32_t accumulator, uint32_t bits, int n) {
    return static_cast<int32_t>((static_cast<uint32_t>(accumulator) << n) | bits);
}

// Pending bits of a packed code stream: the `count` low bits of `accumulator`, older bits above
// newer ones. Bits above them are stale and always masked off. Only the 3-bit codes, which
// straddle bytes, need it.
struct BitState {
    int32_t accumulator = 0;
    int32_t count = 0;
};

// One reconstruction step; `factors` is the StepFactors row of the width, `sign_bit` its top
// code bit.
inline void reconstruct(int32_t& step, int32_t& prediction, const int32_t* factors,
                        int32_t sign_bit, int32_t code) {
    const int32_t magnitude = code & (sign_bit - 1);
    const int32_t odd = 2 * magnitude + 1;
    const int32_t delta = wrap_mul((code & sign_bit) ? -odd : odd, step) >> 1;
    const int32_t leak = wrap_add(wrap_mul(prediction, LEAK_FACTOR), LEAK_ROUNDING) >> LEAK_SHIFT;
    prediction = wrap_add(wrap_add(delta, leak), step & 1);
    step = wrap_add(wrap_mul(step, factors[magnitude]), STEP_ROUNDING) >> STEP_SHIFT;
    if (step < ZYXEL_MIN_STEP) step = ZYXEL_MIN_STEP;
}

inline PvfSample sample_of(int32_t prediction) {
    return static_cast<int32_t>(static_cast<uint32_t>(prediction) << 10);
}

// Codes of 2 and 4 bits fill whole bytes; 3-bit codes straddle bytes and go through the bit
// state.
template <int W>
constexpr int CODES_PER_BYTE = 8 % W == 0 ? 8 / W : 0;

// Bytes per block: their samples (at most four a byte) fill at most one block of samples.
constexpr std::size_t CODE_BYTES = PVF_BLOCK_SAMPLES / 4;

// The loops are instantiated per width so that masks and limits are constants; the state lives
// in locals for the whole call. A block of bytes is read, decoded into a block of samples and
// written; the input ends exactly where a byte is missing.
template <int W>
void decode_codes(Stream* in, Stream* out, const PvfHeader& header) {
    constexpr int32_t sign_bit = 1 << (W - 1);
    constexpr int32_t code_mask = sign_bit * 2 - 1;
    const int32_t* factors = StepFactors[W - 2];
    int32_t step = ZYXEL_INITIAL_STEP, prediction = 0;
    BitState bits;
    unsigned char bytes[CODE_BYTES];
    PvfSample samples[PVF_BLOCK_SAMPLES];
    for (std::size_t got; (got = stream_read(bytes, 1, CODE_BYTES, in)) > 0;) {
        std::size_t n = 0;
        const auto apply = [&](int32_t code) {
            if (W == 4 && code == 0) step = RESET_STEP;
            reconstruct(step, prediction, factors, sign_bit, code);
            samples[n++] = sample_of(prediction);
        };
        for (std::size_t i = 0; i < got; ++i) {
            if constexpr (CODES_PER_BYTE<W> != 0) {
                for (int k = CODES_PER_BYTE<W> - 1; k >= 0; --k)
                    apply((bytes[i] >> (k * W)) & code_mask);
            } else {
                bits.accumulator = shift_in(bits.accumulator, bytes[i], 8);
                for (bits.count += 8; bits.count >= W;) {
                    bits.count -= W;
                    apply((bits.accumulator >> bits.count) & code_mask);
                }
            }
        }
        pvf_write_block(out, header, samples, n);
    }
}

// One sample of the encoder, with the state in registers and no jump that depends on the
// audio: the sign and the magnitude come from comparisons whose results are added, not tested.
// The magnitude is the number of multiples j * S (j = 1 .. max) below a = |d|: the smallest k
// with a <= (k + 1) * S, capped. Plain 32-bit comparisons are exact here: the step is at most
// 2^31 >> 14 = 2^17 after any update (5 before the first), so j * S < 2^20; a leak below 2^19
// and a delta below 2^20 in magnitude keep |P| < 2^21, so with |x >> 10| <= 2^21, |d| < 2^22.
template <int W>
struct EncoderState {
    static constexpr int32_t sign_bit = 1 << (W - 1);
    static constexpr int32_t max_magnitude = sign_bit - 1;

    int32_t step = ZYXEL_INITIAL_STEP;
    int32_t prediction = 0;

    // Codes the sample and moves the state on exactly as the decoder will; returns the code.
    int32_t code(PvfSample x) {
        const int32_t d = wrap_sub(x >> 10, prediction);
        const int32_t a = d < 0 ? wrap_neg(d) : d;
        // The magnitude bit by bit, from the top: each bit is set when a lies above the
        // multiple of S that the bits so far and this one make. `below` is m * S.
        int32_t magnitude = 0, below = 0;
#pragma GCC unroll 4
        for (int32_t bit = (max_magnitude + 1) / 2; bit > 0; bit /= 2) {
            const int32_t multiple = below + bit * step;
            const auto above = static_cast<uint32_t>(wrap_sub(multiple, a) >> 31);
            magnitude += static_cast<int32_t>(above & static_cast<uint32_t>(bit));
            below += static_cast<int32_t>(above & static_cast<uint32_t>(bit * step));
        }
        // All ones for a code with its sign set. The 4-bit coding never sends code 0, so there
        // magnitude 0 (d <= S) of either sign goes out with the sign set.
        const auto negative = static_cast<uint32_t>(wrap_sub(d, W == 4 ? step + 1 : 0) >> 31);
        // sign * (2m + 1) * S, negated without a jump.
        const auto odd = static_cast<uint32_t>(2 * below + step);
        const auto delta = static_cast<int32_t>((odd ^ negative) - negative) >> 1;
        const int32_t leak =
            wrap_add(wrap_mul(prediction, LEAK_FACTOR), LEAK_ROUNDING) >> LEAK_SHIFT;
        prediction = wrap_add(wrap_add(delta, leak), step & 1);
        const int32_t next =
            wrap_add(wrap_mul(step, StepFactors[W - 2][magnitude]), STEP_ROUNDING) >> STEP_SHIFT;
        step = next < ZYXEL_MIN_STEP ? ZYXEL_MIN_STEP : next;
        return static_cast<int32_t>(negative & static_cast<uint32_t>(sign_bit)) + magnitude;
    }
};

// A block of samples is read, coded into a block of bytes and written. Codes of 2 and 4 bits
// fill whole bytes, and a block holds a whole number of such bytes, so only the last block can
// end in a partial byte; 3-bit codes carry their pending bits from one block to the next. A last
// partial byte has its low bits 0.
template <int W>
void encode_samples(Stream* in, Stream* out, const PvfHeader& header) {
    EncoderState<W> state;
    PvfSample samples[PVF_BLOCK_SAMPLES];
    unsigned char bytes[PVF_BLOCK_SAMPLES];
    uint32_t pending = 0;  // codes not yet written, the newest lowest
    int pending_bits = 0;
    for (;;) {
        const std::size_t got = pvf_read_block(in, header, samples, PVF_BLOCK_SAMPLES);
        std::size_t n = 0, i = 0;
        if constexpr (CODES_PER_BYTE<W> != 0) {
            // Whole bytes gathered in a local, out of the state's chain.
            static_assert(PVF_BLOCK_SAMPLES % CODES_PER_BYTE<W> == 0);
            for (; i + CODES_PER_BYTE<W> <= got; i += CODES_PER_BYTE<W>) {
                uint32_t byte = 0;
                for (int k = 0; k < CODES_PER_BYTE<W>; ++k)
                    byte = byte << W | static_cast<uint32_t>(state.code(samples[i + k]));
                bytes[n++] = static_cast<unsigned char>(byte);
            }
        }
        for (; i < got; ++i) {
            pending = pending << W | static_cast<uint32_t>(state.code(samples[i]));
            pending_bits += W;
            if (pending_bits >= 8) {
                pending_bits -= 8;
                bytes[n++] = static_cast<unsigned char>(pending >> pending_bits);
            }
        }
        if (got < PVF_BLOCK_SAMPLES && pending_bits > 0)
            bytes[n++] = static_cast<unsigned char>(pending << (8 - pending_bits));
        stream_write(bytes, 1, n, out);
        if (got < PVF_BLOCK_SAMPLES) return;
    }
}

}  // namespace

bool zyxel_decode(Stream* in, Stream* out, int32_t width, const PvfHeader& header) {
    switch (width) {
        case 2:
            decode_codes<2>(in, out, header);
            return true;
        case 3:
        case 30:
            decode_codes<3>(in, out, header);
            return true;
        case 4:
            decode_codes<4>(in, out, header);
            return true;
        default:
            return false;
    }
}

void zyxel_encode(Stream* in, Stream* out, int32_t width, const PvfHeader& header) {
    switch (width) {
        case 2:
            return encode_samples<2>(in, out, header);
        case 3:
            return encode_samples<3>(in, out, header);
        case 4:
            return encode_samples<4>(in, out, header);
        default:
            return;
    }
}

}  // namespace mv
