// ZyXEL ADPCM: packed 2-, 3- and 4-bit codes with an adaptive step and a leaky prediction; the
// decoder and the encoder over streams.
#pragma once

#include <cstdint>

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

// Decodes the rest of the input, one PvfSample per code, written in blocks through the header.
// Widths 2, 3 and 4 (30 means 3); any other returns false before reading.
bool zyxel_decode(Stream* in, Stream* out, int32_t width, const PvfHeader& header);
// Codes every sample that the header's reader yields until the input ends or a read fails, then
// completes the last byte with zero bits. A width other than 2, 3 or 4 codes nothing.
void zyxel_encode(Stream* in, Stream* out, int32_t width, const PvfHeader& header);

}  // namespace mv
