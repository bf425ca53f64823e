// The 19 entry points. Each conversion passes its arguments to its driver unchanged and returns
// the driver's result; the setters store without range checks.
#include "api/settings.h"
#include "lin/lin.h"
#include "modemvoice.h"
#include "rmd/rmd.h"
#include "wav/wav.h"

using mv::settings;

namespace {

// Only the two known locations are ever stored.
void set_location(int32_t& slot, int32_t location) {
    // Any other value leaves the slot as it was and reports nothing: after LOCATION_MEMORY (2), a
    // call with 3 still leaves 2 stored. A host can only notice by asking the getter.
    if (location == LOCATION_FILE || location == LOCATION_MEMORY) slot = location;
}

// These three helpers fill their structs by position. Neighbouring values share the type int32_t,
// so two swapped ones would still compile; keep the order in step with the struct members.
mv::Locations locations(const mv::Settings& s) { return {s.input_location, s.output_location}; }
mv::PvfForm pvf_form(const mv::Settings& s) { return {s.pvf_ascii, s.pvf_bits}; }
mv::LinForm lin_form(const mv::Settings& s) { return {s.lin_16bit, s.lin_signed, s.lin_speed}; }

}  // namespace

extern "C" {

MODEMVOICE_API void MODEMVOICE_CALL SetPvfParameters(int32_t ascii, int32_t bits) {
    settings.pvf_ascii = ascii;
    settings.pvf_bits = bits;
}

// Both pointers must be valid, here and in the other getters: each is written unconditionally.
MODEMVOICE_API void MODEMVOICE_CALL GetPvfParameters(int32_t* ascii, int32_t* bits) {
    *ascii = settings.pvf_ascii;
    *bits = settings.pvf_bits;
}

// Only the low half of each argument slot counts.
MODEMVOICE_API void MODEMVOICE_CALL SetRmdParameters(int32_t modem, int32_t compression) {
    // The mask drops the high half and the int16_t cast gives the rest its sign: 65537 (0x10001)
    // is stored as 1, and 0xFFFF as -1, which the getter widens back to -1.
    settings.rmd_modem = static_cast<int16_t>(static_cast<uint16_t>(modem & 0xFFFF));
    settings.rmd_compression = static_cast<int16_t>(static_cast<uint16_t>(compression & 0xFFFF));
}

MODEMVOICE_API void MODEMVOICE_CALL GetRmdParameters(int32_t* modem, int32_t* compression) {
    *modem = settings.rmd_modem;
    *compression = settings.rmd_compression;
}

MODEMVOICE_API void MODEMVOICE_CALL SetWavParameters(int32_t bits) { settings.wav_bits = bits; }

MODEMVOICE_API void MODEMVOICE_CALL GetWavParameters(int32_t* bits) { *bits = settings.wav_bits; }

MODEMVOICE_API void MODEMVOICE_CALL SetLinParameters(int32_t is_16bit, int32_t is_signed,
                                                     int32_t speed) {
    settings.lin_16bit = is_16bit;
    settings.lin_signed = is_signed;
    settings.lin_speed = speed;
}

MODEMVOICE_API void MODEMVOICE_CALL GetLinParameters(int32_t* is_16bit, int32_t* is_signed,
                                                     int32_t* speed) {
    *is_16bit = settings.lin_16bit;
    *is_signed = settings.lin_signed;
    *speed = settings.lin_speed;
}

MODEMVOICE_API void MODEMVOICE_CALL SetInputLocation(int32_t location) {
    set_location(settings.input_location, location);
}

MODEMVOICE_API void MODEMVOICE_CALL SetOutputLocation(int32_t location) {
    set_location(settings.output_location, location);
}

// The result is LOCATION_FILE or LOCATION_MEMORY, since the default is the former and set_location
// lets nothing else in.
MODEMVOICE_API int32_t MODEMVOICE_CALL GetInputLocation(void) { return settings.input_location; }

MODEMVOICE_API int32_t MODEMVOICE_CALL GetOutputLocation(void) { return settings.output_location; }

// Each conversion works from one snapshot of the settings.

MODEMVOICE_API int32_t MODEMVOICE_CALL RmdToPvf(const void* input, void* output) {
    // The copy keeps the location tested below and the one given to the driver the same, even if a
    // setter runs during the conversion.
    const mv::Settings s = settings;
    // A memory input may carry its header apart from the data, which then holds samples only.
    const unsigned char* separate_header = nullptr;
    // The location is tested first because a file input is a path, whose characters must not be
    // read as a MemoryBuffer. A null input skips the dereference and goes on to the driver with a
    // null header.
    if (s.input_location == LOCATION_MEMORY && input)
        separate_header =
            static_cast<const unsigned char*>(static_cast<const MemoryBuffer*>(input)->rmd_header);
    return mv::rmd_to_pvf(locations(s), input, output, pvf_form(s), separate_header);
}

MODEMVOICE_API int32_t MODEMVOICE_CALL PvfToRmd(const void* input, void* output) {
    const mv::Settings s = settings;
    return mv::pvf_to_rmd(locations(s), input, output, {s.rmd_modem, s.rmd_compression});
}

MODEMVOICE_API int32_t MODEMVOICE_CALL PvfToWav(const void* input, void* output) {
    const mv::Settings s = settings;
    return mv::pvf_to_wav(locations(s), input, output, s.wav_bits);
}

MODEMVOICE_API int32_t MODEMVOICE_CALL WavToPvf(const void* input, void* output) {
    const mv::Settings s = settings;
    // The WAV bits setting is not passed: it affects PvfToWav only.
    return mv::wav_to_pvf(locations(s), input, output, pvf_form(s));
}

MODEMVOICE_API int32_t MODEMVOICE_CALL PvfToLin(const void* input, void* output) {
    const mv::Settings s = settings;
    // Here the LIN form describes the output; in LinToPvf the same settings describe the input.
    return mv::pvf_to_lin(locations(s), input, output, lin_form(s));
}

MODEMVOICE_API int32_t MODEMVOICE_CALL LinToPvf(const void* input, void* output) {
    const mv::Settings s = settings;
    // Headerless samples cannot state their own width, sign or speed, so the input's form goes
    // along with the output's.
    return mv::lin_to_pvf(locations(s), input, output, lin_form(s), pvf_form(s));
}

MODEMVOICE_API void MODEMVOICE_CALL qwe(void) {}

}  // extern "C"
