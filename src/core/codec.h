// The codec layer's common shape: a block decoder turns bytes into samples and a block encoder
// samples into bytes, each holding its own state between blocks. No stream, file or thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mv {

// A sample at the library's scale: full scale is +-0x800000 (the PvfSample of pvf/pvf.h).
using CodecSample = int32_t;

// Bytes to samples. Blocks may be of any size, down to one byte: bytes of a unit that is not
// yet complete (part of a 3-bit code, of a sample, of a GSM record) are kept for the next
// block. Once ended() the data has given all it will (a frame the codec refuses, text that is
// no number, a WAV data chunk's length reached): further bytes give no samples.
class SampleDecoder {
public:
    virtual ~SampleDecoder() = default;
    // Room that decode() needs for a block of `bytes` bytes, and finish() for bytes = 0.
    virtual std::size_t max_samples(std::size_t bytes) const = 0;
    // Decodes a block; returns the number of samples stored.
    virtual std::size_t decode(const unsigned char* bytes, std::size_t count,
                               CodecSample* samples) = 0;
    // The end of the data: the samples that what was kept still gives (bytes of an incomplete
    // last unit are dropped). After it, the decoder has ended.
    virtual std::size_t finish(CodecSample* samples) = 0;
    virtual bool ended() const = 0;
};

// A decoder whose kept bytes never make a sample at the end (part of a code or of a sample):
// finish() only ends it. The fixed-size sample forms and the ZyXEL codes share this end.
class DroppingDecoder : public SampleDecoder {
public:
    std::size_t finish(CodecSample*) override {
        ended_ = true;
        return 0;
    }
    bool ended() const override { return ended_; }

protected:
    bool ended_ = false;
};

// Samples to bytes. Samples that do not yet fill a unit (a byte of codes, a GSM frame) are kept
// for the next block; flush() completes the last one.
class SampleEncoder {
public:
    virtual ~SampleEncoder() = default;
    // Room that encode() needs for a block of `samples` samples, and flush() for samples = 0.
    virtual std::size_t max_bytes(std::size_t samples) const = 0;
    // Codes a block; returns the number of bytes stored.
    virtual std::size_t encode(const CodecSample* samples, std::size_t count,
                               unsigned char* bytes) = 0;
    // The end of the samples: the last partial byte (low bits zero) or record (the frame
    // completed with silence). Returns the number of bytes stored.
    virtual std::size_t flush(unsigned char* bytes) = 0;
};

}  // namespace mv
