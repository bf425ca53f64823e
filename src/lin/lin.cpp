// PVF to LIN and LIN to PVF, through a signed 16-bit intermediate value.
#include "lin/lin.h"

#include <cstdint>
#include <type_traits>

#include "core/arith.h"
#include "core/byte_order.h"

namespace mv {

namespace {

// The loops are instantiated per LIN form, so that no test of the form is left per sample. They
// run through cursors, and through unchecked runs wherever both windows hold the next samples
// whole.
template <bool Is16bit, bool IsSigned, class Read>
void pvf_to_lin_loop(Stream* input, Stream* output, Read read) {
    StreamCursor cin(input), cout(output);
    constexpr std::size_t out_bytes = Is16bit ? 2 : 1;
    stream_run_samples<Read::bytes, out_bytes>(cin, cout, UINT64_MAX, [&](auto in, auto out) {
        if (stream_eof(in)) return false;
        PvfSample s;
        if (!read(in, &s)) return false;
        int32_t v = narrow_to_16(s);
        if constexpr (!IsSigned) v += 0x8000;
        // Low byte first, stored in one step (two byte stores read back as one 16-bit load
        // would stall); an 8-bit sample is the high byte alone.
        if constexpr (Is16bit) {
            unsigned char bytes[2];
            store_le16(bytes, static_cast<uint32_t>(v));
            stream_write(bytes, 2, 1, out);
        } else {
            stream_putc((v >> 8) & 0xFF, out);
        }
        return true;
    });
}

template <bool Is16bit, bool IsSigned, class Write>
void lin_to_pvf_loop(Stream* input, Stream* output, Write write) {
    StreamCursor cin(input), cout(output);
    constexpr std::size_t in_bytes = Is16bit ? 2 : 1;
    stream_run_samples<in_bytes, Write::bytes>(cin, cout, UINT64_MAX, [&](auto in, auto out) {
        // A sample's bytes in one read: a lone last byte ends the loop as a failed byte would.
        unsigned char b[2];
        int32_t n;
        if constexpr (Is16bit) {
            if (stream_read(b, 2, 1, in) != 1) return false;
            n = load_le16(b);
        } else {
            const int b0 = stream_getc(in);
            if (b0 < 0) return false;
            n = 256 * b0;
        }
        if constexpr (IsSigned) {
            if (n > 0x7FFF) n -= 0x10000;
        } else {
            n -= 0x8000;
        }
        write(out, n * 256);
        return true;
    });
}

// Calls loop with the LIN form as compile-time flags.
template <class Loop>
void with_lin_form(const LinForm& lin, Loop&& loop) {
    const bool wide = lin.is_16bit != 0, is_signed = lin.is_signed != 0;
    if (wide && is_signed)
        loop(std::true_type{}, std::true_type{});
    else if (wide)
        loop(std::true_type{}, std::false_type{});
    else if (is_signed)
        loop(std::false_type{}, std::true_type{});
    else
        loop(std::false_type{}, std::false_type{});
}

}  // namespace

int pvf_to_lin_samples(Stream* in, Stream* out, const PvfHeader& header, const LinForm& lin) {
    with_reader(header.read_sample, [&](auto read) {
        with_lin_form(lin, [&](auto wide, auto is_signed) {
            pvf_to_lin_loop<wide(), is_signed()>(in, out, read);
        });
    });
    return 0;
}

int lin_to_pvf_samples(Stream* in, Stream* out, const PvfHeader& header, const LinForm& lin) {
    with_writer(header.write_sample, [&](auto write) {
        with_lin_form(lin, [&](auto wide, auto is_signed) {
            lin_to_pvf_loop<wide(), is_signed()>(in, out, write);
        });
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
