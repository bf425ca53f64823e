// The WAV writer and PVF to WAV: the whole PVF input is gathered first, because the 44-byte
// header carries the data length and outputs are written front to back.
#include <cstdlib>
#include <cstring>

#include "core/arith.h"
#include "core/byte_order.h"
#include "core/report.h"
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

class PvfToWav final : public FromPvfSteps {
public:
    explicit PvfToWav(int32_t wav_bits) : FromPvfSteps(ERR_PVF_TO_WAV), wav_bits_(wav_bits) {}
    int32_t body(Stream* in, Stream* out) override {
        return pvf_to_wav_samples(in, out, pvf_, wav_bits_) == 0 ? CONVERT_OK : ERR_PVF_TO_WAV;
    }

private:
    int32_t wav_bits_;
};

}  // namespace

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

int pvf_to_wav_samples(Stream* in, Stream* out, const PvfHeader& header, int32_t wav_bits) {
    // Wide arithmetic: a setting near INT32_MAX must not overflow on the way to its refusal.
    const int64_t b = (static_cast<int64_t>(wav_bits) + 7) / 8;
    if (b != 1 && b != 2 && b != 4) {
        report("sorry, don't understand .wav size");
        return 1;
    }
    const int32_t bytes = static_cast<int32_t>(b);

    SampleBuffer samples;
    const uint64_t max_samples = wav_max_samples(bytes);
    PvfSample s;
    while (header.read_sample(in, &s)) {
        // More samples than the 32-bit length fields can describe fail like a buffer that
        // cannot grow: nothing is written.
        if (samples.size() >= max_samples) return 1;
        if (!samples.push(s)) return 1;
    }

    const std::size_t n = samples.size();
    wav_write_header(out, header.speed, header.channels, bytes, static_cast<uint32_t>(n));
    // One write per sample, low byte first.
    unsigned char b4[4];
    for (std::size_t i = 0; i < n; ++i) {
        const PvfSample v = samples[i];
        if (bytes == 1) {
            stream_putc(narrow_to_8(v) + 128, out);
        } else if (bytes == 2) {
            store_le16(b4, static_cast<uint32_t>(narrow_to_16(v)));
            stream_write(b4, 2, 1, out);
        } else {
            store_le32(b4, static_cast<uint32_t>(v));
            stream_write(b4, 4, 1, out);
        }
    }
    return 0;
}

int32_t pvf_to_wav(const Locations& where, const void* input, void* output, int32_t wav_bits) {
    PvfToWav steps(wav_bits);
    return run_conversion(where, input, output, steps);
}

}  // namespace mv
