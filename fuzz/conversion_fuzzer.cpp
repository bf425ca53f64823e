// One libFuzzer target per conversion (chosen by FUZZ_CONVERSION at compile time): the settings
// come from the first bytes of the input, the rest is converted memory to memory through the
// exported functions, and for a share of inputs once more through files. Every handed-back
// buffer is freed, and what can be checked cheaply is checked: the result code, the hand-back,
// the output's size and form, and that file and memory runs agree.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "modemvoice.h"

using namespace mvfuzz;
using Bytes = std::vector<uint8_t>;

#ifndef FUZZ_CONVERSION
#error "FUZZ_CONVERSION names the conversion of this target"
#endif
constexpr Conversion kConversion = Conversion::FUZZ_CONVERSION;

namespace {

// Where failed checks are reported: the standard error stream as it was at start-up, since a
// run with -close_fd_mask=2 closes it to silence the library's refusal messages.
std::FILE* report = stderr;

// What a failed check prints before it aborts, so that libFuzzer keeps the input.
[[noreturn]] void fail(const char* what, int32_t code) {
    std::fprintf(report, "\nfuzz check failed: %s (result %d)\n", what, static_cast<int>(code));
    std::fflush(report);
    std::abort();
}
#define CHECK(cond, what, code)        \
    do {                               \
        if (!(cond)) fail(what, code); \
    } while (0)

bool one_of(int32_t code, std::initializer_list<int32_t> codes) {
    for (int32_t c : codes)
        if (c == code) return true;
    return false;
}

// The codes a memory-to-memory run may give: the documented codes of the conversion, less
// those that need a file or a failed write.
bool documented(int32_t code) {
    switch (kConversion) {
        case Conversion::RmdToPvf:
            return one_of(code, {ERR_RMD_HEADER_READ, ERR_PVF_HEADER_WRITE, ERR_MODEM_TYPE,
                                 ERR_COMPRESSION, ERR_RMD_TO_PVF, CONVERT_OK});
        case Conversion::RmdToPvfHeader:
            return one_of(code, {ERR_PVF_HEADER_WRITE, ERR_MODEM_TYPE, ERR_COMPRESSION,
                                 ERR_RMD_TO_PVF, CONVERT_OK});
        case Conversion::PvfToRmd:
            return one_of(code, {ERR_PVF_HEADER_READ, ERR_MODEM_TYPE, ERR_COMPRESSION, ERR_SPEED,
                                 ERR_PVF_TO_RMD, CONVERT_OK});
        case Conversion::PvfToWav:
            return one_of(code, {ERR_PVF_HEADER_READ, ERR_PVF_TO_WAV, CONVERT_OK});
        case Conversion::WavToPvf:
            return one_of(code, {ERR_PVF_HEADER_WRITE, ERR_WAV_TO_PVF, CONVERT_OK});
        case Conversion::PvfToLin:
            return one_of(code, {ERR_PVF_HEADER_READ, CONVERT_OK});
        case Conversion::LinToPvf:
            return one_of(code, {ERR_PVF_HEADER_WRITE, CONVERT_OK});
    }
    return false;
}

// Whether a memory output is handed back after this result.
bool hands_back(int32_t code) {
    switch (kConversion) {
        case Conversion::RmdToPvf:
        case Conversion::RmdToPvfHeader:
            return one_of(code, {CONVERT_OK, ERR_COMPRESSION, ERR_RMD_TO_PVF});
        case Conversion::PvfToRmd:
            return one_of(code, {CONVERT_OK, ERR_COMPRESSION, ERR_PVF_TO_RMD});
        default:
            return code == CONVERT_OK;
    }
}

// Whether a file output exists after this result: the conversions that read a header first
// never create their output when the header is refused.
bool creates_output(int32_t code) {
    switch (kConversion) {
        case Conversion::RmdToPvf:
        case Conversion::RmdToPvfHeader:
            return !one_of(code, {ERR_RMD_HEADER_READ, ERR_MODEM_TYPE});
        case Conversion::PvfToRmd:
            return !one_of(code, {ERR_MODEM_TYPE, ERR_PVF_HEADER_READ});
        case Conversion::PvfToWav:
        case Conversion::PvfToLin:
            return code != ERR_PVF_HEADER_READ;
        default:
            return true;
    }
}

using Convert = int32_t (*)(const void*, void*);

Convert conversion_function() {
    switch (kConversion) {
        case Conversion::RmdToPvf:
        case Conversion::RmdToPvfHeader:
            return RmdToPvf;
        case Conversion::PvfToRmd:
            return PvfToRmd;
        case Conversion::PvfToWav:
            return PvfToWav;
        case Conversion::WavToPvf:
            return WavToPvf;
        case Conversion::PvfToLin:
            return PvfToLin;
        case Conversion::LinToPvf:
            return LinToPvf;
    }
    return nullptr;
}

void apply(const Settings& s) {
    SetPvfParameters(s.pvf_ascii, s.pvf_bits);
    SetRmdParameters(s.rmd_modem, s.rmd_compression);
    SetWavParameters(s.wav_bits);
    SetLinParameters(s.lin_16bit, s.lin_signed, s.lin_speed);
}

// Marks an output descriptor that was not handed back.
constexpr uint32_t UNTOUCHED_SIZE = 0xA5A5A5A5u;

struct Run {
    int32_t code;
    bool produced;  // memory: handed back; file: created
    Bytes output;
};

// Memory to memory, with an optional separate RMD header. The handed-back buffer is copied and
// freed at once.
Run run_in_memory(Convert fn, const Bytes& data, const uint8_t* rmd_header) {
    SetInputLocation(LOCATION_MEMORY);
    SetOutputLocation(LOCATION_MEMORY);
    // An empty input has no data address; its size then does not count.
    MemoryBuffer in{data.empty() ? nullptr : const_cast<uint8_t*>(data.data()),
                    data.empty() ? UNTOUCHED_SIZE : static_cast<uint32_t>(data.size()), rmd_header};
    MemoryBuffer out{nullptr, UNTOUCHED_SIZE, nullptr};
    Run run{fn(&in, &out), false, {}};
    if (out.data) {
        run.produced = true;
        run.output.assign(out.data, out.data + out.size);
        std::free(out.data);
    } else {
        CHECK(out.size == UNTOUCHED_SIZE, "size changed without a hand-back", run.code);
    }
    return run;
}

std::string temp_root;

void remove_temp_files() {
    std::remove((temp_root + "/in").c_str());
    std::remove((temp_root + "/out").c_str());
    rmdir(temp_root.c_str());
}

void write_file(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) fail("cannot write a temporary file", 0);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

bool read_file(const std::string& path, Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    bytes.clear();
    uint8_t chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(f);
    return true;
}

// The same conversion with a file on one or both sides. A file input holds what a memory input
// holds, the separate header in front of the data.
Run run_with_files(Convert fn, ExtraRun where, const Bytes& file_input, const Bytes& data,
                   const uint8_t* rmd_header) {
    const std::string in_path = temp_root + "/in", out_path = temp_root + "/out";
    std::remove(out_path.c_str());
    const bool file_in = where != ExtraRun::MemoryToFile;
    const bool file_out = where != ExtraRun::FileToMemory;
    if (file_in) write_file(in_path, file_input);
    SetInputLocation(file_in ? LOCATION_FILE : LOCATION_MEMORY);
    SetOutputLocation(file_out ? LOCATION_FILE : LOCATION_MEMORY);

    MemoryBuffer in{data.empty() ? nullptr : const_cast<uint8_t*>(data.data()),
                    static_cast<uint32_t>(data.size()), rmd_header};
    MemoryBuffer out{nullptr, UNTOUCHED_SIZE, nullptr};
    const void* input = file_in ? static_cast<const void*>(in_path.c_str()) : &in;
    void* output = file_out ? static_cast<void*>(const_cast<char*>(out_path.c_str())) : &out;
    Run run{fn(input, output), false, {}};
    if (file_out) {
        run.produced = read_file(out_path, run.output);
    } else if (out.data) {
        run.produced = true;
        run.output.assign(out.data, out.data + out.size);
        std::free(out.data);
    }
    SetInputLocation(LOCATION_MEMORY);
    SetOutputLocation(LOCATION_MEMORY);
    return run;
}

// ---- output forms ---------------------------------------------------------------------------

uint32_t le32_at(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

std::string pvf_header_text(int32_t ascii, int32_t channels, int32_t speed, int32_t bits) {
    char text[64];
    std::snprintf(text, sizeof text, "%s%d %d %d\n", ascii ? "PVF2\n" : "PVF1\n", channels, speed,
                  bits);
    return text;
}

// A PVF that the library wrote: the magic and width of the settings, a header line of three
// numbers, and whole samples. Gives the number of samples.
std::size_t check_pvf_output(const Bytes& out, const Settings& s, int32_t code) {
    CHECK(out.size() >= 5, "PVF output without its magic", code);
    CHECK(std::memcmp(out.data(), s.pvf_ascii ? "PVF2\n" : "PVF1\n", 5) == 0,
          "PVF output with the wrong magic", code);
    std::size_t line_end = 5;
    while (line_end < out.size() && out[line_end] != '\n') ++line_end;
    CHECK(line_end < out.size() && line_end - 5 < 40, "PVF output without a header line", code);
    const std::string line(out.begin() + 5, out.begin() + static_cast<long>(line_end));
    int channels, speed, bits;
    CHECK(
        std::sscanf(line.c_str(), "%d %d %d", &channels, &speed, &bits) == 3 && bits == s.pvf_bits,
        "PVF output header line", code);
    const std::size_t header = line_end + 1, body = out.size() - header;
    if (!s.pvf_ascii) {
        CHECK(body % static_cast<std::size_t>(bits / 8) == 0, "PVF output with a partial sample",
              code);
        return body / static_cast<std::size_t>(bits / 8);
    }
    std::size_t samples = 0;
    for (std::size_t i = header; i < out.size(); ++i) {
        const uint8_t c = out[i];
        if (c == '\n')
            ++samples;
        else
            CHECK((c >= '0' && c <= '9') || c == '-', "text PVF output with a stray byte", code);
    }
    CHECK(body == 0 || out.back() == '\n', "text PVF output ending inside a sample", code);
    return samples;
}

// The samples of a PVF input as a 32-bit WAV gives them unchanged; false when the PVF is refused.
bool pvf_samples(const Bytes& pvf, std::vector<int32_t>& samples) {
    SetWavParameters(32);
    const Run wav = run_in_memory(PvfToWav, pvf, nullptr);
    if (wav.code != CONVERT_OK) return false;
    CHECK(wav.output.size() >= 44 && (wav.output.size() - 44) % 4 == 0, "32-bit WAV of the samples",
          wav.code);
    samples.clear();
    for (std::size_t at = 44; at < wav.output.size(); at += 4)
        samples.push_back(static_cast<int32_t>(le32_at(wav.output, at)));
    return true;
}

int32_t narrow16(int32_t s) {
    const int32_t v = s >> 8;
    return v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
}

// ---- per conversion -------------------------------------------------------------------------

void check_rmd_to_pvf(const Settings& s, const uint8_t* header, std::size_t data_bytes,
                      const Run& run) {
    if (!run.produced) return;
    const std::size_t samples = check_pvf_output(run.output, s, run.code);
    const int16_t compression = static_cast<int16_t>(header[20] | header[21] << 8);
    int32_t speed = static_cast<int16_t>(header[22] | header[23] << 8);
    // A speed of 0 stands for the modem's default rate, the table's (an unknown modem's 0 is
    // refused before anything is written).
    char field[mv::RMD_MODEM_BYTES];
    std::memcpy(field, header + 4, sizeof field);
    const mv::ModemRow* row = mv::modem_by_name(field);
    if (speed == 0 && row) speed = row->default_rate;
    const bool gsm = gsm_coded(row, compression);
    const std::string expected_header = pvf_header_text(s.pvf_ascii, 1, speed, s.pvf_bits);
    CHECK(run.output.size() >= expected_header.size() &&
              std::memcmp(run.output.data(), expected_header.data(), expected_header.size()) == 0,
          "PVF header of RMD to PVF", run.code);
    if (run.code != CONVERT_OK) {
        CHECK(samples == 0, "samples after a refused RMD", run.code);
        return;
    }
    if (gsm) {
        CHECK(samples % 160 == 0 && samples <= data_bytes / 33 * 160, "GSM sample count", run.code);
    } else {
        CHECK(samples == data_bytes * 8 / static_cast<std::size_t>(compression),
              "ZyXEL sample count", run.code);
    }
}

void check_pvf_to_rmd(const Settings& s, const Bytes& data, const Run& run) {
    if (!run.produced) return;
    const int32_t compression = static_cast<int8_t>(s.rmd_compression & 0xFF);
    if (run.code == ERR_COMPRESSION) {
        CHECK(run.output.empty(), "output after a refused compression", run.code);
        return;
    }
    CHECK(run.output.size() >= 32 && std::memcmp(run.output.data(), "RMD1", 4) == 0, "RMD header",
          run.code);
    std::vector<int32_t> samples;
    CHECK(pvf_samples(data, samples), "accepted PVF refused by PVF to WAV", run.code);
    const std::size_t n = samples.size(), body = run.output.size() - 32;
    const int16_t modem = static_cast<int16_t>(s.rmd_modem & 0xFFFF);
    if (gsm_coded(mv::modem_by_index(modem), compression))
        CHECK(body == (n + 159) / 160 * 38, "GSM record count", run.code);
    else
        CHECK(body == (n * static_cast<std::size_t>(compression) + 7) / 8, "ZyXEL code bytes",
              run.code);
}

void check_pvf_to_wav(const Settings& s, const Bytes& data, const Run& run) {
    if (run.code != CONVERT_OK) return;
    const Bytes& w = run.output;
    CHECK(w.size() >= 44 && std::memcmp(w.data(), "RIFF", 4) == 0 &&
              std::memcmp(w.data() + 8, "WAVEfmt ", 8) == 0 &&
              std::memcmp(w.data() + 36, "data", 4) == 0,
          "WAV header", run.code);
    CHECK(le32_at(w, 4) == w.size() - 8 && le32_at(w, 40) == w.size() - 44, "WAV lengths",
          run.code);
    const int64_t b = (static_cast<int64_t>(s.wav_bits) + 7) / 8;
    std::vector<int32_t> samples;
    CHECK(pvf_samples(data, samples), "accepted PVF refused at 32 bits", run.code);
    CHECK(w.size() - 44 == samples.size() * static_cast<std::size_t>(b), "WAV data length",
          run.code);
    for (std::size_t i = 0; i < samples.size() && b == 2; ++i) {
        const int32_t v = static_cast<int16_t>(w[44 + 2 * i] | w[45 + 2 * i] << 8);
        CHECK(v == narrow16(samples[i]), "16-bit WAV sample", run.code);
    }
}

void check_pvf_to_lin(const Settings& s, const Bytes& data, const Run& run) {
    if (run.code != CONVERT_OK) return;
    std::vector<int32_t> samples;
    CHECK(pvf_samples(data, samples), "accepted PVF refused by PVF to WAV", run.code);
    const std::size_t width = s.lin_16bit ? 2 : 1;
    CHECK(run.output.size() == samples.size() * width, "LIN length", run.code);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        int32_t v = narrow16(samples[i]);
        if (!s.lin_signed) v += 0x8000;
        const uint8_t* got = run.output.data() + i * width;
        if (width == 2)
            CHECK(got[0] == (v & 0xFF) && got[1] == ((v >> 8) & 0xFF), "16-bit LIN sample",
                  run.code);
        else
            CHECK(got[0] == ((v >> 8) & 0xFF), "8-bit LIN sample", run.code);
    }
}

void check_lin_to_pvf(const Settings& s, const Bytes& data, const Run& run) {
    if (run.code != CONVERT_OK) return;
    const std::size_t samples = check_pvf_output(run.output, s, run.code);
    const std::string header = pvf_header_text(s.pvf_ascii, 1, s.lin_speed, s.pvf_bits);
    CHECK(std::memcmp(run.output.data(), header.data(),
                      std::min(header.size(), run.output.size())) == 0,
          "PVF header of LIN to PVF", run.code);
    const std::size_t width = s.lin_16bit ? 2 : 1;
    CHECK(samples == data.size() / width, "PVF sample count of LIN to PVF", run.code);
    // Back to LIN with the same settings gives the same bytes where no precision was dropped.
    const bool lossless = s.pvf_bits != 8 || width == 1;
    if (lossless && s.lin_speed >= 0 && s.lin_speed <= 50000) {
        const Run back = run_in_memory(PvfToLin, run.output, nullptr);
        CHECK(back.code == CONVERT_OK, "PVF written by LIN to PVF refused", back.code);
        CHECK(back.output.size() == data.size() / width * width &&
                  std::equal(back.output.begin(), back.output.end(), data.begin()),
              "LIN round trip", back.code);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const int fd = dup(2);
    if (fd >= 0)
        if (std::FILE* f = fdopen(fd, "w")) report = f;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/modemvoice-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) fail("cannot make a temporary folder", 0);
    temp_root = pattern;
    std::atexit(remove_temp_files);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, std::size_t size) {
    const std::size_t prefix = size < SETTINGS_BYTES ? size : SETTINGS_BYTES;
    const Settings s = decode_settings({bytes, prefix});
    std::size_t at = prefix;

    // The separate header of a memory input lives in its own 32-byte block, so that reading past
    // it is caught.
    Bytes header;
    if (kConversion == Conversion::RmdToPvfHeader) {
        header.assign(RMD_HEADER_BYTES, 0);
        const std::size_t take = std::min(RMD_HEADER_BYTES, size - at);
        std::memcpy(header.data(), bytes + at, take);
        at += take;
    }
    const Bytes data(bytes + at, bytes + size);
    const uint8_t* rmd_header = header.empty() ? nullptr : header.data();

    apply(s);
    const Convert fn = conversion_function();
    const Run run = run_in_memory(fn, data, rmd_header);
    CHECK(documented(run.code), "undocumented result code", run.code);
    CHECK(run.produced == hands_back(run.code), "hand-back does not match the result", run.code);

    switch (kConversion) {
        case Conversion::RmdToPvf:
            if (run.produced) check_rmd_to_pvf(s, data.data(), data.size() - 32, run);
            break;
        case Conversion::RmdToPvfHeader:
            check_rmd_to_pvf(s, rmd_header, data.size(), run);
            break;
        case Conversion::PvfToRmd:
            check_pvf_to_rmd(s, data, run);
            break;
        case Conversion::PvfToWav:
            check_pvf_to_wav(s, data, run);
            break;
        case Conversion::PvfToLin:
            check_pvf_to_lin(s, data, run);
            break;
        case Conversion::LinToPvf:
            check_lin_to_pvf(s, data, run);
            break;
        case Conversion::WavToPvf:
            if (run.produced) check_pvf_output(run.output, s, run.code);
            break;
    }

    if (s.extra != ExtraRun::None) {
        apply(s);
        Bytes file_input = data;
        if (rmd_header) file_input.insert(file_input.begin(), header.begin(), header.end());
        const Run other = run_with_files(fn, s.extra, file_input, data, rmd_header);
        // A file input has no separate header: it is read from the file and its magic tested.
        const bool header_from_file = rmd_header && s.extra != ExtraRun::MemoryToFile;
        // The other documented difference: a WAV of a width the reader cannot convert whose data
        // ends right after its header is refused from a file (its end is known only after a read
        // has failed) and ends with the PVF header alone from memory.
        const bool input_from_file = s.extra != ExtraRun::MemoryToFile;
        const bool wav_end_differs = kConversion == Conversion::WavToPvf && input_from_file &&
                                     run.code == CONVERT_OK && other.code == ERR_WAV_TO_PVF;
        if (header_from_file && std::memcmp(rmd_header, "RMD1", 4) != 0) {
            CHECK(other.code == ERR_RMD_HEADER_READ, "file input with a bad RMD magic", other.code);
        } else if (wav_end_differs) {
            CHECK(std::count(run.output.begin(), run.output.end(), '\n') == 2 &&
                      !run.output.empty() && run.output.back() == '\n',
                  "a WAV refused from a file gave samples from memory", other.code);
        } else {
            CHECK(other.code == run.code, "file and memory runs disagree on the result",
                  other.code);
            const bool file_out = s.extra != ExtraRun::FileToMemory;
            if (file_out)
                CHECK(other.produced == creates_output(other.code),
                      "output file created or not against the result", other.code);
            else
                CHECK(other.produced == run.produced, "hand-back differs", other.code);
            if (run.produced)
                CHECK(other.output == run.output, "file and memory outputs differ", other.code);
        }
    }
    return 0;
}
