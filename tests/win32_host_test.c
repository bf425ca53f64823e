/* A Windows host of modemvoice.dll: loads it at run time, resolves every entry point by its
 * decorated name and ordinal, calls each through stdcall pointers and releases what it hands
 * back with GlobalFree. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

/* Only the constants and MemoryBuffer are used from the header; the functions come from
 * GetProcAddress. */
#include "modemvoice.h"

typedef void(__stdcall *SetPair)(int32_t, int32_t);
typedef void(__stdcall *GetPair)(int32_t *, int32_t *);
typedef void(__stdcall *SetOne)(int32_t);
typedef void(__stdcall *GetOne)(int32_t *);
typedef void(__stdcall *SetThree)(int32_t, int32_t, int32_t);
typedef void(__stdcall *GetThree)(int32_t *, int32_t *, int32_t *);
typedef int32_t(__stdcall *GetLocation)(void);
typedef int32_t(__stdcall *Convert)(const void *, void *);
typedef void(__stdcall *NoArgs)(void);

/* The export names in ordinal order. */
static const char *const names[19] = {"__GetInputLocation@0",
                                      "__GetLinParameters@12",
                                      "__GetOutputLocation@0",
                                      "__GetPvfParameters@8",
                                      "__GetRmdParameters@8",
                                      "__GetWavParameters@4",
                                      "__LinToPvf@8",
                                      "__PvfToLin@8",
                                      "__PvfToRmd@8",
                                      "__PvfToWav@8",
                                      "__RmdToPvf@8",
                                      "__SetInputLocation@4",
                                      "__SetLinParameters@12",
                                      "__SetOutputLocation@4",
                                      "__SetPvfParameters@8",
                                      "__SetRmdParameters@8",
                                      "__SetWavParameters@4",
                                      "__WavToPvf@8",
                                      "_qwe@0"};
enum {
    GET_INPUT_LOCATION,
    GET_LIN,
    GET_OUTPUT_LOCATION,
    GET_PVF,
    GET_RMD,
    GET_WAV,
    LIN_TO_PVF,
    PVF_TO_LIN,
    PVF_TO_RMD,
    PVF_TO_WAV,
    RMD_TO_PVF,
    SET_INPUT_LOCATION,
    SET_LIN,
    SET_OUTPUT_LOCATION,
    SET_PVF,
    SET_RMD,
    SET_WAV,
    WAV_TO_PVF,
    QWE
};
/* Stored as a generic function pointer; each call casts it to its stdcall type. */
typedef void (*AnyFunction)(void);
static AnyFunction entry[19];

static int failures = 0;
#define CHECK(cond)                                                    \
    do {                                                               \
        if (!(cond)) {                                                 \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                \
        }                                                              \
    } while (0)

/* The address of a local of a fresh frame: it moves when a call left the stack pointer off,
 * as a callee that removes the wrong number of argument bytes does. */
static __attribute__((noinline)) uintptr_t stack_probe(void) {
    volatile char here = 0;
    return (uintptr_t)&here;
}

static int load(HMODULE *module) {
    int i;
    *module = LoadLibraryA("modemvoice.dll");
    if (!*module) {
        fprintf(stderr, "LoadLibrary(modemvoice.dll) failed: %lu\n", GetLastError());
        return 0;
    }
    for (i = 0; i < 19; ++i) {
        entry[i] = (AnyFunction)GetProcAddress(*module, names[i]);
        CHECK(entry[i] != NULL);
        /* Ordinal i + 1 is the same function. */
        CHECK((AnyFunction)GetProcAddress(*module, MAKEINTRESOURCEA(i + 1)) == entry[i]);
        if (!entry[i]) return 0;
    }
    CHECK(GetProcAddress(*module, MAKEINTRESOURCEA(20)) == NULL);
    /* Undecorated or half-decorated names are not exported. */
    CHECK(GetProcAddress(*module, "SetPvfParameters") == NULL);
    CHECK(GetProcAddress(*module, "SetPvfParameters@8") == NULL);
    CHECK(GetProcAddress(*module, "_SetPvfParameters@8") == NULL);
    CHECK(GetProcAddress(*module, "qwe") == NULL);
    CHECK(GetProcAddress(*module, "DllMain") == NULL);
    return 1;
}

