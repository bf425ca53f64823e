// The WAV writer and PVF to WAV: the whole PVF input is gathered first, because the 44-byte
// header carries the data length and outputs are written front to back.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/arith.h"
#include "core/byte_order.h"
#include "core/report.h"
#include "wav/wav.h"

namespace mv {

namespace {

#ifdef MODEMVOICE_TESTING
long grow_budget = -1;
#endif

// The gathered samples, already in their WAV coding (`width` bytes each, low byte first), on
// the ordinary heap: the body is then written as it stands.
class SampleBuffer {
public:
    explicit SampleBuffer(std::size_t width) : width_(width) {}
    SampleBuffer(const SampleBuffer&) = delete;
    SampleBuffer& operator=(const SampleBuffer&) = delete;
    ~SampleBuffer() { std::free(data_); }

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    void set_size(std::size_t samples) { size_ = samples; }
    unsigned char* at(std::size_t sample) { return data_ + width_ * sample; }
    const unsigned char* bytes() const { return data_; }

    // Room for WAV_GROW_SAMPLES more samples; false when the buffer cannot grow.
    bool grow() {
#ifdef MODEMVOICE_TESTING
        if (grow_budget == 0) return false;
        if (grow_budget > 0) --grow_budget;
#endif
        if (capacity_ > SIZE_MAX / width_ - WAV_GROW_SAMPLES) return false;
        const std::size_t capacity = capacity_ + WAV_GROW_SAMPLES;
        void* grown = std::realloc(data_, capacity * width_);
        if (!grown) return false;
        data_ = static_cast<unsigned char*>(grown);
        capacity_ = capacity;
        return true;
    }

private:
    std::size_t width_;
    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// PCM samples in their WAV coding: 8 bits offset binary, 16 and 32 bits two's complement.
template <int32_t Bytes>
class WavEncoder final : public SampleEncoder {
public:
    std::size_t max_bytes(std::size_t samples) const override { return samples * Bytes; }
    std::size_t encode(const CodecSample* samples, std::size_t count,
                       unsigned char* bytes) override {
        for (std::size_t i = 0; i < count; ++i, bytes += Bytes) {
            if constexpr (Bytes == 1)
                bytes[0] = static_cast<unsigned char>(narrow_to_8(samples[i]) + 128);
            else if constexpr (Bytes == 2)
                store_le16(bytes, static_cast<uint32_t>(narrow_to_16(samples[i])));
            else
                store_le32(bytes, static_cast<uint32_t>(samples[i]));
        }
        return count * Bytes;
    }
    std::size_t flush(unsigned char*) override { return 0; }
};

// Reads every sample into the buffer, a block at a time; false when there are more than the
// header can describe or the buffer cannot grow.
bool gather(Stream* in, const PvfHeader& header, SampleEncoder& encoder, int32_t bytes,
            SampleBuffer& samples) {
    const uint64_t max_samples = wav_max_samples(bytes);
    PvfSample block[PVF_BLOCK_SAMPLES];
    std::size_t count = 0;
    for (;;) {
        const std::size_t got = pvf_read_block(in, header, block, PVF_BLOCK_SAMPLES);
        if (count + got > max_samples) return false;
        while (samples.capacity() < count + got)
            if (!samples.grow()) return false;
        encoder.encode(block, got, samples.at(count));
        count += got;
        samples.set_size(count);
        if (got < PVF_BLOCK_SAMPLES) return true;
    }
}

class PvfToWav final : public FromPvfSteps {
public:
    explicit PvfToWav(int32_t wav_bits) : FromPvfSteps(ERR_PVF_TO_WAV), wav_bits_(wav_bits) {}
    int32_t body(Stream* in, Stream* out) override {
        return pvf_to_wav_samples(in, out, pvf_, wav_bits_) ? CONVERT_OK : ERR_PVF_TO_WAV;
    }

private:
    int32_t wav_bits_;
};

}  // namespace

std::unique_ptr<SampleEncoder> wav_sample_encoder(int32_t bytes_per_sample) {
    switch (bytes_per_sample) {
        case 1:
            return std::make_unique<WavEncoder<1>>();
        case 2:
            return std::make_unique<WavEncoder<2>>();
        case 4:
            return std::make_unique<WavEncoder<4>>();
        default:
            return nullptr;
    }
}

#ifdef MODEMVOICE_TESTING
void wav_grow_fail_after(long successes) { grow_budget = successes < 0 ? -1 : successes; }
#endif

void wav_write_header(Stream* out, int32_t sample_rate, int32_t channels, int32_t bytes_per_sample,
                      uint32_t samples) {
    const uint32_t b = static_cast<uint32_t>(bytes_per_sample);
    const auto n_channels = static_cast<uint16_t>(channels);
    const auto rate = static_cast<uint32_t>(sample_rate);
    const uint32_t data_length = samples * b;

    unsigned char h[WAV_HEADER_BYTES];
    std::memcpy(h, "RIFF", 4);
    store_le32(h + 4, data_length + 36);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    store_le32(h + 16, 16);
    store_le16(h + 20, WAV_FORMAT_PCM);
    store_le16(h + 22, n_channels);
    store_le32(h + 24, rate);
    store_le32(h + 28, n_channels * rate * b);  // byte rate
    store_le16(h + 32, n_channels * b);         // block align
    store_le16(h + 34, 8 * b);                  // bits per sample
    std::memcpy(h + 36, "data", 4);
    store_le32(h + 40, data_length);
    stream_write(h, WAV_HEADER_BYTES, 1, out);
}

bool pvf_to_wav_samples(Stream* in, Stream* out, const PvfHeader& header, int32_t wav_bits) {
    // Wide arithmetic: a setting near INT32_MAX must not overflow on the way to its refusal.
    const int64_t b = (static_cast<int64_t>(wav_bits) + 7) / 8;
    if (b != 1 && b != 2 && b != 4) {
        report("sorry, don't understand .wav size");
        return false;
    }
    const int32_t bytes = static_cast<int32_t>(b);

    // More samples than the 32-bit length fields can describe fail like a buffer that cannot
    // grow: nothing is written.
    SampleBuffer samples(static_cast<std::size_t>(bytes));
    WavEncoder<1> offset8;
    WavEncoder<2> signed16;
    WavEncoder<4> signed32;
    SampleEncoder& encoder = bytes == 1   ? static_cast<SampleEncoder&>(offset8)
                             : bytes == 2 ? static_cast<SampleEncoder&>(signed16)
                                          : static_cast<SampleEncoder&>(signed32);
    if (!gather(in, header, encoder, bytes, samples)) return false;

    const std::size_t n = samples.size();
    wav_write_header(out, header.speed, header.channels, bytes, static_cast<uint32_t>(n));
    // The body in pieces of whole samples, each taken by the output in one step (a file takes
    // a piece this large straight from the buffer).
    constexpr std::size_t PIECE = std::size_t{1} << 20;
    const std::size_t total = n * static_cast<std::size_t>(bytes);
    for (std::size_t at = 0; at < total; at += PIECE)
        stream_write(samples.bytes() + at, 1, total - at < PIECE ? total - at : PIECE, out);
    return true;
}

int32_t pvf_to_wav(const Locations& where, const void* input, void* output, int32_t wav_bits) {
    PvfToWav steps(wav_bits);
    return run_conversion(where, input, output, steps);
}

}  // namespace mv
