/* A C host: includes the public header, links with the library and calls every entry point. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "modemvoice.h"

/* Exercises the library through its C interface in one pass, counting failed checks rather than
   stopping. Settings and locations persist between calls, so order matters: the location getters
   run before any setter to see the load-time values, the PVF and LIN settings shape the later
   memory conversion, and the locations must match whether buffers or path strings are passed. */
static int failures = 0;
#define CHECK(cond)                                                    \
    do {                                                               \
        if (!(cond)) {                                                 \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                \
        }                                                              \
    } while (0)

int main(void) {
    int32_t a = -1, b = -1, c = -1;
    MemoryBuffer in, out;
    static const unsigned char lin[] = {0x80, 0xFF, 0x00};

    CHECK(GetInputLocation() == LOCATION_FILE);
    CHECK(GetOutputLocation() == LOCATION_FILE);
    SetPvfParameters(1, 16);
    GetPvfParameters(&a, &b);
    CHECK(a == 1 && b == 16);
    /* 65537 is 0x10001 and must read back as 1, its low 16 bits; -1 must keep its sign. */
    SetRmdParameters(65537, -1);
    GetRmdParameters(&a, &b);
    CHECK(a == 1 && b == -1);
    SetWavParameters(16);
    GetWavParameters(&a);
    CHECK(a == 16);
    SetLinParameters(0, 0, 8000);
    GetLinParameters(&a, &b, &c);
    CHECK(a == 0 && b == 0 && c == 8000);
    qwe();

    /* LIN to PVF in memory; text PVF at 16 bits. */
    SetInputLocation(LOCATION_MEMORY);
    SetOutputLocation(LOCATION_MEMORY);
    CHECK(GetInputLocation() == LOCATION_MEMORY && GetOutputLocation() == LOCATION_MEMORY);
    in.data = (unsigned char *)lin;
    in.size = sizeof lin;
    in.rmd_header = NULL;
    out.data = NULL;
    out.size = 0;
    out.rmd_header = NULL;
    CHECK(LinToPvf(&in, &out) == CONVERT_OK);
    {
        /* Each unsigned byte is centred on 128 and scaled by 256: 0x80 gives 0, 0xFF gives 127 *
           256 = 32512, 0x00 gives -128 * 256 = -32768. */
        static const char expected[] = "PVF2\n1 8000 16\n0\n32512\n-32768\n";
        /* The null and size tests come first so that memcmp stays within the output; the - 1 drops
           the literal's terminating zero. */
        CHECK(out.data != NULL && out.size == sizeof expected - 1 &&
              memcmp(out.data, expected, sizeof expected - 1) == 0);
    }
#if defined(_WIN32)
    /* The caller owns the output block; GlobalFree returns NULL on success. */
    CHECK(GlobalFree((HGLOBAL)out.data) == NULL);
#else
    free(out.data);
#endif

    /* Every conversion is reachable; a missing input file is reported the same way by all. */
    SetInputLocation(LOCATION_FILE);
    SetOutputLocation(LOCATION_FILE);
    CHECK(RmdToPvf("/nonexistent/in", "/nonexistent/out") == ERR_OPEN_INPUT);
    SetRmdParameters(0, 1);
    CHECK(PvfToRmd("/nonexistent/in", "/nonexistent/out") == ERR_OPEN_INPUT);
    CHECK(PvfToWav("/nonexistent/in", "/nonexistent/out") == ERR_OPEN_INPUT);
    CHECK(WavToPvf("/nonexistent/in", "/nonexistent/out") == ERR_OPEN_INPUT);
    CHECK(PvfToLin("/nonexistent/in", "/nonexistent/out") == ERR_OPEN_INPUT);
    CHECK(LinToPvf("/nonexistent/in", "/nonexistent/out") == ERR_OPEN_INPUT);

    /* The whole program counts as one passed test, but each failed check counts separately. */
    printf("%d passed, %d failed\n", failures ? 0 : 1, failures);
    return failures ? 1 : 0;
}
