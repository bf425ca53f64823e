// PVF to LIN and LIN to PVF, through a signed 16-bit intermediate value.
#include "lin/lin.h"

#include <cstdint>

#include "core/arith.h"
#include "core/byte_order.h"

namespace mv {

namespace {

// One form's samples. Encoding narrows to 16 bits (an 8-bit sample is the high byte alone);
// decoding widens back.
template <bool Is16bit, bool IsSigned>
class LinEncoder final : public SampleEncoder {
public:
    static constexpr std::size_t WIDTH = Is16bit ? 2 : 1;
    std::size_t max_bytes(std::size_t samples) const override { return samples * WIDTH; }
    std::size_t encode(const CodecSample* samples, std::size_t count,
                       unsigned char* bytes) override {
        for (std::size_t i = 0; i < count; ++i) {
            int32_t v = narrow_to_16(samples[i]);
            if constexpr (!IsSigned) v += 0x8000;
            // Low byte first; an 8-bit sample is the high byte alone.
            if constexpr (Is16bit)
                store_le16(bytes + 2 * i, static_cast<uint32_t>(v));
            else
                bytes[i] = static_cast<unsigned char>(v >> 8);
        }
        return count * WIDTH;
    }
    std::size_t flush(unsigned char*) override { return 0; }
};

template <bool Is16bit, bool IsSigned>
class LinDecoder final : public DroppingDecoder {
public:
    static constexpr std::size_t WIDTH = Is16bit ? 2 : 1;
    std::size_t max_samples(std::size_t bytes) const override { return (bytes + 1) / WIDTH; }
    std::size_t decode(const unsigned char* bytes, std::size_t count,
                       CodecSample* samples) override {
        std::size_t n = 0;
        if (Is16bit && held_ && count > 0) {
            const unsigned char pair[2] = {low_, bytes[0]};
            widen(pair, samples, 1);
            held_ = false;
            ++bytes;
            --count;
            n = 1;
        }
        widen(bytes, samples + n, count / WIDTH);
        n += count / WIDTH;
        if (Is16bit && count % 2 == 1) {
            low_ = bytes[count - 1];
            held_ = true;
        }
        return n;
    }

private:
    static void widen(const unsigned char* bytes, CodecSample* samples, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            int32_t n = Is16bit ? load_le16(bytes + 2 * i) : 256 * bytes[i];
            if constexpr (IsSigned) {
                if (n > 0x7FFF) n -= 0x10000;
            } else {
                n -= 0x8000;
            }
            samples[i] = n * 256;
        }
    }
    unsigned char low_ = 0;  // the first byte of a 16-bit sample split between blocks
    bool held_ = false;
};

// The loops are instantiated per LIN form, so that no test of the form is left per sample; each
// pass reads a block, converts it between local arrays and writes it.
template <bool Is16bit, bool IsSigned>
void pvf_to_lin_loop(Stream* in, Stream* out, const PvfHeader& header) {
    using Encoder = LinEncoder<Is16bit, IsSigned>;
    Encoder encoder;
    PvfSample samples[PVF_BLOCK_SAMPLES];
    unsigned char local[PVF_BLOCK_SAMPLES * Encoder::WIDTH];
    for (;;) {
        const std::size_t got = pvf_read_block(in, header, samples, PVF_BLOCK_SAMPLES);
        unsigned char* window = stream_take(out, got * Encoder::WIDTH);
        const std::size_t n = encoder.encode(samples, got, window ? window : local);
        if (!window) stream_write(local, 1, n, out);
        if (got < PVF_BLOCK_SAMPLES) return;
    }
}

// Samples until the input ends; a lone last byte of a 16-bit sample ends them as a missing byte
// would.
template <bool Is16bit, bool IsSigned>
void lin_to_pvf_loop(Stream* in, Stream* out, const PvfHeader& header) {
    using Decoder = LinDecoder<Is16bit, IsSigned>;
    Decoder decoder;
    pvf_write_decoded(in, out, header, decoder, Decoder::WIDTH, UINT64_MAX);
}

// One row per LIN form: its two loops and its two objects.
struct LinLoops {
    void (*from_pvf)(Stream*, Stream*, const PvfHeader&);
    void (*to_pvf)(Stream*, Stream*, const PvfHeader&);
    std::unique_ptr<SampleEncoder> (*encoder)();
    std::unique_ptr<SampleDecoder> (*decoder)();
};

template <bool Is16bit, bool IsSigned>
std::unique_ptr<SampleEncoder> make_encoder() {
    return std::make_unique<LinEncoder<Is16bit, IsSigned>>();
}
template <bool Is16bit, bool IsSigned>
std::unique_ptr<SampleDecoder> make_decoder() {
    return std::make_unique<LinDecoder<Is16bit, IsSigned>>();
}

template <bool Is16bit, bool IsSigned>
constexpr LinLoops LOOPS = {pvf_to_lin_loop<Is16bit, IsSigned>, lin_to_pvf_loop<Is16bit, IsSigned>,
                            make_encoder<Is16bit, IsSigned>, make_decoder<Is16bit, IsSigned>};

// Any nonzero flag counts as set.
const LinLoops& loops_of(const LinForm& lin) {
    static constexpr LinLoops FORMS[2][2] = {{LOOPS<false, false>, LOOPS<false, true>},
                                             {LOOPS<true, false>, LOOPS<true, true>}};
    return FORMS[lin.is_16bit != 0][lin.is_signed != 0];
}

}  // namespace

std::unique_ptr<SampleDecoder> lin_decoder(const LinForm& lin) { return loops_of(lin).decoder(); }
std::unique_ptr<SampleEncoder> lin_encoder(const LinForm& lin) { return loops_of(lin).encoder(); }

void pvf_to_lin_samples(Stream* in, Stream* out, const PvfHeader& header, const LinForm& lin) {
    loops_of(lin).from_pvf(in, out, header);
}

void lin_to_pvf_samples(Stream* in, Stream* out, const PvfHeader& header, const LinForm& lin) {
    loops_of(lin).to_pvf(in, out, header);
}

namespace {

class PvfToLin final : public FromPvfSteps {
public:
    explicit PvfToLin(const LinForm& lin) : FromPvfSteps(ERR_PVF_TO_LIN), lin_(lin) {}
    int32_t body(Stream* in, Stream* out) override {
        pvf_to_lin_samples(in, out, pvf_, lin_);
        return CONVERT_OK;
    }

private:
    LinForm lin_;
};

class LinToPvf final : public ToPvfSteps {
public:
    LinToPvf(const LinForm& lin, const PvfForm& pvf) : ToPvfSteps(ERR_LIN_TO_PVF, pvf), lin_(lin) {
        pvf_.speed = lin.speed;
    }
    int32_t body(Stream* in, Stream* out) override {
        lin_to_pvf_samples(in, out, pvf_, lin_);
        return CONVERT_OK;
    }

private:
    LinForm lin_;
};

}  // namespace

int32_t pvf_to_lin(const Locations& where, const void* input, void* output, const LinForm& lin) {
    PvfToLin steps(lin);
    return run_conversion(where, input, output, steps);
}

int32_t lin_to_pvf(const Locations& where, const void* input, void* output, const LinForm& lin,
                   const PvfForm& pvf) {
    LinToPvf steps(lin, pvf);
    return run_conversion(where, input, output, steps);
}

}  // namespace mv
