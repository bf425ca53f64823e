/* The floor for the GSM conversions: a plain loop over libgsm, with the options the library
 * uses, on samples or records held in memory, writing the same frames or samples.
 *   gsm_loop encode IN.raw OUT.rmd   16-bit native samples to 38-byte records (no RMD header)
 *   gsm_loop decode IN.rmd OUT.raw   records after the 32-byte header to 16-bit samples; the
 *                                    first record is skipped, as the library's layout search
 *                                    (which finds the records by the first trail) starts behind it
 */
#include <gsm.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static unsigned char *slurp(const char *path, long *size) {
    FILE *f = fopen(path, "rb");
    if (!f) return NULL;
    fseek(f, 0, SEEK_END);
    *size = ftell(f);
    fseek(f, 0, SEEK_SET);
    unsigned char *data = malloc(*size ? (size_t)*size : 1);
    if (data && fread(data, 1, (size_t)*size, f) != (size_t)*size) {
        free(data);
        data = NULL;
    }
    fclose(f);
    return data;
}

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: gsm_loop encode|decode IN OUT\n");
        return 2;
    }
    long size = 0;
    unsigned char *in = slurp(argv[2], &size);
    FILE *out = fopen(argv[3], "wb");
    gsm codec = gsm_create();
    if (!in || !out || !codec) return 1;
    int zero = 0;
    gsm_option(codec, GSM_OPT_FAST, &zero);
    gsm_option(codec, GSM_OPT_VERBOSE, &zero);
    if (strcmp(argv[1], "encode") == 0) {
        gsm_option(codec, GSM_OPT_LTP_CUT, &zero);
        unsigned char record[38] = {0xFE, 0xFE};
        record[35] = 0x00, record[36] = 0xA5, record[37] = 0xA5;
        gsm_signal samples[160];
        for (long at = 0; at < size; at += 320) {
            long n = (size - at) / 2;
            if (n > 160) n = 160;
            memset(samples, 0, sizeof samples);
            memcpy(samples, in + at, (size_t)n * 2);
            gsm_encode(codec, samples, record + 2);
            fwrite(record, 1, 38, out);
        }
    } else {
        gsm_signal samples[160];
        for (long at = 32 + 38; at + 38 <= size; at += 38) {
            unsigned char *frame = in + at + 2;
            frame[0] |= 0xD0;
            if (gsm_decode(codec, frame, samples) != 0) break;
            fwrite(samples, 2, 160, out);
        }
    }
    gsm_destroy(codec);
    free(in);
    return fclose(out) == 0 ? 0 : 1;
}
