// ZyXEL ADPCM codec: bit packing, reconstruction, and the sample loops of both directions. All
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

template <class In>
inline int32_t take_bits(In in, BitState& bits, int n) {
    while (bits.count < n) {
        const int byte = stream_getc(in);
        if (byte < 0) return -1;
        bits.accumulator = shift_in(bits.accumulator, static_cast<uint32_t>(byte), 8);
        bits.count += 8;
    }
    bits.count -= n;
    return (bits.accumulator >> bits.count) & ((int32_t{1} << n) - 1);
}

template <class Out>
inline void put_bits(Out out, BitState& bits, int n, int32_t value) {
    const uint32_t mask = (uint32_t{1} << n) - 1;
    bits.accumulator = shift_in(bits.accumulator, static_cast<uint32_t>(value) & mask, n);
    bits.count += n;
    while (bits.count >= 8) {
        stream_putc((bits.accumulator >> (bits.count - 8)) & 0xFF, out);
        bits.count -= 8;
    }
}

template <class Out>
inline void flush_bits(Out out, BitState& bits) {
    if (bits.count > 0) put_bits(out, bits, 8 - bits.count, 0);
}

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

// Codes of 2 and 4 bits fill whole bytes; 3-bit codes straddle bytes and go through the general
// packer.
template <int W>
constexpr int CODES_PER_BYTE = 8 % W == 0 ? 8 / W : 0;

// The loops are instantiated per width so that masks and limits are constants; the state lives
// in locals for the whole call.
template <int W, class Write>
void decode_codes(Stream* input, Stream* output, Write write) {
    StreamCursor cin(input), cout(output);
    constexpr int32_t sign_bit = 1 << (W - 1);
    const int32_t* factors = StepFactors[W - 2];
    int32_t step = ZYXEL_INITIAL_STEP, prediction = 0;
    const auto apply = [&](auto out, int32_t code) {
        if (W == 4 && code == 0) step = RESET_STEP;
        reconstruct(step, prediction, factors, sign_bit, code);
        write(out, sample_of(prediction));
    };
    if constexpr (CODES_PER_BYTE<W> != 0) {
        // Each byte holds a whole number of codes, so a byte that arrives is decoded entirely
        // and the input ends exactly where a byte is missing, as with the general packer. A
        // step is one byte; bytes whose samples the output's window holds whole run unchecked.
        constexpr int per_byte = CODES_PER_BYTE<W>;
        stream_run_samples<1, per_byte * Write::bytes>(
            cin, cout, UINT64_MAX, [&](auto in, auto out) {
                const int byte = stream_getc(in);
                if (byte < 0) return false;
                for (int k = per_byte - 1; k >= 0; --k)
                    apply(out, (byte >> (k * W)) & (sign_bit * 2 - 1));
                return true;
            });
    } else {
        BitState bits;
        for (int32_t code; (code = take_bits(&cin, bits, W)) >= 0;) apply(&cout, code);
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

template <int W, class Read>
void encode_samples(Stream* input, Stream* output, Read read) {
    StreamCursor cin(input), cout(output);
    EncoderState<W> state;
    PvfSample x;
    // Each sample is read only once the input is known not to be at its end, and a failed read
    // ends the coding with nothing coded for it.
    const auto next = [&](auto in) { return !stream_eof(in) && read(in, &x); };
    if constexpr (CODES_PER_BYTE<W> != 0) {
        // Whole bytes are gathered in a local, out of the state's chain; a last partial byte
        // has its low bits 0, as the general packer's flush leaves it. A step is one byte;
        // bytes whose samples the input's window holds whole run unchecked.
        constexpr int per_byte = CODES_PER_BYTE<W>;
        stream_run_samples<per_byte * Read::bytes, 1>(
            cin, cout, UINT64_MAX, [&](auto in, auto out) {
                uint32_t byte = 0;
                for (int k = 0; k < per_byte; ++k) {
                    if (!next(in)) {
                        if (k > 0) stream_putc(static_cast<int>(byte << (8 - k * W)), out);
                        return false;
                    }
                    byte = byte << W | static_cast<uint32_t>(state.code(x));
                }
                stream_putc(static_cast<int>(byte), out);
                return true;
            });
    } else {
        BitState bits;
        while (next(&cin)) put_bits(&cout, bits, W, state.code(x));
        // The bits stay a local that nothing outside sees, so that they live in registers.
        BitState last = bits;
        flush_bits(&cout, last);
    }
}

}  // namespace

int32_t bits_read(Stream* in, BitState& bits, int n) { return take_bits(in, bits, n); }

void bits_write(Stream* out, BitState& bits, int n, int32_t value) {
    put_bits(out, bits, n, value);
}

void bits_flush(Stream* out, BitState& bits) { flush_bits(out, bits); }

void zyxel_reconstruct(ZyxelState& state, int32_t width, int32_t code) {
    reconstruct(state.step, state.prediction, StepFactors[width - 2], int32_t{1} << (width - 1),
                code);
}

int zyxel_decode(Stream* in, Stream* out, int32_t width, const PvfHeader& header) {
    return with_writer(header.write_sample, [&](auto write) {
        switch (width) {
            case 2:
                decode_codes<2>(in, out, write);
                return 0;
            case 3:
            case 30:
                decode_codes<3>(in, out, write);
                return 0;
            case 4:
                decode_codes<4>(in, out, write);
                return 0;
            default:
                return 1;
        }
    });
}

int zyxel_encode(Stream* in, Stream* out, int32_t width, const PvfHeader& header) {
    with_reader(header.read_sample, [&](auto read) {
        switch (width) {
            case 2:
                encode_samples<2>(in, out, read);
                break;
            case 3:
                encode_samples<3>(in, out, read);
                break;
            case 4:
                encode_samples<4>(in, out, read);
                break;
            default:
                break;
        }
    });
    return 0;
}

}  // namespace mv
