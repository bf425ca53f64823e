// A searching encoder for the ZyXEL ADPCM codings: codes chosen a few samples late by a search
// over paths of codes, for the least squared error of what the decoder will play.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/codec.h"

namespace mv {

// How wide the search is: the paths kept at each sample, and how many samples a code stays
// open before it is decided (at most 64 / width; 0: that many).
struct ZyxelSearch {
    int32_t paths;
    int32_t delay;
};

// The widths the engine's quality levels stand for.
inline constexpr ZyxelSearch ZYXEL_SEARCH_GOOD = {32, 8};
inline constexpr ZyxelSearch ZYXEL_SEARCH_BEST = {128, 0};

// A block object of the codec layer: samples in, bytes of decided codes out, flush at the end.
// The bytes are codes for the library's ZyXEL decoder, packed as the library's encoder packs
// them (the last byte filled up with zero bits), one code per sample. Its model of the decoder is
// exact and all integer, so the same samples give the same bytes on every platform.
class ZyxelSearchEncoder : public SampleEncoder {
public:
    // Checks: the decoder's output for every code decided, appended to `samples` (null: none),
    // and the squared error of that output (each sample and output bounded to the PVF range)
    // against the samples, summed once flushed.
    virtual void record_output(std::vector<CodecSample>* samples) = 0;
    virtual uint64_t squared_error() const = 0;
};

// The search of a width (2, 3 or 4), or null for any other width or a search outside its bounds
// (1 to 4096 paths; a delay of 0 to 64 / width).
std::unique_ptr<ZyxelSearchEncoder> zyxel_search_encoder(int32_t width, ZyxelSearch search);

}  // namespace mv
