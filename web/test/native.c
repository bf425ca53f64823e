/* The engine's native build, called as the page calls it: the reference for the page's tests.
 *   native convert INPUT OUTPUT [KEY=VALUE...]   mve_convert with those options
 *   native info INPUT                            mve_info_read; the facts as JSON
 * A failure prints the engine's message on standard error and exits with 1. */
#include <stdio.h>
#include <string.h>

#include "modemvoice_engine.h"

static int failed(const mve_status *status) {
    fprintf(stderr, "%s\n", status->message);
    return 1;
}

int main(int argc, char **argv) {
    mve_status status;
    memset(&status, 0, sizeof status);
    if (argc >= 3 && strcmp(argv[1], "info") == 0) {
        mve_end *input = mve_end_path(argv[2]);
        mve_info *info = mve_info_read(input, NULL, &status);
        mve_end_free(input);
        if (!info) return failed(&status);
        printf("%s\n", mve_info_json(info));
        mve_info_free(info);
        return 0;
    }
    if (argc >= 4 && strcmp(argv[1], "convert") == 0) {
        mve_options *options = mve_options_new();
        for (int i = 4; i < argc; i++) {
            char key[64];
            const char *eq = strchr(argv[i], '=');
            if (!eq || (size_t)(eq - argv[i]) >= sizeof key) {
                fprintf(stderr, "not KEY=VALUE: %s\n", argv[i]);
                return 2;
            }
            memcpy(key, argv[i], (size_t)(eq - argv[i]));
            key[eq - argv[i]] = '\0';
            if (mve_options_set(options, key, eq + 1, &status) != MVE_OK) return failed(&status);
        }
        mve_end *input = mve_end_path(argv[2]);
        mve_end *output = mve_end_path(argv[3]);
        const int32_t code = mve_convert(input, output, options, NULL, NULL, &status);
        mve_end_free(input);
        mve_end_free(output);
        mve_options_free(options);
        if (code != MVE_OK) return failed(&status);
        if (status.notes[0]) fputs(status.notes, stderr);
        return 0;
    }
    fprintf(stderr, "usage: native convert INPUT OUTPUT [KEY=VALUE...] | native info INPUT\n");
    return 2;
}
