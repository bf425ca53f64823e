// The command's one window into the library's internals: its own PVF header and sample code
// (for fitting), and its RMD, PVF and WAV header readers (for info and for planning a
// conversion). Everything here works on bytes in memory; nothing else in the command includes
// the library's internal headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "modemvoice.h"

namespace cli::internals {

// Full scale of a PVF sample (a 16-bit value v stands for v * 256).
constexpr int32_t PVF_FULL_SCALE = 0x800000;
// The largest speed a PVF header can carry.
constexpr int32_t PVF_MAX_SPEED = 50000;

struct PvfForm {
    bool text = false;  // "PVF2" decimal text, else "PVF1" binary
    int32_t channels = 1;
    int32_t speed = 8000;
    int32_t bits = 32;             // 8, 16 or 32
    std::size_t header_bytes = 0;  // read: how many bytes the header took
};

// The header at the front of `data`, as the library reads it. False when it rejects it.
bool read_pvf_header(const unsigned char* data, std::size_t size, PvfForm& form);

// The whole PVF: its header and every sample the library's sample reader yields.
bool read_pvf(const unsigned char* data, std::size_t size, PvfForm& form,
              std::vector<int32_t>& samples);

// The samples as a PVF of the given form, in a buffer of the kind conversions hand back
// (release with release_buffer). False when the form is refused or memory ran out.
bool write_pvf(const PvfForm& form, const int32_t* samples, std::size_t count, MemoryBuffer& out);

// The RMD header at the front of `data`.
struct RmdFields {
    std::string modem;    // the modem field up to its terminator
    int32_t modem_index;  // 0, 1, 2 (the library's modem table), or -1
    int32_t compression;
    int32_t speed;  // as stored; 0 stands for the modem's default
};
// False when the header is short or lacks its magic.
bool read_rmd_header(const unsigned char* data, std::size_t size, RmdFields& fields);
constexpr std::size_t RMD_HEADER_BYTES = 32;
// The library's name of modem `index` (0..2).
const char* modem_name(int32_t index);
// What the library takes for modem `index` (0..2), in ascending order: the compressions of its
// data, the rates an RMD is written at, and what a header's speed 0 stands for.
struct ModemRules {
    std::vector<int32_t> compressions;
    std::vector<int32_t> rates;
    int32_t default_rate = 0;
};
ModemRules modem_rules(int32_t index);

// The WAV format tags whose 8-bit samples the library expands to 16-bit values.
constexpr uint16_t WAV_FORMAT_ALAW = 6;
constexpr uint16_t WAV_FORMAT_MULAW = 7;

struct WavFields {
    uint16_t format_tag;
    uint16_t channels;
    uint32_t sample_rate;
    uint32_t byte_rate;
    uint16_t block_align;
    uint16_t bits_per_sample;
    uint32_t data_length;     // as the data chunk states it
    std::size_t data_offset;  // where the data starts in `data`
};
// The header as the library's WAV reader takes it. False when it refuses the file; `message`
// then holds what the reader said about it.
bool read_wav_header(const unsigned char* data, std::size_t size, WavFields& fields,
                     std::string& message);

}  // namespace cli::internals
