// Loading the library and resolving its entry points by their decorated names.
#include "api.h"

#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

// Gives callers a table of typed function pointers to the library's exports, built on first use
// and then shared. The names below are consumed strictly in order, each looked up in a library
// that is loaded once and stays loaded. A failed load or a name that is not found aborts the
// process, so no caller sees a half-filled table. Test builds can also get the same table filled
// from directly linked functions.
const char* const kExportNames[19] = {"__SetPvfParameters@8",
                                      "__GetPvfParameters@8",
                                      "__SetRmdParameters@8",
                                      "__GetRmdParameters@8",
                                      "__SetWavParameters@4",
                                      "__GetWavParameters@4",
                                      "__SetLinParameters@12",
                                      "__GetLinParameters@12",
                                      "__SetInputLocation@4",
                                      "__SetOutputLocation@4",
                                      "__GetInputLocation@0",
                                      "__GetOutputLocation@0",
                                      "__RmdToPvf@8",
                                      "__PvfToRmd@8",
                                      "__PvfToWav@8",
                                      "__WavToPvf@8",
                                      "__PvfToLin@8",
                                      "__LinToPvf@8",
                                      "_qwe@0"};

// The calls go through this table's own pointers, so the reset reaches whichever copy of the
// library the table was filled from. No field changes, hence const.
void Api::reset() const {
    SetPvfParameters(0, 8);
    SetRmdParameters(0, 1);
    SetWavParameters(8);
    SetLinParameters(0, 0, 8000);
    SetInputLocation(LOCATION_FILE);
    SetOutputLocation(LOCATION_FILE);
}

// The static local makes the load happen on the first call only. The handle is not released here,
// so addresses resolved from it stay usable.
static void* library_handle() {
#if defined(_WIN32)
    static HMODULE handle = LoadLibraryA(MODEMVOICE_LIBRARY_PATH);
#else
    // RTLD_NOW makes unresolved symbols fail here rather than at a first call; RTLD_LOCAL keeps
    // the library's symbols from satisfying those of libraries loaded later.
    static void* handle = dlopen(MODEMVOICE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
#endif
    if (!handle) {
        std::fprintf(stderr, "cannot load %s\n", MODEMVOICE_LIBRARY_PATH);
        std::abort();
    }
    return reinterpret_cast<void*>(handle);
}

// Null when the library has no such export; bind turns that into an abort.
void* resolve_export(const char* name) {
#if defined(_WIN32)
    return reinterpret_cast<void*>(
        GetProcAddress(reinterpret_cast<HMODULE>(library_handle()), name));
#else
    return dlsym(library_handle(), name);
#endif
}

template <typename T>
static void bind(T& field, const char* name) {
    // T comes from the field, and the cast below checks nothing: a field whose signature or
    // calling convention differs from the export's still binds.
    void* address = resolve_export(name);
    if (!address) {
        std::fprintf(stderr, "export %s not found\n", name);
        std::abort();
    }
    field = reinterpret_cast<T>(address);
}

const Api& loaded_api() {
    static const Api api = [] {
        Api a{};
        // Position is the only link between field and name: the thirteenth bind, RmdToPvf, takes
        // index 12. A new export needs its name and its bind at the same place.
        int i = 0;
        bind(a.SetPvfParameters, kExportNames[i++]);
        bind(a.GetPvfParameters, kExportNames[i++]);
        bind(a.SetRmdParameters, kExportNames[i++]);
        bind(a.GetRmdParameters, kExportNames[i++]);
        bind(a.SetWavParameters, kExportNames[i++]);
        bind(a.GetWavParameters, kExportNames[i++]);
        bind(a.SetLinParameters, kExportNames[i++]);
        bind(a.GetLinParameters, kExportNames[i++]);
        bind(a.SetInputLocation, kExportNames[i++]);
        bind(a.SetOutputLocation, kExportNames[i++]);
        bind(a.GetInputLocation, kExportNames[i++]);
        bind(a.GetOutputLocation, kExportNames[i++]);
        bind(a.RmdToPvf, kExportNames[i++]);
        bind(a.PvfToRmd, kExportNames[i++]);
        bind(a.PvfToWav, kExportNames[i++]);
        bind(a.WavToPvf, kExportNames[i++]);
        bind(a.PvfToLin, kExportNames[i++]);
        bind(a.LinToPvf, kExportNames[i++]);
        bind(a.qwe, kExportNames[i++]);
        return a;
    }();
    return api;
}

#ifdef MODEMVOICE_TESTING
const Api& linked_api() {
    // Filled by position, so the entries must follow the field order of Api; the compiler notices
    // a swap only where the types differ.
    static const Api api = {SetPvfParameters,
                            GetPvfParameters,
                            SetRmdParameters,
                            GetRmdParameters,
                            SetWavParameters,
                            GetWavParameters,
                            SetLinParameters,
                            GetLinParameters,
                            SetInputLocation,
                            SetOutputLocation,
                            GetInputLocation,
                            GetOutputLocation,
                            RmdToPvf,
                            PvfToRmd,
                            PvfToWav,
                            WavToPvf,
                            PvfToLin,
                            LinToPvf,
                            qwe};
    return api;
}
#endif
