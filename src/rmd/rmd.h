// RMD: the 32-byte modem data header and the conversions between PVF and RMD.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/conversion.h"
#include "pvf/pvf.h"
#include "rmd/modems.h"
#include "stream/stream.h"

namespace mv {

constexpr std::size_t RMD_HEADER_BYTES = 32;

// The header in front of modem data. On disk every field is little-endian at the offsets given;
// rmd_read_header and rmd_write_header convert explicitly, so the in-memory layout is only
// informative.
struct RmdHeader {
    char magic[4];                // 0: "RMD1", no terminator
    char modem[RMD_MODEM_BYTES];  // 4: NUL-terminated name, NUL-padded
    int16_t compression;          // 20: 1 (GSM) or the ADPCM code width 2 or 4
    int16_t speed;                // 22: samples per second; 0 means the modem's default
    int8_t bits;                  // 24: the compression once more; never read
    uint8_t reserved[7];          // 25: zero
};
static_assert(sizeof(RmdHeader) == RMD_HEADER_BYTES);
static_assert(offsetof(RmdHeader, compression) == 20 && offsetof(RmdHeader, speed) == 22 &&
              offsetof(RmdHeader, bits) == 24 && offsetof(RmdHeader, reserved) == 25);

// "RMD1" followed by 28 zero bytes.
extern const RmdHeader RMD_DEFAULT_HEADER;

// The header from its 32 stored bytes, and back.
RmdHeader rmd_header_from_bytes(const unsigned char* bytes);
void rmd_header_to_bytes(const RmdHeader& header, unsigned char* bytes);

// One read of one 32-byte item; false when the item is short or the magic is not "RMD1".
bool rmd_read_header(Stream* in, RmdHeader& header);
// One write of one 32-byte item; false when it was not written.
bool rmd_write_header(Stream* out, const RmdHeader& header);

// The form of RMD outputs, from the RMD settings.
struct RmdForm {
    int16_t modem;        // a modem table index
    int16_t compression;  // only its low 8 bits count
};

int32_t pvf_to_rmd(const Locations& where, const void* input, void* output, const RmdForm& rmd);
// `separate_header`, when not null, holds the 32 header bytes, and the input the samples alone.
int32_t rmd_to_pvf(const Locations& where, const void* input, void* output, const PvfForm& pvf,
                   const unsigned char* separate_header);

}  // namespace mv
