// How a fuzz input is laid out: a few leading bytes choose the settings (valid and invalid values
// alike) and where the extra run's input and output live; the rest is the data to convert.
// Shared by the fuzz targets and the seed generator, so that seeds carry the settings they need.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>
#include <vector>

#include "rmd/modems.h"

namespace mvfuzz {

// The conversions under test, one fuzz target each.
enum class Conversion {
    RmdToPvf,        // header read from the data
    RmdToPvfHeader,  // memory input with a separate 32-byte header
    PvfToRmd,
    PvfToWav,
    WavToPvf,
    PvfToLin,
    LinToPvf,
};

constexpr std::size_t SETTINGS_BYTES = 8;
constexpr std::size_t RMD_HEADER_BYTES = 32;

// Where the extra run of an input goes, beside the memory-to-memory run that every input gets.
enum class ExtraRun { None, FileToFile, FileToMemory, MemoryToFile };

// Each setting byte picks from a table of values; the tables mix the accepted values (listed
// twice, so that most inputs convert) with values out of range.
inline constexpr int32_t PVF_ASCII_VALUES[] = {0, 1, 0, 1, 2, -1, INT32_MIN, 0x100};
inline constexpr int32_t PVF_BITS_VALUES[] = {8,  16, 32, 8,  16,        32,        0,   12,
                                              24, 33, -8, 64, INT32_MAX, INT32_MIN, 264, 7};
// Modems, from the modem table: its rows twice, then settings outside it: just past either
// end, far past, and one whose low 16 bits (all the setting keeps) name a row.
inline const std::vector<int32_t>& rmd_modem_values() {
    static const std::vector<int32_t> values = [] {
        const auto rows = static_cast<int32_t>(mv::modem_table().size());
        std::vector<int32_t> v;
        for (int twice = 0; twice < 2; ++twice)
            for (const mv::ModemRow& m : mv::modem_table()) v.push_back(m.index);
        for (int32_t outside : {rows, -1, 0x10001, 32767, -32768, rows + 2}) v.push_back(outside);
        return v;
    }();
    return values;
}
// Compressions: every one a modem of the table takes, twice, then values that none takes (3 is
// a width ZyXEL's codec has but no modem is said to take).
inline const std::vector<int32_t>& rmd_compression_values() {
    static const std::vector<int32_t> values = [] {
        std::vector<int32_t> taken;
        for (const mv::ModemRow& m : mv::modem_table())
            for (int32_t c : m.compressions)
                if (std::find(taken.begin(), taken.end(), c) == taken.end()) taken.push_back(c);
        std::sort(taken.begin(), taken.end());
        std::vector<int32_t> v = taken;
        v.insert(v.end(), taken.begin(), taken.end());
        for (int32_t none : {3, 0, 258, -2, 30, 5, 0x7FFF, -1, 0x104, 0x1FF})
            if (std::find(taken.begin(), taken.end(), none) == taken.end()) v.push_back(none);
        return v;
    }();
    return values;
}
// Whether `row` codes `compression` in GSM frames (the table's coding word "gsm"); the other
// codings of the table are ZyXEL ADPCM, a code of `compression` bits per sample.
inline bool gsm_coded(const mv::ModemRow* row, int32_t compression) {
    if (!row) return false;
    for (std::size_t k = 0; k < row->compressions.size(); ++k)
        if (row->compressions[k] == compression)
            return std::strcmp(row->codings[k].word, "gsm") == 0;
    return false;
}
inline constexpr int32_t WAV_BITS_VALUES[] = {8,  16, 32, 1,         12,        25, 0,  24,
                                              33, -1, 9,  INT32_MAX, INT32_MIN, 17, 31, 40};
inline constexpr int32_t LIN_FLAG_VALUES[] = {0, 1, 0, 1, -7, INT32_MIN, 2, 1};
inline constexpr int32_t LIN_SPEED_VALUES[] = {8000,  9600, 7200,      11025,     0, 50000,
                                               50001, -1,   INT32_MAX, INT32_MIN, 1, 60000};

template <class Table>
constexpr int32_t pick(const Table& table, uint8_t byte) {
    return table[byte % std::size(table)];
}

// The first byte of a table that gives `value`, for building seeds.
template <class Table>
constexpr std::optional<uint8_t> byte_for(const Table& table, int32_t value) {
    for (std::size_t i = 0; i < std::size(table); ++i)
        if (table[i] == value) return static_cast<uint8_t>(i);
    return std::nullopt;
}

struct Settings {
    ExtraRun extra = ExtraRun::None;
    int32_t pvf_ascii = 0, pvf_bits = 8;
    int32_t rmd_modem = 0, rmd_compression = 1;
    int32_t wav_bits = 8;
    int32_t lin_16bit = 0, lin_signed = 0, lin_speed = 8000;
};

// Byte 0: the extra run (3 inputs in 8 get one); bytes 1-7: the settings. Missing bytes count
// as 0.
inline Settings decode_settings(std::span<const uint8_t> prefix) {
    uint8_t b[SETTINGS_BYTES] = {};
    for (std::size_t i = 0; i < prefix.size() && i < SETTINGS_BYTES; ++i) b[i] = prefix[i];
    Settings s;
    switch (b[0] & 7) {
        case 5:
            s.extra = ExtraRun::FileToFile;
            break;
        case 6:
            s.extra = ExtraRun::FileToMemory;
            break;
        case 7:
            s.extra = ExtraRun::MemoryToFile;
            break;
        default:
            s.extra = ExtraRun::None;
    }
    s.pvf_ascii = pick(PVF_ASCII_VALUES, b[1]);
    s.pvf_bits = pick(PVF_BITS_VALUES, b[2]);
    s.rmd_modem = pick(rmd_modem_values(), b[3]);
    s.rmd_compression = pick(rmd_compression_values(), b[4]);
    s.wav_bits = pick(WAV_BITS_VALUES, b[5]);
    s.lin_16bit = pick(LIN_FLAG_VALUES, b[6] & 0x0F);
    s.lin_signed = pick(LIN_FLAG_VALUES, b[6] >> 4);
    s.lin_speed = pick(LIN_SPEED_VALUES, b[7]);
    return s;
}

}  // namespace mvfuzz