/* Every setter, getter and the no-op, over and over with changing values. */
static void settings_in_a_loop(void) {
    const uintptr_t before = stack_probe();
    int32_t i;
    for (i = 0; i < 20000; ++i) {
        int32_t a = -7, b = -7, c = -7;
        ((SetPair)entry[SET_PVF])(i & 1, i);
        ((GetPair)entry[GET_PVF])(&a, &b);
        CHECK(a == (i & 1) && b == i);
        ((SetPair)entry[SET_RMD])(0x10000 + i, -i);
        ((GetPair)entry[GET_RMD])(&a, &b);
        CHECK(a == (int16_t)i && b == (int16_t)-i);
        ((SetOne)entry[SET_WAV])(i * 3);
        ((GetOne)entry[GET_WAV])(&a);
        CHECK(a == i * 3);
        ((SetThree)entry[SET_LIN])(i, -i, i + 8000);
        ((GetThree)entry[GET_LIN])(&a, &b, &c);
        CHECK(a == i && b == -i && c == i + 8000);
        ((SetOne)entry[SET_INPUT_LOCATION])(LOCATION_MEMORY - (i & 1));
        ((SetOne)entry[SET_OUTPUT_LOCATION])(LOCATION_FILE + (i & 1));
        ((SetOne)entry[SET_INPUT_LOCATION])(3); /* ignored */
        CHECK(((GetLocation)entry[GET_INPUT_LOCATION])() == LOCATION_MEMORY - (i & 1));
        CHECK(((GetLocation)entry[GET_OUTPUT_LOCATION])() == LOCATION_FILE + (i & 1));
        ((NoArgs)entry[QWE])();
        if (failures) break;
    }
    CHECK(stack_probe() == before);
}

static void reset(void) {
    ((SetPair)entry[SET_PVF])(0, 8);
    ((SetPair)entry[SET_RMD])(0, 1);
    ((SetOne)entry[SET_WAV])(8);
    ((SetThree)entry[SET_LIN])(0, 0, 8000);
    ((SetOne)entry[SET_INPUT_LOCATION])(LOCATION_FILE);
    ((SetOne)entry[SET_OUTPUT_LOCATION])(LOCATION_FILE);
}

static int write_bytes(const char *path, const void *data, size_t size) {
    FILE *f = fopen(path, "wb");
    size_t written;
    if (!f) return 0;
    written = fwrite(data, 1, size, f);
    return fclose(f) == 0 && written == size;
}

/* The whole file, or -1 when it cannot be read; at most `capacity` bytes are kept. */
static long read_bytes(const char *path, unsigned char *data, size_t capacity) {
    FILE *f = fopen(path, "rb");
    long n = 0;
    int c;
    if (!f) return -1;
    while ((c = fgetc(f)) != EOF) {
        if ((size_t)n < capacity) data[n] = (unsigned char)c;
        ++n;
    }
    fclose(f);
    return n;
}

/* Copies a handed-back buffer, checks that it is fixed global memory and frees it as a host
 * must, with GlobalFree. */
static uint32_t take_buffer(MemoryBuffer *out, unsigned char *copy, size_t capacity) {
    uint32_t size = out->size;
    CHECK(out->data != NULL);
    if (!out->data) return 0;
    CHECK(size <= capacity);
    if (size <= capacity) memcpy(copy, out->data, size);
    CHECK(GlobalSize((HGLOBAL)out->data) >= size);
    CHECK(GlobalFree((HGLOBAL)out->data) == NULL);
    out->data = NULL;
    out->size = 0;
    return size;
}

static const unsigned char lin8[] = {0x80, 0xFF, 0x00, 0x81};
static const char pvf_of_lin8[] = "PVF1\n1 8000 8\n\x00\x7f\x80\x01";

