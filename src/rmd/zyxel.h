// ZyXEL ADPCM: the bit packer for 2-, 3- and 4-bit codes, the adaptive step and leaky
// prediction shared by both directions, and the decoder and encoder over streams.
#pragma once

#include <cstdint>

#include "pvf/pvf.h"
#include "stream/stream.h"

namespace mv {

// Pending bits of a packed code stream: the `count` low bits of `accumulator`, older bits above
// newer ones. Bits above them are stale and always masked off.
struct BitState {
    int32_t accumulator = 0;
    int32_t count = 0;
};

// The next n-bit code (0 .. 2^n - 1), or -1 when the input ends before n more bits arrive.
int32_t bits_read(Stream* in, BitState& bits, int n);
// Appends the low n bits of value; each byte is written as soon as it is complete.
void bits_write(Stream* out, BitState& bits, int n, int32_t value);
// Completes a partial last byte with zero bits.
void bits_flush(Stream* out, BitState& bits);

// Step multipliers in units of 1/16384, by width - 2 and magnitude.
inline constexpr int32_t StepFactors[3][8] = {
    {14336, 22016, 0, 0, 0, 0, 0, 0},
    {14746, 15007, 19732, 26119, 0, 0, 0, 0},
    {13654, 13654, 14746, 15007, 16896, 19732, 26119, 26119},
};

constexpr int32_t ZYXEL_INITIAL_STEP = 5;
constexpr int32_t ZYXEL_MIN_STEP = 5;

// The coder state: step S (never below ZYXEL_MIN_STEP) and prediction P, which stands for the
// PvfSample P * 1024.
struct ZyxelState {
    int32_t step = ZYXEL_INITIAL_STEP;
    int32_t prediction = 0;
};

// Applies one code of the given width (2, 3 or 4) to the state: the new prediction and step.
void zyxel_reconstruct(ZyxelState& state, int32_t width, int32_t code);

// Decodes the rest of the input, one PvfSample per code through header.write_sample. Widths 2,
// 3 and 4 (30 means 3); any other returns 1 before reading. Otherwise 0 at the end of the input.
int zyxel_decode(Stream* in, Stream* out, int32_t width, const PvfHeader& header);
// Codes every sample that header.read_sample yields until the input ends or a read fails, then
// completes the last byte. Always 0; a width other than 2, 3 or 4 codes nothing.
int zyxel_encode(Stream* in, Stream* out, int32_t width, const PvfHeader& header);

}  // namespace mv
