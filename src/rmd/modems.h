// The modem table: one row per voice modem, with the name its RMD header carries, the word the
// command knows it by, what its data takes, and the codec that reads and writes that data.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "core/codec.h"
#include "pvf/pvf.h"
#include "stream/stream.h"

namespace mv {

constexpr std::size_t RMD_MODEM_BYTES = 16;

// Codes the PVF samples that pvf.read_sample yields into modem data, or decodes modem data into
// PvfSamples through pvf.write_sample; false when the codec cannot run (no codec state, or a
// compression it has no coding for).
using ModemCoder = bool (*)(Stream* in, Stream* out, int32_t compression, const PvfHeader& pvf);
// The block objects of a compression the modem takes; null when the codec cannot be created
// (reported).
using ModemEncoder = std::unique_ptr<SampleEncoder> (*)(int32_t compression);
using ModemDecoder = std::unique_ptr<SampleDecoder> (*)(int32_t compression);

// One coding of a modem's data, as messages and `info` name it and as the demo names its files.
struct ModemCoding {
    const char* name;  // "GSM 06.10", "2-bit ZyXEL ADPCM"
    const char* word;  // "gsm", "adpcm2"
};

// A modem is one row of MODEMS in modems.cpp, and nothing else: the engine's modem and option
// tables, its checks and fitting, the command's help, manual page, completions and demo, the
// fuzz settings and the tests all read this table. A new modem whose data one of the codecs
// reads and writes takes that codec's encode and decode; a new codec is a block object of its
// own first (core/codec.h).
struct ModemRow {
    int32_t index;                          // the rmd_modem setting that selects it: its place
    const char* name;                       // in the RMD header's modem field (under 16 bytes)
    const char* word;                       // the command's name for it, lower case
    std::span<const int32_t> compressions;  // accepted in both directions
    std::span<const int32_t> rates;         // ascending; the PVF speeds an RMD is written at
    int32_t default_rate;                   // what a header's speed 0 stands for
    int32_t default_compression;            // the command's choice when none is given
    ModemCoder encode;
    ModemCoder decode;
    ModemEncoder encoder;
    ModemDecoder decoder;
    std::span<const ModemCoding> codings;  // one per compression, in the same order
};

// Every row, in index order: row i has index i. The settings 0 .. size - 1 name a modem, every
// other value none.
std::span<const ModemRow> modem_table();

// The row of an rmd_modem setting, or null for any value outside the table.
const ModemRow* modem_by_index(int32_t index);
// The row whose name a header's modem field holds as a whole NUL-terminated string, or null
// (also when the 16 bytes hold no terminator).
const ModemRow* modem_by_name(const char (&field)[RMD_MODEM_BYTES]);

bool modem_takes_compression(const ModemRow& modem, int32_t compression);
bool modem_takes_rate(const ModemRow& modem, int32_t rate);

}  // namespace mv