static void lin_conversions(const char *dir) {
    char lin_path[MAX_PATH], pvf_path[MAX_PATH], back_path[MAX_PATH];
    unsigned char got[256];
    MemoryBuffer in, out;
    int i;
    long n;

    snprintf(lin_path, sizeof lin_path, "%s\\in.lin", dir);
    snprintf(pvf_path, sizeof pvf_path, "%s\\out.pvf", dir);
    snprintf(back_path, sizeof back_path, "%s\\back.lin", dir);

    /* File to file and back. */
    reset();
    CHECK(write_bytes(lin_path, lin8, sizeof lin8));
    CHECK(((Convert)entry[LIN_TO_PVF])(lin_path, pvf_path) == CONVERT_OK);
    n = read_bytes(pvf_path, got, sizeof got);
    CHECK(n == (long)sizeof pvf_of_lin8 - 1 && memcmp(got, pvf_of_lin8, n) == 0);
    CHECK(((Convert)entry[PVF_TO_LIN])(pvf_path, back_path) == CONVERT_OK);
    n = read_bytes(back_path, got, sizeof got);
    CHECK(n == (long)sizeof lin8 && memcmp(got, lin8, sizeof lin8) == 0);

    /* Memory to memory, many times over with one pair of descriptors. */
    ((SetOne)entry[SET_INPUT_LOCATION])(LOCATION_MEMORY);
    ((SetOne)entry[SET_OUTPUT_LOCATION])(LOCATION_MEMORY);
    for (i = 0; i < 500 && !failures; ++i) {
        uint32_t size;
        in.data = (unsigned char *)lin8;
        in.size = sizeof lin8;
        in.rmd_header = NULL;
        out.data = NULL;
        out.size = 0;
        out.rmd_header = NULL;
        CHECK(((Convert)entry[LIN_TO_PVF])(&in, &out) == CONVERT_OK);
        size = take_buffer(&out, got, sizeof got);
        CHECK(size == sizeof pvf_of_lin8 - 1 && memcmp(got, pvf_of_lin8, size) == 0);

        in.data = (unsigned char *)pvf_of_lin8;
        in.size = sizeof pvf_of_lin8 - 1;
        CHECK(((Convert)entry[PVF_TO_LIN])(&in, &out) == CONVERT_OK);
        size = take_buffer(&out, got, sizeof got);
        CHECK(size == sizeof lin8 && memcmp(got, lin8, sizeof lin8) == 0);
    }

    /* A file into memory: a missing file is reported and nothing is handed back. */
    ((SetOne)entry[SET_INPUT_LOCATION])(LOCATION_FILE);
    out.data = NULL;
    out.size = 12345;
    CHECK(((Convert)entry[PVF_TO_LIN])("no such file.pvf", &out) == ERR_OPEN_INPUT);
    CHECK(out.data == NULL && out.size == 12345);
    reset();
}

/* A 16-bit PVF tone at the given speed into `pvf`, which has room for the header line and
 * 2 * samples bytes; returns its length. */
static size_t pvf16_tone(unsigned char *pvf, int speed, int samples) {
    int i, n = sprintf((char *)pvf, "PVF1\n1 %d 16\n", speed);
    for (i = 0; i < samples; ++i) {
        /* A triangle wave of a few hundred hertz, loud enough to code. */
        int phase = i % 32, v = (phase < 16 ? phase : 32 - phase) * 2000 - 16000;
        pvf[n++] = (unsigned char)(v & 0xFF);
        pvf[n++] = (unsigned char)((v >> 8) & 0xFF);
    }
    return (size_t)n;
}

/* Converts `in` with entry `which` from memory into memory; returns the output's length, its
 * bytes copied into `got`. */
static uint32_t convert_in_memory(int which, unsigned char *data, uint32_t size, unsigned char *got,
                                  size_t capacity) {
    MemoryBuffer in, out = {NULL, 0, NULL};
    in.data = data;
    in.size = size;
    in.rmd_header = NULL;
    CHECK(((Convert)entry[which])(&in, &out) == CONVERT_OK);
    return take_buffer(&out, got, capacity);
}

