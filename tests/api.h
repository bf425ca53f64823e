// The 19 entry points as a table of function pointers: either resolved from the built library by
// their decorated export names (what a host does), or bound to the functions compiled into the
// test itself (tests that also look inside the library).
#pragma once

#include <cstdint>

#include "modemvoice.h"

using ConvertFn = int32_t(MODEMVOICE_CALL*)(const void*, void*);

struct Api {
    void(MODEMVOICE_CALL* SetPvfParameters)(int32_t, int32_t);
    void(MODEMVOICE_CALL* GetPvfParameters)(int32_t*, int32_t*);
    void(MODEMVOICE_CALL* SetRmdParameters)(int32_t, int32_t);
    void(MODEMVOICE_CALL* GetRmdParameters)(int32_t*, int32_t*);
    void(MODEMVOICE_CALL* SetWavParameters)(int32_t);
    void(MODEMVOICE_CALL* GetWavParameters)(int32_t*);
    void(MODEMVOICE_CALL* SetLinParameters)(int32_t, int32_t, int32_t);
    void(MODEMVOICE_CALL* GetLinParameters)(int32_t*, int32_t*, int32_t*);
    void(MODEMVOICE_CALL* SetInputLocation)(int32_t);
    void(MODEMVOICE_CALL* SetOutputLocation)(int32_t);
    int32_t(MODEMVOICE_CALL* GetInputLocation)();
    int32_t(MODEMVOICE_CALL* GetOutputLocation)();
    ConvertFn RmdToPvf;
    ConvertFn PvfToRmd;
    ConvertFn PvfToWav;
    ConvertFn WavToPvf;
    ConvertFn PvfToLin;
    ConvertFn LinToPvf;
    void(MODEMVOICE_CALL* qwe)();

    // Back to the load-time settings and locations.
    void reset() const;
};

// The decorated export names, in the order of the Api fields.
extern const char* const kExportNames[19];

// The built shared library (or DLL), loaded once; every field resolved by its export name.
// Aborts the test program when the library or a name cannot be found.
const Api& loaded_api();
// Resolves one export name in the loaded library; null when it is missing.
void* resolve_export(const char* name);

#ifdef MODEMVOICE_TESTING
// The functions compiled into this test program.
const Api& linked_api();
#endif
