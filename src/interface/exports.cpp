// The 19 entry points. Each conversion passes its arguments to its driver unchanged and returns
// the driver's result; the setters store without range checks.
#include "interface/settings.h"
#include "lin/lin.h"
#include "modemvoice.h"
#include "rmd/rmd.h"
#include "stream/stream.h"
#include "wav/wav.h"

using mv::settings;

extern "C" {

MODEMVOICE_API void MODEMVOICE_CALL SetPvfParameters(int32_t ascii, int32_t bits) {
    settings.pvf_ascii = ascii;
    settings.pvf_bits = bits;
}

// Both pointers must be writable, since each is written through without a null check.
MODEMVOICE_API void MODEMVOICE_CALL GetPvfParameters(int32_t* ascii, int32_t* bits) {
    *ascii = settings.pvf_ascii;
    *bits = settings.pvf_bits;
}

// Only the low half of each argument slot counts.
MODEMVOICE_API void MODEMVOICE_CALL SetRmdParameters(int32_t modem, int32_t compression) {
    // The low 16 bits are kept and reinterpreted as signed: 0x10001 becomes 1, and 0xFFFF becomes
    // -1.
    settings.rmd_modem = static_cast<int16_t>(static_cast<uint16_t>(modem & 0xFFFF));
    settings.rmd_compression = static_cast<int16_t>(static_cast<uint16_t>(compression & 0xFFFF));
}

// What comes back can differ from what was set, because the setter drops the high half: 0x10001
// reads back as 1.
MODEMVOICE_API void MODEMVOICE_CALL GetRmdParameters(int32_t* modem, int32_t* compression) {
    *modem = settings.rmd_modem;
    *compression = settings.rmd_compression;
}

MODEMVOICE_API void MODEMVOICE_CALL SetWavParameters(int32_t bits) { settings.wav_bits = bits; }

MODEMVOICE_API void MODEMVOICE_CALL GetWavParameters(int32_t* bits) { *bits = settings.wav_bits; }

// The LIN loops take any nonzero flag as set, so 2 selects the same form as 1. The speed matters
// only for LIN to PVF, which copies it into the PVF header.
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

// Goes through the stream code's setter, as reset_settings does, instead of assigning the field
// here.
MODEMVOICE_API void MODEMVOICE_CALL SetInputLocation(int32_t location) {
    mv::set_input_location(location);
}

MODEMVOICE_API void MODEMVOICE_CALL SetOutputLocation(int32_t location) {
    mv::set_output_location(location);
}

MODEMVOICE_API int32_t MODEMVOICE_CALL GetInputLocation(void) { return settings.input_location; }

MODEMVOICE_API int32_t MODEMVOICE_CALL GetOutputLocation(void) { return settings.output_location; }

MODEMVOICE_API int32_t MODEMVOICE_CALL RmdToPvf(const void* input, void* output) {
    return mv::rmd_to_pvf(input, output);
}

MODEMVOICE_API int32_t MODEMVOICE_CALL PvfToRmd(const void* input, void* output) {
    return mv::pvf_to_rmd(input, output);
}

MODEMVOICE_API int32_t MODEMVOICE_CALL PvfToWav(const void* input, void* output) {
    return mv::pvf_to_wav(input, output);
}

MODEMVOICE_API int32_t MODEMVOICE_CALL WavToPvf(const void* input, void* output) {
    return mv::wav_to_pvf(input, output);
}

// With unsigned 8-bit LIN, a PVF sample of 0 gains 0x8000 and keeps its high byte, giving 0x80.
MODEMVOICE_API int32_t MODEMVOICE_CALL PvfToLin(const void* input, void* output) {
    return mv::pvf_to_lin(input, output);
}

// The reverse mapping: unsigned byte 0x80 gives 256 * 128 - 0x8000 = 0, and signed byte 0xFF gives
// -256, scaled by 256 to -65536.
MODEMVOICE_API int32_t MODEMVOICE_CALL LinToPvf(const void* input, void* output) {
    return mv::lin_to_pvf(input, output);
}

// Does nothing, but programs that bind to this exported name need it to exist.
MODEMVOICE_API void MODEMVOICE_CALL qwe(void) {}

}  // extern "C"
