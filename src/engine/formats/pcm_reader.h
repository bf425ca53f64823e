// Constant-size PCM samples read straight from an input's bytes (8-bit and 16-bit, signed or
// not, low byte first): the data of the library's WAV and LIN forms, decoded as its sample stages
// decode them, in any sample type and from any frame without decoding what lies before.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/base/audio.h"

namespace mve {

struct PcmForm {
    int32_t bytes = 2;            // per sample: 1 or 2
    bool is_signed = true;        // else offset binary (0x80, 0x8000 stand for 0)
    int64_t offset = 0;           // where the first sample lies in the input
    int64_t samples = INT64_MAX;  // at most this many are read (a data chunk's length)
    AudioShape shape;             // rate, channels, bits and the frames where known
};

// Reads from `in` (which outlives the reader); null with the reason in `status`.
std::unique_ptr<SampleReader> pcm_reader(ByteSource& in, const PcmForm& form, Status& status);

}  // namespace mve
