// Constant-size PCM samples read straight from an input's bytes: every sample is a 16-bit value
// n (an 8-bit one times 256), the PVF sample n * 256 of the library's WAV and LIN sample stages.
#include "engine/formats/pcm_reader.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/formats/library_bridge.h"

namespace mve {

namespace {

constexpr int64_t BLOCK_BYTES = 1 << 16;

class PcmReader final : public SampleReader {
public:
    PcmReader(ByteSource& in, const PcmForm& form) : in_(in), form_(form), left_(form.samples) {}

    int32_t channels() const override { return form_.shape.channels; }
    int32_t rate() const override { return form_.shape.rate; }
    int64_t frames() const override { return form_.shape.frames; }
    int32_t bits() const override { return form_.shape.bits; }
    bool gives_samples() const override { return true; }

    // The first sample's place, reached by reading where the input cannot seek.
    bool start(Status& status) {
        if (in_.seek(form_.offset, 0) == form_.offset) return true;
        if (in_.tell() > form_.offset) return status.fail(MVE_ERR_READ, "cannot read it again");
        unsigned char skip[4096];
        while (in_.tell() < form_.offset) {
            const int64_t n =
                in_.read(skip, std::min<int64_t>(sizeof skip, form_.offset - in_.tell()));
            if (n < 0) return failed(status);
            if (n == 0) break;
        }
        return true;
    }

    int64_t read(double* frames, int64_t count, Status& status) override {
        return typed(frames, count, MVE_SAMPLES_DOUBLE, status);
    }
    int64_t read_samples(int32_t* samples, int64_t count, Status& status) override {
        return typed(samples, count, SAMPLES_PVF, status);
    }
    int64_t read_typed(void* frames, int64_t count, int32_t type, Status& status) override {
        return typed(frames, count, type, status);
    }

    bool seek(int64_t frame, Status& status) override {
        if (!in_.seekable()) return false;
        const int64_t per_frame = int64_t{form_.bytes} * channels();
        const int64_t whole = form_.samples / channels();
        const int64_t to = std::min(frame, whole);
        if (in_.seek(form_.offset + to * per_frame, 0) < 0)
            return status.fail(MVE_ERR_READ, "cannot go to frame " + std::to_string(frame));
        left_ = form_.samples - to * channels();
        ended_ = false;
        return true;
    }
    bool rewind(Status& status) override {
        if (seek(0, status)) return true;
        return status.ok() ? status.fail(MVE_ERR_READ, "cannot read it a second time") : false;
    }

private:
    static constexpr int32_t SAMPLES_PVF = -1;  // read_samples' type: PVF samples

    bool failed(Status& status) {
        return status.fail(
            MVE_ERR_READ,
            "cannot read: " + std::string(std::strerror(in_.errnum() ? in_.errnum() : EIO)));
    }

    // Up to `bytes` bytes into `to`, fewer only at the end; -1 on failure.
    int64_t fill(unsigned char* to, int64_t bytes, Status& status) {
        int64_t done = 0;
        while (done < bytes && !ended_) {
            const int64_t n = in_.read(to + done, bytes - done);
            if (n < 0) return failed(status), -1;
            if (n == 0) ended_ = true;
            done += n;
        }
        return done;
    }

    // Whole frames of `type`; the bytes of 16-bit signed data land in an int16 output as they
    // are, others pass through a block of bytes.
    int64_t typed(void* out, int64_t count, int32_t type, Status& status) {
        const int64_t ch = channels();
        const int64_t bytes = form_.bytes;
        const int64_t want_values = std::min(count * ch, left_ / ch * ch);
        const bool in_place = type == MVE_SAMPLES_INT16 && bytes == 2;
        int64_t done = 0;  // values
        while (done < want_values) {
            const int64_t values =
                in_place ? want_values - done : std::min(want_values - done, BLOCK_BYTES / bytes);
            unsigned char* raw = in_place ? static_cast<unsigned char*>(out) + done * 2
                                          : (block_.resize(BLOCK_BYTES), block_.data());
            const int64_t got = fill(raw, values * bytes, status);
            if (got < 0) return -1;
            const int64_t n = got / bytes;
            convert(raw, n, out, done, type);
            done += n;
            if (n < values) break;
        }
        // A last partial frame is dropped, as a PVF reader drops it.
        const int64_t frames = done / ch;
        if (done % ch) ended_ = true;
        left_ -= frames * ch;
        if (done < want_values) left_ = 0;
        return frames;
    }

    // The 16-bit value of sample `i` of `raw` in one of the four forms.
    template <int Bytes, bool Signed>
    static int32_t value(const unsigned char* raw, int64_t i) {
        if constexpr (Bytes == 1) {
            const int32_t b = raw[i];
            return (Signed ? (b ^ 0x80) - 128 : b - 128) * 256;
        } else {
            const int32_t u = raw[2 * i] | raw[2 * i + 1] << 8;
            return Signed ? (u ^ 0x8000) - 0x8000 : u - 0x8000;
        }
    }

    // One loop per form and type, so that each is a plain loop the compiler vectorises.
    template <int Bytes, bool Signed>
    static void convert_form(const unsigned char* raw, int64_t n, void* out, int64_t at,
                             int32_t type) {
        switch (type) {
            case MVE_SAMPLES_INT16: {
                if (Bytes == 2 && Signed && std::endian::native == std::endian::little)
                    break;  // already in place
                auto* to = static_cast<int16_t*>(out) + at;
                for (int64_t i = 0; i < n; ++i)
                    to[i] = static_cast<int16_t>(value<Bytes, Signed>(raw, i));
                break;
            }
            case MVE_SAMPLES_INT32: {
                auto* to = static_cast<int32_t*>(out) + at;
                for (int64_t i = 0; i < n; ++i)
                    to[i] = static_cast<int32_t>(static_cast<uint32_t>(value<Bytes, Signed>(raw, i))
                                                 << 16);
                break;
            }
            case MVE_SAMPLES_FLOAT: {
                auto* to = static_cast<float*>(out) + at;
                for (int64_t i = 0; i < n; ++i)
                    to[i] = static_cast<float>(value<Bytes, Signed>(raw, i)) * (1.0f / 32768);
                break;
            }
            case MVE_SAMPLES_DOUBLE: {
                auto* to = static_cast<double*>(out) + at;
                for (int64_t i = 0; i < n; ++i)
                    to[i] = value<Bytes, Signed>(raw, i) * (1.0 / 32768);
                break;
            }
            default: {  // PVF samples
                auto* to = static_cast<int32_t*>(out) + at;
                for (int64_t i = 0; i < n; ++i) to[i] = value<Bytes, Signed>(raw, i) * 256;
                break;
            }
        }
    }

    void convert(const unsigned char* raw, int64_t n, void* out, int64_t at, int32_t type) const {
        if (form_.bytes == 1)
            (form_.is_signed ? convert_form<1, true> : convert_form<1, false>)(raw, n, out, at,
                                                                               type);
        else
            (form_.is_signed ? convert_form<2, true> : convert_form<2, false>)(raw, n, out, at,
                                                                               type);
    }

    ByteSource& in_;
    PcmForm form_;
    int64_t left_;  // samples that may still be read
    bool ended_ = false;
    std::vector<unsigned char> block_;
};

}  // namespace

std::unique_ptr<SampleReader> pcm_reader(ByteSource& in, const PcmForm& form, Status& status) {
    auto reader = std::make_unique<PcmReader>(in, form);
    if (!reader->start(status)) return nullptr;
    return reader;
}

}  // namespace mve
