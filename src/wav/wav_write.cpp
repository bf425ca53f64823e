// The WAV writer and PVF to WAV: the whole PVF input is gathered first, because the 44-byte
// header carries the data length and outputs are written front to back.
#include <cstdio>
#include <cstdlib>

#include "interface/arith.h"
#include "interface/conversion.h"
#include "interface/settings.h"
#include "wav/wav.h"

namespace mv {

namespace {

#ifdef MODEMVOICE_TESTING
long grow_budget = -1;
#endif

// A growable array of samples on the ordinary heap.
class SampleBuffer {
public:
    SampleBuffer() = default;
    SampleBuffer(const SampleBuffer&) = delete;
    SampleBuffer& operator=(const SampleBuffer&) = delete;
    ~SampleBuffer() { std::free(data_); }

    // False when the buffer is full and cannot grow.
    bool push(PvfSample s) {
        if (size_ == capacity_ && !grow()) return false;
        data_[size_++] = s;
        return true;
    }
    std::size_t size() const { return size_; }
    PvfSample operator[](std::size_t i) const { return data_[i]; }

private:
    bool grow() {
#ifdef MODEMVOICE_TESTING
        if (grow_budget == 0) return false;
        if (grow_budget > 0) --grow_budget;
#endif
        if (capacity_ > SIZE_MAX / sizeof(PvfSample) - WAV_GROW_SAMPLES) return false;
        const std::size_t capacity = capacity_ + WAV_GROW_SAMPLES;
        void* grown = std::realloc(data_, capacity * sizeof(PvfSample));
        if (!grown) return false;
        data_ = static_cast<PvfSample*>(grown);
        capacity_ = capacity;
        return true;
    }

    PvfSample* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

class PvfToWav final : public ConversionSteps {
public:
    PvfToWav() : ConversionSteps(ERR_PVF_TO_WAV) {}
    int32_t read_input_header(Stream* in) override {
        return pvf_read_header(in, &header_) == 0 ? CONVERT_OK : ERR_PVF_HEADER_READ;
    }
    int32_t body(Stream* in, Stream* out) override {
        return pvf_to_wav_samples(in, out, header_, wav_bits_) == 0 ? CONVERT_OK : ERR_PVF_TO_WAV;
    }

private:
    int32_t wav_bits_ = settings.wav_bits;
    PvfHeader header_ = PVF_DEFAULT_HEADER;
};

}  // namespace

#ifdef MODEMVOICE_TESTING
void wav_grow_fail_after(long successes) { grow_budget = successes < 0 ? -1 : successes; }
#endif

void wav_write_le16(Stream* out, uint32_t value) {
    stream_putc(static_cast<int>(value & 0xFF), out);
    stream_putc(static_cast<int>((value >> 8) & 0xFF), out);
}

void wav_write_le32(Stream* out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        stream_putc(static_cast<int>((value >> shift) & 0xFF), out);
}

bool wav_data_length_fits(uint64_t samples, int32_t bytes_per_sample) {
    if (bytes_per_sample <= 0) return false;
    return samples <= (UINT64_C(0xFFFFFFFF) - 36) / static_cast<uint64_t>(bytes_per_sample);
}

int wav_write_header(Stream* out, int32_t sample_rate, int32_t channels, int32_t bytes_per_sample,
                     uint32_t samples) {
    const uint32_t b = static_cast<uint32_t>(bytes_per_sample);
    WavHeader h{};
    h.format_tag = WAV_FORMAT_PCM;
    h.channels = static_cast<uint16_t>(channels);
    h.sample_rate = static_cast<uint32_t>(sample_rate);
    h.byte_rate = h.channels * h.sample_rate * b;
    h.block_align = static_cast<uint16_t>(h.channels * b);
    h.bits_per_sample = static_cast<uint16_t>(8 * b);
    h.bytes_per_sample = bytes_per_sample;
    h.data_length = samples * b;

    stream_puts("RIFF", out);
    wav_write_le32(out, h.data_length + 36);
    stream_puts("WAVE", out);
    stream_puts("fmt ", out);
    wav_write_le32(out, 16);
    wav_write_le16(out, h.format_tag);
    wav_write_le16(out, h.channels);
    wav_write_le32(out, h.sample_rate);
    wav_write_le32(out, h.byte_rate);
    wav_write_le16(out, h.block_align);
    wav_write_le16(out, h.bits_per_sample);
    stream_puts("data", out);
    wav_write_le32(out, h.data_length);
    return 0;
}

int pvf_to_wav_samples(Stream* in, Stream* out, const PvfHeader& header, int32_t wav_bits) {
    // Wide arithmetic: a setting near INT32_MAX must not overflow on the way to its refusal.
    const int64_t b = (static_cast<int64_t>(wav_bits) + 7) / 8;
    if (b != 1 && b != 2 && b != 4) {
        std::fputs("sorry, don't understand .wav size", stderr);
        return 1;
    }
    const int32_t bytes = static_cast<int32_t>(b);

    SampleBuffer samples;
    PvfSample s;
    while (header.read_sample(in, &s)) {
        // More samples than the 32-bit length fields can describe fail like a buffer that
        // cannot grow: nothing is written.
        if (!wav_data_length_fits(samples.size() + 1, bytes)) return 1;
        if (!samples.push(s)) return 1;
    }

    const std::size_t n = samples.size();
    wav_write_header(out, header.speed, header.channels, bytes, static_cast<uint32_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
        const PvfSample v = samples[i];
        if (bytes == 1) {
            stream_putc(narrow_to_8(v) + 128, out);
        } else if (bytes == 2) {
            wav_write_le16(out, static_cast<uint32_t>(narrow_to_16(v)));
        } else {
            wav_write_le32(out, static_cast<uint32_t>(v));
        }
    }
    return 0;
}

int32_t pvf_to_wav(const void* input, void* output) {
    PvfToWav steps;
    return run_conversion(input, output, steps);
}

}  // namespace mv
