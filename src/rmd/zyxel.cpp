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

inline int32_t take_bits(Stream* in, BitState& bits, int n) {
    while (bits.count < n) {
        const int byte = stream_getc(in);
        if (byte < 0) return -1;
        bits.accumulator = shift_in(bits.accumulator, static_cast<uint32_t>(byte), 8);
        bits.count += 8;
    }
    bits.count -= n;
    return (bits.accumulator >> bits.count) & ((int32_t{1} << n) - 1);
}

inline void put_bits(Stream* out, BitState& bits, int n, int32_t value) {
    const uint32_t mask = (uint32_t{1} << n) - 1;
    bits.accumulator = shift_in(bits.accumulator, static_cast<uint32_t>(value) & mask, n);
    bits.count += n;
    while (bits.count >= 8) {
        stream_putc((bits.accumulator >> (bits.count - 8)) & 0xFF, out);
        bits.count -= 8;
    }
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

// The number of multiples j * step (j = 1 .. Max) that d exceeds: the smallest magnitude k with
// d <= (k + 1) * step, capped at Max. The comparisons are independent of each other and summed
// as a tree, so the sample-to-sample chain waits on neither a loop nor a mispredicted jump. The
// step is always positive, and the wide products cannot wrap.
template <int32_t Max, int32_t First = 1>
inline int32_t magnitude_of(int32_t d, int32_t step) {
    if constexpr (First == Max) {
        return static_cast<int64_t>(d) > static_cast<int64_t>(First) * step ? 1 : 0;
    } else {
        constexpr int32_t middle = (First + Max) / 2;
        return magnitude_of<middle, First>(d, step) + magnitude_of<Max, middle + 1>(d, step);
    }
}

inline PvfSample sample_of(int32_t prediction) {
    return static_cast<int32_t>(static_cast<uint32_t>(prediction) << 10);
}

// The loops are instantiated per width so that masks and limits are constants; the state lives
// in locals for the whole call.
template <int W, class Write>
void decode_codes(Stream* in, Stream* out, Write write) {
    constexpr int32_t sign_bit = 1 << (W - 1);
    const int32_t* factors = StepFactors[W - 2];
    BitState bits;
    int32_t step = ZYXEL_INITIAL_STEP, prediction = 0;
    for (;;) {
        const int32_t code = take_bits(in, bits, W);
        if (code < 0) return;
        if (W == 4 && code == 0) step = RESET_STEP;
        reconstruct(step, prediction, factors, sign_bit, code);
        write(out, sample_of(prediction));
    }
}

template <int W, class Read>
void encode_samples(Stream* in, Stream* out, Read read) {
    constexpr int32_t sign_bit = 1 << (W - 1);
    constexpr int32_t max_magnitude = sign_bit - 1;
    const int32_t* factors = StepFactors[W - 2];
    BitState bits;
    int32_t step = ZYXEL_INITIAL_STEP, prediction = 0;
    if (!stream_eof(in)) {
        do {
            PvfSample x;
            if (!read(in, &x)) break;
            // The sign without a jump: audio changes sign too often for a branch to guess it.
            int32_t d = wrap_sub(x >> 10, prediction);
            const int32_t negative = d >> 31;  // all ones for d < 0
            int32_t code = negative & sign_bit;
            d = wrap_sub(d ^ negative, negative);
            // The smallest magnitude k with d <= (k + 1) * step, capped: the number of
            // multiples j * step (j = 1 .. max) that d exceeds, counted without branches so
            // that the sample-to-sample chain does not wait on mispredicted jumps. The step is
            // always positive, and wide products cannot wrap.
            code += magnitude_of<max_magnitude>(d, step);
            // The 4-bit coding never sends code 0: magnitude 0 of either sign goes out as 8.
            if (W == 4 && code == 0) code = 8;
            put_bits(out, bits, W, code);
            reconstruct(step, prediction, factors, sign_bit, code);
        } while (!stream_eof(in));
    }
    // The loop's bits stay a local that nothing outside sees, so that they live in registers
    // rather than being stored and loaded around every byte written.
    BitState last = bits;
    bits_flush(out, last);
}

}  // namespace

int32_t bits_read(Stream* in, BitState& bits, int n) { return take_bits(in, bits, n); }

void bits_write(Stream* out, BitState& bits, int n, int32_t value) {
    put_bits(out, bits, n, value);
}

void bits_flush(Stream* out, BitState& bits) {
    if (bits.count > 0) put_bits(out, bits, 8 - bits.count, 0);
}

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
