// A searching encoder for the ZyXEL ADPCM codings: codes chosen a few samples late by a search
// over paths of codes, for the least squared error of what the decoder will play.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pvf/pvf.h"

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

// A block object: samples in, whole bytes out, and flush at the end. The bytes it writes are
// codes for the library's ZyXEL decoder, packed as the library's encoder packs them (the last
// byte filled up with zero bits), one code per sample. Its model of the decoder is exact and all
// integer, so the same samples give the same bytes on every platform.
class ZyxelSearchEncoder {
public:
    // Widths 2, 3 and 4; valid() is false for any other, or for a search outside its bounds.
    ZyxelSearchEncoder(int32_t width, ZyxelSearch search);
    ~ZyxelSearchEncoder();
    ZyxelSearchEncoder(const ZyxelSearchEncoder&) = delete;
    ZyxelSearchEncoder& operator=(const ZyxelSearchEncoder&) = delete;

    bool valid() const { return impl_ != nullptr; }
    // Room that encode() needs for `samples` samples, and flush() at most.
    static std::size_t encode_bytes(std::size_t samples) { return samples / 2 + 2; }
    static constexpr std::size_t FLUSH_BYTES = 10;

    // Codes the samples; writes the bytes that became whole (codes decided so far) and returns
    // how many.
    std::size_t encode(const PvfSample* samples, std::size_t count, unsigned char* bytes);
    // Decides the codes still open and writes them with the last partial byte; returns the
    // number of bytes. The encoder then takes nothing more.
    std::size_t flush(unsigned char* bytes);

    // Checks: the decoder's output for every code decided, appended to `samples` (null: none),
    // and the squared error of that output (each sample and output bounded to the PVF range)
    // against the samples, summed once flushed.
    void record_output(std::vector<PvfSample>* samples);
    uint64_t squared_error() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace mv
