/* Example host: synthesises one second of a 440 Hz tone as 16-bit signed linear samples and
 * converts it LIN -> PVF -> LIN, once through files (in the folder given as the argument, else
 * the temporary folder) and once through memory. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "modemvoice.h"

#if defined(_WIN32)
#include <windows.h>
/* Checks that a tone survives the trip to PVF and back byte for byte, first with paths and then
   with memory buffers passed to the same two functions. The parameters are set once and hold for
   both passes; only the locations change in between. Output buffers come from the library, so the
   host releases them with the call that suits the platform. */
#define release_buffer(p) GlobalFree(p)
#else
#define release_buffer(p) free(p)
#endif

#define RATE 8000

static int write_bytes(const char *path, const unsigned char *data, size_t size) {
    FILE *f = fopen(path, "wb");
    if (!f) return 0;
    size_t n = fwrite(data, 1, size, f);
    /* fclose comes first so that the file is closed even after a short write, and its result
       counts because buffered bytes may fail only then. */
    return fclose(f) == 0 && n == size;
}

static unsigned char *read_bytes(const char *path, size_t *size) {
    FILE *f = fopen(path, "rb");
    if (!f) return NULL;
    /* Room for 32064 bytes, about twice the 16000 expected, so an output that is too long shows up
       as a wrong size instead of being cut to match. */
    unsigned char *data = malloc(4 * RATE + 64);
    *size = data ? fread(data, 1, 4 * RATE + 64, f) : 0;
    fclose(f);
    return data;
}

int main(int argc, char **argv) {
    const char *dir = argc > 1 ? argv[1] : getenv("TMPDIR");
    if (!dir || !*dir) dir = "/tmp";
    unsigned char tone[2 * RATE];
    char lin_path[4096], pvf_path[4096], back_path[4096];
    size_t back_size = 0;
    int i, rc;

    for (i = 0; i < RATE; ++i) {
        /* The peak of 16000 fits 16 signed bits. For i = 1 the value is 5420, or 0x152C, stored
           low byte first as 2C 15. */
        int v = (int)lround(16000.0 * sin(2.0 * 3.14159265358979 * 440.0 * i / RATE));
        tone[2 * i] = (unsigned char)(v & 0xFF);
        tone[2 * i + 1] = (unsigned char)((v >> 8) & 0xFF);
    }
    snprintf(lin_path, sizeof lin_path, "%s/tone.lin", dir);
    snprintf(pvf_path, sizeof pvf_path, "%s/tone.pvf", dir);
    snprintf(back_path, sizeof back_path, "%s/tone-back.lin", dir);
    if (!write_bytes(lin_path, tone, sizeof tone)) {
        fprintf(stderr, "cannot write %s\n", lin_path);
        return 1;
    }

    SetLinParameters(1, 1, RATE);
    SetPvfParameters(0, 16);

    /* Through files. */
    rc = LinToPvf(lin_path, pvf_path);
    printf("LIN -> PVF, files:  %s -> %s: result %d\n", lin_path, pvf_path, rc);
    if (rc != CONVERT_OK) return 1;
    rc = PvfToLin(pvf_path, back_path);
    printf("PVF -> LIN, files:  %s -> %s: result %d\n", pvf_path, back_path, rc);
    if (rc != CONVERT_OK) return 1;
    unsigned char *back = read_bytes(back_path, &back_size);
    /* The size is compared before memcmp, which would otherwise read past a short result. */
    int same = back && back_size == sizeof tone && memcmp(back, tone, sizeof tone) == 0;
    printf("  %zu bytes back, %s\n", back_size, same ? "identical to the tone" : "DIFFERENT");
    free(back);
    if (!same) return 1;

    /* Through memory. */
    SetInputLocation(LOCATION_MEMORY);
    /* From here on the same arguments are taken as MemoryBuffer pointers, no longer as paths. */
    SetOutputLocation(LOCATION_MEMORY);
    MemoryBuffer lin_in = {tone, sizeof tone, NULL};
    MemoryBuffer pvf = {NULL, 0, NULL};
    rc = LinToPvf(&lin_in, &pvf);
    printf("LIN -> PVF, memory: %u bytes in, %u bytes of PVF: result %d\n", (unsigned)lin_in.size,
           (unsigned)pvf.size, rc);
    if (rc != CONVERT_OK) return 1;
    MemoryBuffer lin_out = {NULL, 0, NULL};
    rc = PvfToLin(&pvf, &lin_out);
    /* The PVF buffer was the input of the call above, so it can go only now, whatever rc says. */
    release_buffer(pvf.data);
    same = rc == CONVERT_OK && lin_out.size == sizeof tone &&
           memcmp(lin_out.data, tone, sizeof tone) == 0;
    printf("PVF -> LIN, memory: %u bytes back: result %d, %s\n", (unsigned)lin_out.size, rc,
           same ? "identical to the tone" : "DIFFERENT");
    release_buffer(lin_out.data);
    return same ? 0 : 1;
}
