// The shared library as the command uses it: one conversion at a time through the exported
// entry points, with every setting and both locations given for each call.
#pragma once

#include <cstdint>
#include <string>

#include "formats.h"
#include "modemvoice.h"

namespace cli {

// The library's settings.
struct LibrarySettings {
    int32_t pvf_text;
    int32_t pvf_bits;
    int32_t modem;
    int32_t compression;
    int32_t wav_bits;
    int32_t lin_16bit;
    int32_t lin_signed;
    int32_t lin_rate;
};

// The settings the library starts with, as its getters tell them; read on the first call, which
// comes before any conversion.
const LibrarySettings& library_defaults();

enum class Step { RmdToPvf, PvfToRmd, PvfToWav, WavToPvf, PvfToLin, LinToPvf };
Step step_to_pvf(Format from);  // from must not be PVF
Step step_from_pvf(Format to);  // to must not be PVF
// "RmdToPvf", ...
const char* step_name(Step step);

// Either end of a conversion: a path, or memory (input bytes, or a descriptor that receives
// the handed-back output).
struct End {
    const char* path = nullptr;
    MemoryBuffer* memory = nullptr;
};

struct StepResult {
    int32_t code = 0;
    // What the library printed on standard error during the call, as one line.
    std::string library_message;
    // errno right after the call (0 before it): why a file could not be opened or written.
    int errnum = 0;
    bool ok() const { return code == CONVERT_OK; }
};

StepResult run_step(Step step, const LibrarySettings& settings, const End& input,
                    const End& output);

}  // namespace cli
