// PVF, the hub format: the PvfSample value, the PvfHeader record, the header reader and writer
// and the twelve sample readers and writers (binary and text, 8, 16 and 32 bits).
#pragma once

#include <cstdint>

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

// 0 on success, with the input at the first sample byte; 1 when the header is rejected.
int pvf_read_header(Stream* in, PvfHeader* header);
// Writes the magic and the header line and chooses write_sample; 0 on success, 1 when bits is
// not 8, 16 or 32 (nothing written) or the stream did not take the whole text.
int pvf_write_header(Stream* out, PvfHeader* header);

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

// Decimal integers as the text form reads them: leading white space skipped, an optional sign,
// decimal digits. Values beyond the signed 32-bit range saturate to INT32_MIN or INT32_MAX.
// Reads from a stream (one byte of look-ahead is given back) or from a string.
bool pvf_scan_int(Stream* in, int32_t* value);
// Returns the number of characters taken from text (0 when no number was converted).
int pvf_parse_int(const char* text, int length, int32_t* value);

}  // namespace mv
