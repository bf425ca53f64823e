// PVF, the hub format: the PvfSample value, the PvfHeader record, the header reader and writer,
// the twelve sample readers and writers (binary and text, 8, 16 and 32 bits), the block reader
// and writer of the sample loops, and the PVF side that the conversions to and from PVF share.
#pragma once

#include <cstdint>
#include <memory>

#include "core/codec.h"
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

// How the sample loops move a header's samples: binary samples of a width as blocks of bytes,
// or one at a time through the header's read_sample and write_sample (the text forms, and any
// function a caller installs there).
enum class PvfCoding : uint8_t { Binary8, Binary16, Binary32, Functions };

struct PvfHeader {
    int32_t ascii;  // 0: binary samples ("PVF1"); else decimal text ("PVF2")
    int32_t channels;
    int32_t speed;
    int32_t bits;  // 8, 16 or 32
    PvfSampleReader read_sample;
    PvfSampleWriter write_sample;
    PvfCoding coding;  // set with the functions by pvf_read_header and pvf_write_header
};

extern const PvfHeader PVF_DEFAULT_HEADER;

// The form of PVF outputs, from the PVF settings.
struct PvfForm {
    int32_t ascii;
    int32_t bits;
};

// True on success, with the input at the first sample byte and read_sample chosen; false when
// the header is rejected.
bool pvf_read_header(Stream* in, PvfHeader& header);
// Writes the magic and the header line and chooses write_sample; false when bits is not 8, 16
// or 32 (nothing written) or the stream did not take the whole text.
bool pvf_write_header(Stream* out, PvfHeader& header);

bool pvf_read_binary8(Stream* in, PvfSample* sample);
bool pvf_read_binary16(Stream* in, PvfSample* sample);
bool pvf_read_binary32(Stream* in, PvfSample* sample);
bool pvf_read_ascii8(Stream* in, PvfSample* sample);
bool pvf_read_ascii16(Stream* in, PvfSample* sample);
bool pvf_read_ascii32(Stream* in, PvfSample* sample);
void pvf_write_binary8(Stream* out, PvfSample sample);
void pvf_write_binary16(Stream* out, PvfSample sample);
void pvf_write_binary32(Stream* out, PvfSample sample);
void pvf_write_ascii8(Stream* out, PvfSample sample);
void pvf_write_ascii16(Stream* out, PvfSample sample);
void pvf_write_ascii32(Stream* out, PvfSample sample);

// The sample loops' block size: what one pass reads, converts and writes through local arrays.
constexpr std::size_t PVF_BLOCK_SAMPLES = 1024;

// Reads up to `count` samples into `block`, a pass of PVF_BLOCK_SAMPLES at a time; fewer only
// where a read failed, which ends the input as a failed sample read does.
std::size_t pvf_read_block(Stream* in, const PvfHeader& header, PvfSample* block,
                           std::size_t count);
// Writes `count` samples, a pass at a time; a failure shows in the stream's state.
void pvf_write_block(Stream* out, const PvfHeader& header, const PvfSample* block,
                     std::size_t count);

// Up to `limit` samples of `width` bytes each (1 or 2) from `in`, through `decoder`, into the
// hub format, a block at a time; read in place where the stream lends its bytes. A part sample
// at the end ends the samples as a missing one would. The WAV and LIN sample forms share it; a
// template, so that a final decoder's calls are inlined.
template <class Decoder>
void pvf_write_decoded(Stream* in, Stream* out, const PvfHeader& header, Decoder& decoder,
                       std::size_t width, uint64_t limit) {
    unsigned char local[PVF_BLOCK_SAMPLES * 2];
    PvfSample samples[PVF_BLOCK_SAMPLES];
    while (limit > 0) {
        const std::size_t want =
            limit < PVF_BLOCK_SAMPLES ? static_cast<std::size_t>(limit) : PVF_BLOCK_SAMPLES;
        const unsigned char* bytes = stream_take(in, want * width);
        std::size_t got = want;
        if (!bytes) {
            got = stream_read(local, width, want, in);
            bytes = local;
        }
        pvf_write_block(out, header, samples, decoder.decode(bytes, got * width, samples));
        if (got < want) return;
        limit -= got;
    }
}

// The block objects of a sample form (any nonzero ascii is text; bits 8, 16 or 32, else null):
// binary samples as the block loops move them, decimal text as the text readers take it (a
// value that does not scan ends the samples) and the text writers write it ("%d\n").
std::unique_ptr<SampleDecoder> pvf_sample_decoder(int32_t ascii, int32_t bits);
std::unique_ptr<SampleEncoder> pvf_sample_encoder(int32_t ascii, int32_t bits);

// Decimal integers as the text form reads them: leading white space skipped, an optional sign,
// decimal digits. Values beyond the signed 32-bit range saturate to INT32_MIN or INT32_MAX.
// Reads from a stream (one byte of look-ahead is given back) or from a string.
bool pvf_scan_int(Stream* in, int32_t* value);
// Returns the number of characters taken from text (0 when no number was converted).
int pvf_parse_int(const char* text, int length, int32_t* value);

// ---- the PVF side of a conversion --------------------------------------------------------

// Steps of a conversion from PVF: the skeleton's input-header step reads and checks the PVF
// header; a driver adds its own checks in after_pvf_header.
class FromPvfSteps : public ConversionSteps {
public:
    using ConversionSteps::ConversionSteps;
    int32_t read_input_header(Stream* in) final {
        if (!pvf_read_header(in, pvf_)) return ERR_PVF_HEADER_READ;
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
        return pvf_write_header(out, pvf_) ? CONVERT_OK : ERR_PVF_HEADER_WRITE;
    }
    PvfHeader pvf_ = PVF_DEFAULT_HEADER;
};

}  // namespace mv
