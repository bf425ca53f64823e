/* A host built against the installed engine only: writes a second of a 44.1 kHz stereo tone as
 * a US Robotics greeting in memory, then reads it back and asks what it holds. Prints
 * "engine consumer: ok" and exits 0 when all is right. */
#include <math.h>
#include <modemvoice_engine.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define RATE 44100

static int fail(const char *what, const mve_status *status) {
    fprintf(stderr, "engine consumer: %s: %s (%d)\n", what, status->message, (int)status->code);
    return 1;
}

int main(void) {
    mve_status status = MVE_STATUS_INIT;
    mve_options *options = mve_options_new();
    mve_end *greeting = mve_end_buffer();
    double *frames = malloc(sizeof(double) * 2 * RATE);
    if (!options || !greeting || !frames) return fail("allocation", &status);
    for (int i = 0; i < RATE; ++i)
        frames[2 * i] = frames[2 * i + 1] = 0.5 * sin(2 * 3.14159265358979 * 440.0 * i / RATE);

    if (mve_options_set(options, "to", "rmd", &status) != MVE_OK ||
        mve_options_set(options, "modem", "usr", &status) != MVE_OK)
        return fail("options", &status);
    mve_writer *writer = mve_writer_open(greeting, RATE, 2, options, &status);
    if (!writer) return fail("mve_writer_open", &status);
    if (mve_writer_write(writer, frames, RATE, &status) != MVE_OK) return fail("write", &status);
    if (mve_writer_close(writer, &status) != MVE_OK) return fail("mve_writer_close", &status);

    size_t size = 0;
    const void *data = mve_end_data(greeting, &size);
    if (!data || size < 32 || memcmp(data, "RMD1", 4) != 0) {
        fprintf(stderr, "engine consumer: %u bytes, not an RMD file\n", (unsigned)size);
        return 1;
    }

    /* Fitted to the modem: one channel at 8000 Hz, about a second of it. */
    mve_end *input = mve_end_memory(data, size);
    mve_reader *reader = mve_reader_open(input, NULL, &status);
    if (!reader) return fail("mve_reader_open", &status);
    int64_t total = 0, got;
    while ((got = mve_reader_read(reader, frames, 1024, &status)) > 0) total += got;
    if (got < 0) return fail("mve_reader_read", &status);
    int channels = mve_reader_channels(reader), rate = mve_reader_rate(reader);
    mve_reader_close(reader);
    if (channels != 1 || rate != 8000 || total < 7600 || total > 8000) {
        fprintf(stderr, "engine consumer: read %d channels at %d Hz, %lld frames\n", channels, rate,
                (long long)total);
        return 1;
    }

    mve_info *info = mve_info_read(input, NULL, &status);
    if (!info) return fail("mve_info_read", &status);
    const char *json = mve_info_json(info);
    if (!json || !strstr(json, "\"US Robotics\"")) {
        fprintf(stderr, "engine consumer: info says %s\n", json ? json : "nothing");
        return 1;
    }
    printf("engine consumer: ok (engine %s, %u bytes for %lld frames)\n", mve_version(),
           (unsigned)size, (long long)total);
    mve_info_free(info);
    mve_end_free(input);
    mve_end_free(greeting);
    mve_options_free(options);
    free(frames);
    return 0;
}