namespace mvfuzz {

// The command's info target. Byte 0: the name the file goes by (low 4 bits), the claimed format
// (bits 4-6: none, or --from) and the output (bit 7: JSON, else text). Byte 1: how a LIN file is
// read (bit 0: 16-bit, bit 1: signed, bits 2-4: the rate) and whether the file is also read
// through run_info from a file (bit 5). The rest is the file's content.
constexpr std::size_t COMMAND_SETTINGS_BYTES = 2;

// Names under the target's folder ("-": standard input), with each extension the command knows,
// in another case, none, a dot before the last slash, and a byte that is not UTF-8.
inline constexpr const char* COMMAND_NAMES[] = {
    "file",         "file.rmd", "file.pvf", "file.wav", "file.lin",   "file.raw", "FILE.WAV",
    "dir.wav/file", "-",        "file.Rmd", "file.",    "file.pvf.x", ".pvf",     "dir.lin/a.wav",
    "\xff\xfe.lin", "file.txt"};
// The --from words, or none (listed thrice, so that most inputs are detected by content).
inline constexpr const char* COMMAND_FROM[] = {nullptr, nullptr, nullptr, "rmd",
                                               "pvf",   "wav",   "lin",   "raw"};
// The rates --rate accepts, and its default.
inline constexpr int32_t COMMAND_LIN_RATES[] = {8000, 9600, 7200, 11025, 1, 50000, 44100, 3};

struct CommandSettings {
    const char* name = COMMAND_NAMES[0];
    const char* from = nullptr;
    bool json = false;
    bool lin_16bit = false, lin_signed = false;
    int32_t lin_rate = 8000;
    bool file_run = false;
};

inline CommandSettings decode_command_settings(std::span<const uint8_t> prefix) {
    uint8_t b[COMMAND_SETTINGS_BYTES] = {};
    for (std::size_t i = 0; i < prefix.size() && i < COMMAND_SETTINGS_BYTES; ++i) b[i] = prefix[i];
    CommandSettings s;
    s.name = COMMAND_NAMES[b[0] & 0x0F];
    s.from = COMMAND_FROM[(b[0] >> 4) & 7];
    s.json = (b[0] & 0x80) != 0;
    s.lin_16bit = (b[1] & 1) != 0;
    s.lin_signed = (b[1] & 2) != 0;
    s.lin_rate = COMMAND_LIN_RATES[(b[1] >> 2) & 7];
    s.file_run = (b[1] & 0x20) != 0;
    return s;
}

}  // namespace mvfuzz