/* The modem and WAV conversions, there and back, libgsm included; round after round. */
static void other_conversions(void) {
    static unsigned char pvf[32 + 2 * 1600], rmd[4096], wav[4096], back[4096];
    const uintptr_t before = stack_probe();
    int round;

    ((SetOne)entry[SET_INPUT_LOCATION])(LOCATION_MEMORY);
    ((SetOne)entry[SET_OUTPUT_LOCATION])(LOCATION_MEMORY);
    ((SetPair)entry[SET_PVF])(0, 16);
    for (round = 0; round < 50 && !failures; ++round) {
        uint32_t pvf_size, size;

        /* 1600 samples at 8000 per second: ten GSM records for the US Robotics modem. */
        pvf_size = (uint32_t)pvf16_tone(pvf, 8000, 1600);
        ((SetPair)entry[SET_RMD])(0, 1);
        size = convert_in_memory(PVF_TO_RMD, pvf, pvf_size, rmd, sizeof rmd);
        CHECK(size == 32 + 10 * 38 && memcmp(rmd, "RMD1US Robotics\0", 16) == 0);
        /* Lead bytes, and a frame as libgsm packs it: its first byte is 0xD0 to 0xDF. */
        CHECK(size == 32 + 10 * 38 && rmd[32] == 0xFE && (rmd[32 + 2] & 0xF0) == 0xD0 &&
              (rmd[32 + 9 * 38 + 2] & 0xF0) == 0xD0);
        /* The decoder finds the record layout by the trail of the first record and decodes
         * from the second record on: nine frames. */
        size = convert_in_memory(RMD_TO_PVF, rmd, size, back, sizeof back);
        CHECK(size == 15 + 9 * 320 && memcmp(back, "PVF1\n1 8000 16\n", 15) == 0);

        /* ZyXEL 2864 ADPCM, 4 bits per sample at 9600, and back. */
        pvf_size = (uint32_t)pvf16_tone(pvf, 9600, 1600);
        ((SetPair)entry[SET_RMD])(2, 4);
        size = convert_in_memory(PVF_TO_RMD, pvf, pvf_size, rmd, sizeof rmd);
        CHECK(size == 32 + 800 && memcmp(rmd, "RMD1ZyXEL 2864\0", 15) == 0);
        size = convert_in_memory(RMD_TO_PVF, rmd, size, back, sizeof back);
        CHECK(size == 15 + 3200 && memcmp(back, "PVF1\n1 9600 16\n", 15) == 0);

        /* 16-bit WAV: 44 header bytes and the samples unchanged; back to the same PVF. */
        ((SetOne)entry[SET_WAV])(16);
        size = convert_in_memory(PVF_TO_WAV, pvf, pvf_size, wav, sizeof wav);
        CHECK(size == 44 + 3200 && memcmp(wav, "RIFF", 4) == 0 && memcmp(wav + 8, "WAVE", 4) == 0);
        CHECK(size == 44 + 3200 && memcmp(wav + 44, pvf + pvf_size - 3200, 3200) == 0);
        size = convert_in_memory(WAV_TO_PVF, wav, size, back, sizeof back);
        CHECK(size == pvf_size && memcmp(back, pvf, pvf_size) == 0);
    }
    CHECK(stack_probe() == before);
    reset();
}

int main(void) {
    HMODULE module;
    char dir[MAX_PATH], temp[MAX_PATH];

    if (!load(&module)) {
        printf("0 passed, %d failed\n", failures ? failures : 1);
        return 1;
    }
    settings_in_a_loop();
    reset();

    /* A private folder under the temporary folder for the files. */
    CHECK(GetTempPathA(sizeof temp, temp) != 0);
    snprintf(dir, sizeof dir, "%smodemvoice-host-%lu", temp, GetCurrentProcessId());
    CHECK(CreateDirectoryA(dir, NULL));
    lin_conversions(dir);
    other_conversions();
    {
        char path[MAX_PATH];
        snprintf(path, sizeof path, "%s\\in.lin", dir);
        DeleteFileA(path);
        snprintf(path, sizeof path, "%s\\out.pvf", dir);
        DeleteFileA(path);
        snprintf(path, sizeof path, "%s\\back.lin", dir);
        DeleteFileA(path);
        RemoveDirectoryA(dir);
    }

    CHECK(FreeLibrary(module));
    printf("%d passed, %d failed\n", failures ? 0 : 1, failures);
    return failures ? 1 : 0;
}
