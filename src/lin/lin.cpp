// PVF to LIN and LIN to PVF, through a signed 16-bit intermediate value.
#include "lin/lin.h"

#include "interface/arith.h"
#include "interface/conversion.h"
#include "interface/settings.h"

namespace mv {

int pvf_to_lin_samples(Stream* in, Stream* out, const PvfHeader& header, int32_t is_signed,
                       int32_t is_16bit) {
    if (stream_eof(in)) return 0;
    do {
        PvfSample s;
        if (!header.read_sample(in, &s)) return 0;
        int32_t v = narrow_to_16(s);
        if (!is_signed) v += 0x8000;
        if (is_16bit) stream_putc(v & 0xFF, out);
        stream_putc((v >> 8) & 0xFF, out);
    } while (!stream_eof(in));
    return 0;
}

int lin_to_pvf_samples(Stream* in, Stream* out, const PvfHeader& header, int32_t is_signed,
                       int32_t is_16bit) {
    for (;;) {
        const int b0 = stream_getc(in);
        if (b0 < 0) return 0;
        int32_t n;
        if (is_16bit) {
            const int b1 = stream_getc(in);
            if (b1 < 0) return 0;
            n = b0 + 256 * b1;
        } else {
            n = 256 * b0;
        }
        if (is_signed) {
            if (n > 0x7FFF) n -= 0x10000;
        } else {
            n -= 0x8000;
        }
        header.write_sample(out, n * 256);
    }
}

namespace {

class PvfToLin final : public ConversionSteps {
public:
    PvfToLin() : ConversionSteps(ERR_PVF_TO_LIN) {}
    int32_t read_input_header(Stream* in) override {
        return pvf_read_header(in, &header_) == 0 ? CONVERT_OK : ERR_PVF_HEADER_READ;
    }
    int32_t body(Stream* in, Stream* out) override {
        return pvf_to_lin_samples(in, out, header_, is_signed_, is_16bit_) == 0 ? CONVERT_OK
                                                                                : ERR_PVF_TO_LIN;
    }

private:
    int32_t is_signed_ = settings.lin_signed;
    int32_t is_16bit_ = settings.lin_16bit;
    PvfHeader header_ = PVF_DEFAULT_HEADER;
};

class LinToPvf final : public ConversionSteps {
public:
    LinToPvf() : ConversionSteps(ERR_LIN_TO_PVF) {
        header_.ascii = settings.pvf_ascii;
        header_.speed = settings.lin_speed;
        header_.bits = settings.pvf_bits;
    }
    int32_t write_output_header(Stream* out) override {
        return pvf_write_header(out, &header_) == 0 ? CONVERT_OK : ERR_PVF_HEADER_WRITE;
    }
    int32_t body(Stream* in, Stream* out) override {
        return lin_to_pvf_samples(in, out, header_, is_signed_, is_16bit_) == 0 ? CONVERT_OK
                                                                                : ERR_LIN_TO_PVF;
    }

private:
    int32_t is_signed_ = settings.lin_signed;
    int32_t is_16bit_ = settings.lin_16bit;
    PvfHeader header_ = PVF_DEFAULT_HEADER;
};

}  // namespace

int32_t pvf_to_lin(const void* input, void* output) {
    PvfToLin steps;
    return run_conversion(input, output, steps);
}

int32_t lin_to_pvf(const void* input, void* output) {
    LinToPvf steps;
    return run_conversion(input, output, steps);
}

}  // namespace mv
