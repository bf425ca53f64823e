/* A host built against the installed library only: converts LIN to PVF and back in memory and
 * checks the result codes and bytes. Prints "consumer: ok" and exits 0 when all is right. */
#include <modemvoice.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <windows.h>
#endif

static void release(MemoryBuffer *buffer) {
#ifdef _WIN32
    GlobalFree((HGLOBAL)buffer->data);
#else
    free(buffer->data);
#endif
    buffer->data = NULL;
}

static int same(const char *what, const MemoryBuffer *got, const unsigned char *want, size_t size) {
    if (got->data == NULL || got->size != size || memcmp(got->data, want, size) != 0) {
        fprintf(stderr, "consumer: %s: %u bytes, not the %u expected\n", what, (unsigned)got->size,
                (unsigned)size);
        return 0;
    }
    return 1;
}

int main(void) {
    /* Unsigned 8-bit LIN: the middle, the lowest, the highest and one above the middle. */
    static const unsigned char lin[] = {0x80, 0x00, 0xFF, 0x81};
    static const unsigned char pvf[] = "PVF1\n1 8000 8\n\x00\x80\x7F\x01";
    MemoryBuffer in = {(unsigned char *)lin, sizeof lin, NULL};
    MemoryBuffer out = {NULL, 0, NULL};
    MemoryBuffer back = {NULL, 0, NULL};
    int32_t code;
    int ok;

    SetLinParameters(0, 0, 8000);
    SetPvfParameters(0, 8);
    SetInputLocation(LOCATION_MEMORY);
    SetOutputLocation(LOCATION_MEMORY);

    code = LinToPvf(&in, &out);
    if (code != CONVERT_OK) {
        fprintf(stderr, "consumer: LinToPvf returned %d\n", (int)code);
        return 1;
    }
    ok = same("LinToPvf", &out, pvf, sizeof pvf - 1);

    in.data = out.data;
    in.size = out.size;
    code = PvfToLin(&in, &back);
    release(&out);
    if (code != CONVERT_OK) {
        fprintf(stderr, "consumer: PvfToLin returned %d\n", (int)code);
        return 1;
    }
    ok = same("PvfToLin", &back, lin, sizeof lin) && ok;
    release(&back);

    if (!ok) return 1;
    puts("consumer: ok");
    return 0;
}
