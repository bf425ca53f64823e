/* One library conversion, file to file, with the settings given: what the command's result is
 * compared with. Usage: cli_direct STEP INPUT OUTPUT [NAME=VALUE...], STEP one of RmdToPvf,
 * PvfToRmd, PvfToWav, WavToPvf, PvfToLin, LinToPvf; NAMEs pvf_text, pvf_bits, modem,
 * compression, wav_bits, lin_16bit, lin_signed, lin_rate (the library's defaults otherwise).
 * Prints the result code; exits 0 on CONVERT_OK, 1 on another result, 2 on a usage error. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "modemvoice.h"

int main(int argc, char **argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: cli_direct STEP INPUT OUTPUT [NAME=VALUE...]\n");
        return 2;
    }
    int32_t pvf_text = 0, pvf_bits = 8, modem = 0, compression = 1, wav_bits = 8;
    int32_t lin_16bit = 0, lin_signed = 0, lin_rate = 8000;
    struct {
        const char *name;
        int32_t *value;
    } names[] = {{"pvf_text", &pvf_text},       {"pvf_bits", &pvf_bits}, {"modem", &modem},
                 {"compression", &compression}, {"wav_bits", &wav_bits}, {"lin_16bit", &lin_16bit},
                 {"lin_signed", &lin_signed},   {"lin_rate", &lin_rate}};
    for (int i = 4; i < argc; ++i) {
        const char *eq = strchr(argv[i], '=');
        int found = 0;
        for (size_t n = 0; eq && n < sizeof names / sizeof names[0]; ++n) {
            if (strlen(names[n].name) == (size_t)(eq - argv[i]) &&
                strncmp(argv[i], names[n].name, (size_t)(eq - argv[i])) == 0) {
                *names[n].value = (int32_t)strtol(eq + 1, NULL, 10);
                found = 1;
            }
        }
        if (!found) {
            fprintf(stderr, "cli_direct: unknown setting %s\n", argv[i]);
            return 2;
        }
    }
    SetPvfParameters(pvf_text, pvf_bits);
    SetRmdParameters(modem, compression);
    SetWavParameters(wav_bits);
    SetLinParameters(lin_16bit, lin_signed, lin_rate);
    SetInputLocation(LOCATION_FILE);
    SetOutputLocation(LOCATION_FILE);

    const char *step = argv[1];
    int32_t result;
    if (strcmp(step, "RmdToPvf") == 0)
        result = RmdToPvf(argv[2], argv[3]);
    else if (strcmp(step, "PvfToRmd") == 0)
        result = PvfToRmd(argv[2], argv[3]);
    else if (strcmp(step, "PvfToWav") == 0)
        result = PvfToWav(argv[2], argv[3]);
    else if (strcmp(step, "WavToPvf") == 0)
        result = WavToPvf(argv[2], argv[3]);
    else if (strcmp(step, "PvfToLin") == 0)
        result = PvfToLin(argv[2], argv[3]);
    else if (strcmp(step, "LinToPvf") == 0)
        result = LinToPvf(argv[2], argv[3]);
    else {
        fprintf(stderr, "cli_direct: unknown step %s\n", step);
        return 2;
    }
    printf("%d\n", (int)result);
    return result == CONVERT_OK ? 0 : 1;
}
