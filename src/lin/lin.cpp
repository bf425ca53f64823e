// PVF to LIN and LIN to PVF, through a signed 16-bit intermediate value.
#include "lin/lin.h"

#include "core/arith.h"
#include "core/byte_order.h"

namespace mv {

namespace {

// The loops take everything by value: a local cannot be changed by the byte stores through the
// streams, so nothing is loaded again per sample.
template <class Read>
void pvf_to_lin_loop(Stream* in, Stream* out, Read read, bool is_16bit, bool is_signed) {
    if (stream_eof(in)) return;
    do {
        PvfSample s;
        if (!read(in, &s)) return;
        int32_t v = narrow_to_16(s);
        if (!is_signed) v += 0x8000;
        // Low byte first; an 8-bit sample is the high byte alone.
        const unsigned char bytes[2] = {static_cast<unsigned char>(v & 0xFF),
                                        static_cast<unsigned char>((v >> 8) & 0xFF)};
        if (is_16bit)
            stream_write(bytes, 2, 1, out);
        else
            stream_putc(bytes[1], out);
    } while (!stream_eof(in));
}

template <class Write>
void lin_to_pvf_loop(Stream* in, Stream* out, Write write, bool is_16bit, bool is_signed) {
    for (;;) {
        // A sample's bytes in one read: a lone last byte ends the loop as a failed byte would.
        unsigned char b[2];
        int32_t n;
        if (is_16bit) {
            if (stream_read(b, 2, 1, in) != 1) return;
            n = load_le16(b);
        } else {
            const int b0 = stream_getc(in);
            if (b0 < 0) return;
            n = 256 * b0;
        }
        if (is_signed) {
            if (n > 0x7FFF) n -= 0x10000;
        } else {
            n -= 0x8000;
        }
        write(out, n * 256);
    }
}

}  // namespace

int pvf_to_lin_samples(Stream* in, Stream* out, const PvfHeader& header, const LinForm& lin) {
    with_reader(header.read_sample, [&](auto read) {
        pvf_to_lin_loop(in, out, read, lin.is_16bit != 0, lin.is_signed != 0);
    });
    return 0;
}

int lin_to_pvf_samples(Stream* in, Stream* out, const PvfHeader& header, const LinForm& lin) {
    with_writer(header.write_sample, [&](auto write) {
        lin_to_pvf_loop(in, out, write, lin.is_16bit != 0, lin.is_signed != 0);
    });
    return 0;
}

namespace {

class PvfToLin final : public FromPvfSteps {
public:
    explicit PvfToLin(const LinForm& lin) : FromPvfSteps(ERR_PVF_TO_LIN), lin_(lin) {}
    int32_t body(Stream* in, Stream* out) override {
        return pvf_to_lin_samples(in, out, pvf_, lin_) == 0 ? CONVERT_OK : ERR_PVF_TO_LIN;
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
        return lin_to_pvf_samples(in, out, pvf_, lin_) == 0 ? CONVERT_OK : ERR_LIN_TO_PVF;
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
