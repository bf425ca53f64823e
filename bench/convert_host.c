/* A host of the shared library for timing one conversion file to file, as a program that uses
 * the library would: load it, set the parameters, make one call.
 *   convert_host LIBRARY CONVERSION IN OUT [pvf=ASCII,BITS] [wav=BITS] [lin=16BIT,SIGNED,SPEED]
 *                [rmd=MODEM,COMPRESSION]
 * CONVERSION is an export name without decoration (PvfToWav ...). Exits 0 on CONVERT_OK. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef int32_t (*Convert)(const void *, void *);
typedef void (*Set2)(int32_t, int32_t);
typedef void (*Set1)(int32_t);
typedef void (*Set3)(int32_t, int32_t, int32_t);

static void *need(void *library, const char *name) {
    void *f = dlsym(library, name);
    if (!f) fprintf(stderr, "convert_host: %s not found\n", name);
    return f;
}

int main(int argc, char **argv) {
    if (argc < 5) {
        fprintf(stderr, "usage: convert_host LIBRARY CONVERSION IN OUT [settings]\n");
        return 2;
    }
    void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "convert_host: %s\n", dlerror());
        return 2;
    }
    for (int i = 5; i < argc; ++i) {
        int a = 0, b = 0, c = 0;
        if (sscanf(argv[i], "pvf=%d,%d", &a, &b) == 2) {
            Set2 f = (Set2)need(library, "SetPvfParameters");
            if (!f) return 2;
            f(a, b);
        } else if (sscanf(argv[i], "wav=%d", &a) == 1) {
            Set1 f = (Set1)need(library, "SetWavParameters");
            if (!f) return 2;
            f(a);
        } else if (sscanf(argv[i], "lin=%d,%d,%d", &a, &b, &c) == 3) {
            Set3 f = (Set3)need(library, "SetLinParameters");
            if (!f) return 2;
            f(a, b, c);
        } else if (sscanf(argv[i], "rmd=%d,%d", &a, &b) == 2) {
            Set2 f = (Set2)need(library, "SetRmdParameters");
            if (!f) return 2;
            f(a, b);
        } else {
            fprintf(stderr, "convert_host: unknown setting %s\n", argv[i]);
            return 2;
        }
    }
    Convert convert = (Convert)need(library, argv[2]);
    if (!convert) return 2;
    const int32_t result = convert(argv[3], argv[4]);
    if (result != 40) {
        fprintf(stderr, "convert_host: %s returned %d\n", argv[2], (int)result);
        return 1;
    }
    return 0;
}
