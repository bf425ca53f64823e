/* modemvoice: conversion of voice-modem recordings (RMD), the linear hub format (PVF),
 * WAV files and headerless linear samples (LIN). The one public header of the library. */
#ifndef MODEMVOICE_H
#define MODEMVOICE_H

#include <stdint.h>

/* Calling convention of every entry point: stdcall in the 32-bit Windows DLL (the callee
 * removes its arguments), the platform's C convention elsewhere. */
#if defined(_WIN32)
#define MODEMVOICE_CALL __stdcall
#else
#define MODEMVOICE_CALL
#endif

/* MODEMVOICE_API marks the entry points: exported while the library itself is built,
 * imported by hosts on Windows, default ELF visibility elsewhere. */
#if defined(_WIN32)
#if defined(MODEMVOICE_BUILDING)
#define MODEMVOICE_API
#else
#define MODEMVOICE_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define MODEMVOICE_API __attribute__((visibility("default")))
#else
#define MODEMVOICE_API
#endif

/* On 32-bit Windows the entry points are exported under decorated names (__SetPvfParameters@8
 * ... _qwe@0): those of stdcall functions named __SetPvfParameters ... _qwe (the compiler adds
 * "_" in front and "@" with the argument bytes; the export table leaves out that first "_").
 * There the C names map to those; hosts keep writing the plain names. */
#if defined(_WIN32)
#define SetPvfParameters __SetPvfParameters
#define GetPvfParameters __GetPvfParameters
#define SetRmdParameters __SetRmdParameters
#define GetRmdParameters __GetRmdParameters
#define SetWavParameters __SetWavParameters
#define GetWavParameters __GetWavParameters
#define SetLinParameters __SetLinParameters
#define GetLinParameters __GetLinParameters
#define SetInputLocation __SetInputLocation
#define SetOutputLocation __SetOutputLocation
#define GetInputLocation __GetInputLocation
#define GetOutputLocation __GetOutputLocation
#define RmdToPvf __RmdToPvf
#define PvfToRmd __PvfToRmd
#define PvfToWav __PvfToWav
#define WavToPvf __WavToPvf
#define PvfToLin __PvfToLin
#define LinToPvf __LinToPvf
#define qwe _qwe
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Where the input or output of every conversion lives (SetInputLocation, SetOutputLocation).
 * With LOCATION_FILE the conversion argument is a NUL-terminated path; with LOCATION_MEMORY it
 * is the address of a MemoryBuffer. */
#define LOCATION_FILE 1
#define LOCATION_MEMORY 2

/* Describes caller memory for a LOCATION_MEMORY input or output.
 * Input: data and size give the bytes to convert (copied when the conversion starts);
 * rmd_header, when not null, points to a 32-byte RMD header that RmdToPvf uses instead of
 * reading one from data.
 * Output: data must be null on entry. A conversion that hands its output back stores a new
 * buffer and its length here; the caller owns that buffer and releases it with free()
 * (GlobalFree on Windows). A handed-back empty output still has a non-null data. */
typedef struct MemoryBuffer {
    unsigned char *data;
    uint32_t size;
    const void *rmd_header;
} MemoryBuffer;

/* Result codes of the six conversions. */
enum {
    ERR_OPEN_INPUT = 11,
    ERR_OPEN_OUTPUT = 12,
    ERR_RMD_HEADER_READ = 14,
    ERR_PVF_HEADER_READ = 15,
    ERR_PVF_HEADER_WRITE = 16,
    ERR_RMD_HEADER_WRITE = 17,
    ERR_MODEM_TYPE = 20,
    ERR_COMPRESSION = 21,
    ERR_SPEED = 23,
    ERR_RMD_TO_PVF = 25,
    ERR_PVF_TO_RMD = 26,
    ERR_PVF_TO_WAV = 27,
    ERR_WAV_TO_PVF = 28,
    ERR_PVF_TO_LIN = 29,
    ERR_LIN_TO_PVF = 30,
    CONVERT_OK = 40
};

/* Settings. They are process-wide, keep their values until the library is unloaded and are
 * stored unchecked; a value out of range is reported by the conversion that uses it. */
MODEMVOICE_API void MODEMVOICE_CALL SetPvfParameters(int32_t ascii, int32_t bits);
MODEMVOICE_API void MODEMVOICE_CALL GetPvfParameters(int32_t *ascii, int32_t *bits);
/* Keeps the low 16 bits of each argument; the getter returns them sign-extended. */
MODEMVOICE_API void MODEMVOICE_CALL SetRmdParameters(int32_t modem, int32_t compression);
MODEMVOICE_API void MODEMVOICE_CALL GetRmdParameters(int32_t *modem, int32_t *compression);
MODEMVOICE_API void MODEMVOICE_CALL SetWavParameters(int32_t bits);
MODEMVOICE_API void MODEMVOICE_CALL GetWavParameters(int32_t *bits);
MODEMVOICE_API void MODEMVOICE_CALL SetLinParameters(int32_t is_16bit, int32_t is_signed,
                                                     int32_t speed);
MODEMVOICE_API void MODEMVOICE_CALL GetLinParameters(int32_t *is_16bit, int32_t *is_signed,
                                                     int32_t *speed);
/* Only LOCATION_FILE and LOCATION_MEMORY are taken; any other value is ignored. */
MODEMVOICE_API void MODEMVOICE_CALL SetInputLocation(int32_t location);
MODEMVOICE_API void MODEMVOICE_CALL SetOutputLocation(int32_t location);
MODEMVOICE_API int32_t MODEMVOICE_CALL GetInputLocation(void);
MODEMVOICE_API int32_t MODEMVOICE_CALL GetOutputLocation(void);

/* Conversions: input and output are paths or MemoryBuffer addresses by the current
 * locations. Each returns one result code; CONVERT_OK (40) is success. */
MODEMVOICE_API int32_t MODEMVOICE_CALL RmdToPvf(const void *input, void *output);
MODEMVOICE_API int32_t MODEMVOICE_CALL PvfToRmd(const void *input, void *output);
MODEMVOICE_API int32_t MODEMVOICE_CALL PvfToWav(const void *input, void *output);
MODEMVOICE_API int32_t MODEMVOICE_CALL WavToPvf(const void *input, void *output);
MODEMVOICE_API int32_t MODEMVOICE_CALL PvfToLin(const void *input, void *output);
MODEMVOICE_API int32_t MODEMVOICE_CALL LinToPvf(const void *input, void *output);

/* Does nothing; kept for hosts that call it. */
MODEMVOICE_API void MODEMVOICE_CALL qwe(void);

#ifdef __cplusplus
}
#endif

#endif /* MODEMVOICE_H */
