/* A host of the engine library for timing conversions file to file, as a program that uses it
 * would: load it, set the options, call mve_convert per file.
 *   engine_host LIBRARY [KEY=VALUE ...] IN OUT                one file
 *   engine_host LIBRARY [KEY=VALUE ...] -o DIR EXT IN ...     each IN into DIR/<base>EXT
 * Exits 0 when every conversion succeeded. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "modemvoice_engine.h"

/* dlsym returns an untyped pointer, so each of these types has to match the signature of its
   export exactly; a call through a wrong one is undefined behaviour. */
typedef mve_options *(*OptionsNew)(void);
typedef int32_t (*OptionsSet)(mve_options *, const char *, const char *, mve_status *);
typedef mve_end *(*EndPath)(const char *);
typedef void (*EndFree)(mve_end *);
typedef int32_t (*Convert)(mve_end *, mve_end *, const mve_options *, mve_progress, void *,
                           mve_status *);

/* Set by main before the first call of one(), which uses them without checking. */
static Convert convert;
static EndPath end_path;
static EndFree end_free;

/* Returns 1 on success and 0 on failure, the reverse of an exit code. Both ends are freed whatever
   the outcome. */
static int one(const char *in, const char *out, const mve_options *options) {
    mve_status status = MVE_STATUS_INIT;
    mve_end *a = end_path(in), *b = end_path(out);
    const int32_t code = convert(a, b, options, NULL, NULL, &status);
    if (code != MVE_OK) fprintf(stderr, "engine_host: %s: %s\n", in, status.message);
    end_free(a);
    end_free(b);
    return code == MVE_OK;
}

int main(int argc, char **argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: engine_host LIBRARY [KEY=VALUE ...] IN OUT\n");
        return 2;
    }
    /* RTLD_NOW resolves the library's undefined functions here, so an unresolved one is reported
       by dlerror instead of stopping a later conversion. */
    void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "engine_host: %s\n", dlerror());
        return 2;
    }
    OptionsNew options_new = (OptionsNew)dlsym(library, "mve_options_new");
    OptionsSet options_set = (OptionsSet)dlsym(library, "mve_options_set");
    convert = (Convert)dlsym(library, "mve_convert");
    end_path = (EndPath)dlsym(library, "mve_end_path");
    end_free = (EndFree)dlsym(library, "mve_end_free");
    if (!options_new || !options_set || !convert || !end_path || !end_free) {
        fprintf(stderr, "engine_host: not an engine library\n");
        return 2;
    }
    mve_options *options = options_new();
    int i = 2;
    /* Settings stop at the first argument that has no '=' or starts with '/', so an absolute path
       containing '=' still counts as a file. */
    for (; i < argc && strchr(argv[i], '=') && argv[i][0] != '/'; ++i) {
        char key[64];
        const char *eq = strchr(argv[i], '=');
        const size_t n = (size_t)(eq - argv[i]);
        mve_status status = MVE_STATUS_INIT;
        /* A key may have at most 63 characters, which leaves room for the terminator. */
        if (n >= sizeof key) return 2;
        memcpy(key, argv[i], n);
        key[n] = '\0';
        /* The value runs from the first '=' to the end of the argument, so a=b=c sets a to b=c. */
        if (options_set(options, key, eq + 1, &status) != MVE_OK) {
            fprintf(stderr, "engine_host: %s\n", status.message);
            return 2;
        }
    }
    if (i + 2 < argc && strcmp(argv[i], "-o") == 0) {
        const char *dir = argv[i + 1], *ext = argv[i + 2];
        int ok = 1;
        for (i += 3; i < argc; ++i) {
            char out[4096];
            const char *base = strrchr(argv[i], '/');
            base = base ? base + 1 : argv[i];
            const char *dot = strrchr(base, '.');
            /* Searching for the dot in base alone keeps dots in directory names out of it:
               /a.b/c.tar.gz has the stem c.tar, and with EXT .wav it becomes DIR/c.tar.wav. */
            const int stem = dot ? (int)(dot - base) : (int)strlen(base);
            snprintf(out, sizeof out, "%s/%.*s%s", dir, stem, base, ext);
            /* A failed file doesn't stop the rest, but it makes the exit status 1. */
            ok &= one(argv[i], out, options);
        }
        return ok ? 0 : 1;
    }
    if (i + 2 != argc) {
        fprintf(stderr, "usage: engine_host LIBRARY [KEY=VALUE ...] IN OUT\n");
        return 2;
    }
    return one(argv[i], argv[i + 1], options) ? 0 : 1;
}
