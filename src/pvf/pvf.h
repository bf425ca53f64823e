// PVF, the hub format: the PvfSample value, the PvfHeader record, the header reader and writer,
// the twelve sample readers and writers (binary and text, 8, 16 and 32 bits), and the PVF side
// that the conversions to and from PVF share.
#pragma once

#include <cstdint>

#include "core/arith.h"
#include "core/byte_order.h"
#include "core/conversion.h"
#include "stream/stream.h"

namespace mv {

// Full scale is +-0x800000; an 8-bit value v stands for v * 65536, a 16-bit one for v * 256.
using PvfSample = int32_t;

// The value a sample reader stores when its read failed; readers also return false then, so a
// real sample of -1 is never mistaken for the end.
constexpr PvfSample PVF_READ_FAILED = -1;
constexpr int PVF_HEADER_LINE_MAX = 256;
constexpr int32_t PVF_MAX_CHANNELS = 32;
constexpr int32_t PVF_MAX_SPEED = 50000;

// A sample reader gives the next sample in *sample and returns true, or stores PVF_READ_FAILED
// and returns false when no further sample could be read.
using PvfSampleReader = bool (*)(Stream* in, PvfSample* sample);
using PvfSampleWriter = void (*)(Stream* out, PvfSample sample);

struct PvfHeader {
    int32_t ascii;  // 0: binary samples ("PVF1"); else decimal text ("PVF2")
    int32_t channels;
    int32_t speed;
    int32_t bits;  // 8, 16 or 32
    PvfSampleReader read_sample;
    PvfSampleWriter write_sample;
};

extern const PvfHeader PVF_DEFAULT_HEADER;

// The form of PVF outputs, from the PVF settings.
struct PvfForm {
    int32_t ascii;
    int32_t bits;
};

// 0 on success, with the input at the first sample byte; 1 when the header is rejected.
int pvf_read_header(Stream* in, PvfHeader* header);
// Writes the magic and the header line and chooses write_sample; 0 on success, 1 when bits is
// not 8, 16 or 32 (nothing written) or the stream did not take the whole text.
int pvf_write_header(Stream* out, PvfHeader* header);

// The binary forms are defined here, over either kind of stream handle (a Stream or a
// StreamCursor), so that the sample loops can have them inlined (see with_reader and
// with_writer). The named functions are these forms for a Stream; their addresses are the same
// in every unit.
template <int Bits, class In>
inline bool pvf_read_binary(In in, PvfSample* sample) {
    unsigned char b[Bits / 8];
    if (stream_read(b, sizeof b, 1, in) != 1) {
        *sample = PVF_READ_FAILED;
        return false;
    }
    if constexpr (Bits == 8)
        *sample = static_cast<int8_t>(b[0]) * 65536;
    else if constexpr (Bits == 16)
        *sample = sign_extend16(load_le16(b)) * 256;
    else
        *sample = static_cast<int32_t>(load_le32(b));
    return true;
}
template <int Bits, class Out>
inline void pvf_write_binary(Out out, PvfSample sample) {
    if constexpr (Bits == 8) {
        stream_putc(narrow_to_8(sample) & 0xFF, out);
    } else {
        unsigned char b[Bits / 8];
        if constexpr (Bits == 16)
            store_le16(b, static_cast<uint32_t>(narrow_to_16(sample)));
        else
            store_le32(b, static_cast<uint32_t>(sample));
        stream_write(b, sizeof b, 1, out);
    }
}
inline bool pvf_read_binary8(Stream* in, PvfSample* sample) {
    return pvf_read_binary<8>(in, sample);
}
inline bool pvf_read_binary16(Stream* in, PvfSample* sample) {
    return pvf_read_binary<16>(in, sample);
}
inline bool pvf_read_binary32(Stream* in, PvfSample* sample) {
    return pvf_read_binary<32>(in, sample);
}
bool pvf_read_ascii8(Stream* in, PvfSample* sample);
bool pvf_read_ascii16(Stream* in, PvfSample* sample);
bool pvf_read_ascii32(Stream* in, PvfSample* sample);
inline void pvf_write_binary8(Stream* out, PvfSample sample) { pvf_write_binary<8>(out, sample); }
inline void pvf_write_binary16(Stream* out, PvfSample sample) { pvf_write_binary<16>(out, sample); }
inline void pvf_write_binary32(Stream* out, PvfSample sample) { pvf_write_binary<32>(out, sample); }
void pvf_write_ascii8(Stream* out, PvfSample sample);
void pvf_write_ascii16(Stream* out, PvfSample sample);
void pvf_write_ascii32(Stream* out, PvfSample sample);

// Decimal integers as the text form reads them: leading white space skipped, an optional sign,
// decimal digits. Values beyond the signed 32-bit range saturate to INT32_MIN or INT32_MAX.
// Reads from a stream (one byte of look-ahead is given back) or from a string.
bool pvf_scan_int(Stream* in, int32_t* value);
// Returns the number of characters taken from text (0 when no number was converted).
int pvf_parse_int(const char* text, int length, int32_t* value);

// ---- sample loops -----------------------------------------------------------------------

// The sample function as a loop calls it: read(in, &sample) or write(out, sample), with the
// handle a Stream or a StreamCursor. A binary form is inlined; any other function (the text
// forms, or one a caller installed) is called on the stream itself.
template <int Bits>
struct BinaryReader {
    static constexpr std::size_t bytes = Bits / 8;  // per sample
    template <class In>
    bool operator()(In in, PvfSample* sample) const {
        return pvf_read_binary<Bits>(in, sample);
    }
};
template <int Bits>
struct BinaryWriter {
    static constexpr std::size_t bytes = Bits / 8;
    template <class Out>
    void operator()(Out out, PvfSample sample) const {
        pvf_write_binary<Bits>(out, sample);
    }
};
struct AnyReader {
    static constexpr std::size_t bytes = 0;  // not fixed
    PvfSampleReader read;
    template <class In>
    bool operator()(In in, PvfSample* sample) const {
        return stream_call(in, [&](Stream* s) { return read(s, sample); });
    }
};
struct AnyWriter {
    static constexpr std::size_t bytes = 0;
    PvfSampleWriter write;
    template <class Out>
    void operator()(Out out, PvfSample sample) const {
        stream_call(out, [&](Stream* s) { write(s, sample); });
    }
};

// Runs `loop` with the header's reader (or writer) as one of the function objects above. The
// samples still pass one at a time; only the call per sample goes.
template <class Loop>
decltype(auto) with_reader(PvfSampleReader read, Loop&& loop) {
    if (read == pvf_read_binary16) return loop(BinaryReader<16>{});
    if (read == pvf_read_binary8) return loop(BinaryReader<8>{});
    if (read == pvf_read_binary32) return loop(BinaryReader<32>{});
    return loop(AnyReader{read});
}
template <class Loop>
decltype(auto) with_writer(PvfSampleWriter write, Loop&& loop) {
    if (write == pvf_write_binary16) return loop(BinaryWriter<16>{});
    if (write == pvf_write_binary8) return loop(BinaryWriter<8>{});
    if (write == pvf_write_binary32) return loop(BinaryWriter<32>{});
    return loop(AnyWriter{write});
}

// ---- the PVF side of a conversion --------------------------------------------------------

// Steps of a conversion from PVF: the skeleton's input-header step reads and checks the PVF
// header; a driver adds its own checks in after_pvf_header.
class FromPvfSteps : public ConversionSteps {
public:
    using ConversionSteps::ConversionSteps;
    int32_t read_input_header(Stream* in) final {
        if (pvf_read_header(in, &pvf_) != 0) return ERR_PVF_HEADER_READ;
        return after_pvf_header();
    }

protected:
    virtual int32_t after_pvf_header() { return CONVERT_OK; }
    PvfHeader pvf_ = PVF_DEFAULT_HEADER;
};

// Steps of a conversion to PVF: the header starts from PVF_DEFAULT_HEADER in the output form,
// and the skeleton's output-header step writes it. A driver whose header needs what the body
// reads first (WAV to PVF) overrides that step and calls write_pvf_header itself.
class ToPvfSteps : public ConversionSteps {
public:
    ToPvfSteps(int32_t write_failure_code, const PvfForm& form)
        : ConversionSteps(write_failure_code) {
        pvf_.ascii = form.ascii;
        pvf_.bits = form.bits;
    }
    int32_t write_output_header(Stream* out) override { return write_pvf_header(out); }

protected:
    int32_t write_pvf_header(Stream* out) {
        return pvf_write_header(out, &pvf_) == 0 ? CONVERT_OK : ERR_PVF_HEADER_WRITE;
    }
    PvfHeader pvf_ = PVF_DEFAULT_HEADER;
};

}  // namespace mv
