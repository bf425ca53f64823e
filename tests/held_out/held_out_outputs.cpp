// Runs the six conversions of a built library over a fixed set of generated inputs (every modem
// and compression, every PVF, WAV and LIN form, odd lengths, damaged data) from files and from
// memory, and prints one line per run: the result code, the output's size and digest, and what
// the library said. Two builds give the same lines only when their outputs agree byte for byte.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "modemvoice.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Convert = int32_t (*)(const void*, void*);

// Entry points of the library under test, filled in by main() through bind() before any of them is
// called. A Convert takes two untyped pointers whose meaning depends on the location setters: path
// strings after LOCATION_FILE, MemoryBuffer pointers after LOCATION_MEMORY.
struct Library {
    void (*SetPvfParameters)(int32_t, int32_t);
    void (*SetRmdParameters)(int32_t, int32_t);
    void (*SetWavParameters)(int32_t);
    void (*SetLinParameters)(int32_t, int32_t, int32_t);
    void (*SetInputLocation)(int32_t);
    void (*SetOutputLocation)(int32_t);
    Convert RmdToPvf, PvfToRmd, PvfToWav, WavToPvf, PvfToLin, LinToPvf;
};

// Ends the process with status 2 when the symbol is absent, so callers never get a null pointer
// and need no check of their own.
void* need(void* handle, const char* name) {
    void* f = dlsym(handle, name);
    if (!f) {
        std::fprintf(stderr, "export %s not found\n", name);
        std::exit(2);
    }
    return f;
}

// F is deduced from the field, so the signature declared in Library decides how the symbol will be
// called. Nothing checks it against the library: a wrong declaration there still binds without
// complaint.
template <class F>
void bind(F& field, void* handle, const char* name) {
    field = reinterpret_cast<F>(need(handle, name));
}

// A fixed pseudo-random sequence (xorshift32): the inputs are the same on every run.
struct Random {
    // The state must start nonzero: xorshift maps zero to zero and would then return zero forever.
    uint32_t s = 2463534242u;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    // Takes the top eight bits of a draw, and uses up one whole draw per byte.
    unsigned char byte() { return static_cast<unsigned char>(next() >> 24); }
};

// Appends the low 16 bits, low byte first, and drops anything above them: 0x12345 becomes 45 23.
// Negative samples arrive converted to unsigned and so come out in two's complement.
void le16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}
void le32(Bytes& b, uint32_t v) {
    le16(b, v & 0xFFFF);
    le16(b, v >> 16);
}
void text(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

// Speech-like 16-bit values: two tones, a sweep of level, some noise, a few at full scale.
std::vector<int32_t> linear(std::size_t n, Random& r) {
    // n counts values over all channels; pvf_inputs() passes frames times channels. Each value
    // costs one draw, even where a full-scale value then replaces it.
    std::vector<int32_t> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        const int32_t a = static_cast<int32_t>((i * 37) % 400) - 200;
        const int32_t b = static_cast<int32_t>((i * 11) % 90) - 45;
        // The tones reach -24000..23880 and -13500..13200 and the noise adds up to 1000 either
        // way, so the sum can reach -38500 and needs the clamp below.
        int32_t x = a * 120 + b * 300 + static_cast<int32_t>(r.next() % 2001) - 1000;
        // Hits i = 5, 1002, 1999 and so on. The step of 997 is odd, so the index parity alternates
        // and with it the sign: 32767 at 5, -32768 at 1002.
        if (i % 997 == 5) x = i % 2 ? 32767 : -32768;
        v[i] = x < -32768 ? -32768 : x > 32767 ? 32767 : x;
    }
    return v;
}

// One generated case. The name is printed in the result line, so it has to tell this input from
// the others when two runs are compared.
struct Input {
    std::string name;
    Bytes bytes;
    const unsigned char* separate_rmd_header = nullptr;  // for a memory RMD input
};

// Builds a text header followed by the samples, as decimal text or as little-endian binary. The
// 16-bit source values are scaled to the width asked for: 8 bits keeps the high byte, and any
// width other than 8 or 16 takes the 32-bit path.
Bytes pvf(int ascii, int channels, int speed, int bits, const std::vector<int32_t>& v) {
    Bytes b;
    text(b, std::string(ascii ? "PVF2\n" : "PVF1\n") + std::to_string(channels) + " " +
                std::to_string(speed) + " " + std::to_string(bits) + "\n");
    for (std::size_t i = 0; i < v.size(); ++i) {
        const int32_t x = v[i];
        if (ascii) {
            // The wide form repeats the low byte beneath the value, so 0x1234 becomes 0x123434 and
            // 32767 becomes 8388607. The results span 24 bits, not the full 32.
            const int32_t t = bits == 8 ? x >> 8 : bits == 16 ? x : x * 256 + (x & 0xFF);
            // Cycles through newline, space and tab, so a reader of the text form meets all three
            // separators.
            text(b, std::to_string(t) + (i % 3 == 0 ? "\n" : i % 3 == 1 ? " " : "\t"));
        } else if (bits == 8) {
            b.push_back(static_cast<unsigned char>(x >> 8));
        } else if (bits == 16) {
            le16(b, static_cast<uint32_t>(x));
        } else {
            le32(b, static_cast<uint32_t>(x * 256 + (x & 0xFF)));
        }
    }
    return b;
}

// Lays out 32 bytes: the magic at 0, a zero-padded name at 4, compression at 20, speed at 22,
// compression again as one byte at 24, then zeros. The modem name must fit in 16 bytes, because
// the copy into the field is not bounded.
Bytes rmd_header(const char* modem, int compression, int speed) {
    Bytes b;
    text(b, "RMD1");
    char field[16] = {};
    std::memcpy(field, modem, std::strlen(modem));
    b.insert(b.end(), field, field + 16);
    le16(b, static_cast<uint32_t>(compression));
    le16(b, static_cast<uint32_t>(speed));
    b.push_back(static_cast<unsigned char>(compression));
    b.resize(32, 0);
    return b;
}

Bytes gsm_frame(Random& r) {
    Bytes f(33);
    for (auto& c : f) c = r.byte();
    // A GSM 06.10 full-rate frame is 33 bytes and carries the signature 0xD in the high half of
    // its first byte; the other bits stay random.
    f[0] = static_cast<unsigned char>(0xD0 | (f[0] & 0x0F));
    return f;
}

// stated_length goes into the data chunk as given, independent of data.size(), so a caller can
// build a file whose header disagrees with its contents.
Bytes wav(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, const Bytes& data,
          uint32_t stated_length, bool extra_chunks) {
    Bytes b;
    text(b, "RIFF");
    le32(b, static_cast<uint32_t>(36 + data.size()));
    text(b, "WAVE");
    if (extra_chunks) {
        text(b, "LIST");
        // The odd chunk length is deliberate: RIFF chunks are padded to an even size, so a reader
        // must skip six bytes here, not five, to find the fmt chunk.
        le32(b, 5);
        text(b, "abcde");
        b.push_back(0);  // the pad byte
    }
    text(b, "fmt ");
    le32(b, extra_chunks ? 18 : 16);
    le16(b, tag);
    le16(b, channels);
    le32(b, rate);
    // Sample widths round up to whole bytes: 12 bits counts as 2. For 44100 Hz, two channels and
    // 16 bits this gives 176400 bytes a second and a block of 4.
    le32(b, rate * channels * ((bits + 7) / 8));
    le16(b, static_cast<uint32_t>(channels * ((bits + 7) / 8)));
    le16(b, bits);
    // The longer, 18-byte fmt chunk ends with a 16-bit count of extension bytes, here zero.
    if (extra_chunks) le16(b, 0);
    text(b, "data");
    le32(b, stated_length);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

std::vector<Input> rmd_inputs(Random& r) {
    std::vector<Input> in;
    struct Modem {
        const char* name;
        int compression;
    };
    const Modem zyxel[] = {{"ZyXEL 1496", 2}, {"ZyXEL 1496", 3},  {"ZyXEL 1496", 4},
                           {"ZyXEL 2864", 2}, {"ZyXEL 2864", 30}, {"ZyXEL 2864", 4}};
    for (const Modem& m : zyxel)
        for (std::size_t n : {0, 1, 2, 3, 7, 257, 4099}) {
            // The 7-byte case also states a speed of 0 in its header.
            Bytes b = rmd_header(m.name, m.compression, n == 7 ? 0 : 9600);
            for (std::size_t i = 0; i < n; ++i) b.push_back(r.byte());
            in.push_back({std::string(m.name) + "/" + std::to_string(m.compression) + "/" +
                              std::to_string(n),
                          b});
        }
    // US Robotics: records, plain frames, both after junk, with a refused frame, cut short.
    for (int form = 0; form < 8; ++form) {
        Bytes b = rmd_header("US Robotics", 1, form == 3 ? 0 : 8000);
        if (form == 2 || form == 5) {
            for (int i = 0; i < 45; ++i) b.push_back(r.byte());
        }
        const int frames = form == 6 ? 1 : 40;
        for (int k = 0; k < frames; ++k) {
            const Bytes f = gsm_frame(r);
            const bool records = form != 4 && form != 5;
            if (records) {
                b.push_back(form == 7 && k % 2 ? 0xB6 : 0xFE);
                b.push_back(form == 7 && k % 2 ? 0xB6 : 0xFE);
            }
            b.insert(b.end(), f.begin(), f.end());
            // Overwrites the first byte of the frame just appended, removing its 0xD signature. It
            // must run before the three trailing bytes are added, since it counts 33 back from the
            // end.
            if (form == 1 && k == 20) b[b.size() - 33] = 0x20;  // a frame the codec refuses
            if (records) {
                b.push_back(0x00);
                b.push_back(0xA5);
                b.push_back(0xA5);
            }
        }
        // A record is 2 + 33 + 3 bytes, so dropping 5 removes the trailer and the last 2 bytes of
        // the only frame. Dropping 17 in form 0 leaves 19 bytes of the fortieth frame.
        if (form == 6) b.resize(b.size() - 5);
        if (form == 0) b.resize(b.size() - 17);
        in.push_back({"usr/" + std::to_string(form), b});
    }
    in.push_back({"rmd/short-header", Bytes{'R', 'M', 'D', '1', 'x'}});
    in.push_back({"rmd/bad-magic", rmd_header("ZyXEL 1496", 4, 9600)});
    // Alters the entry pushed just before, so nothing may be inserted between these two lines.
    in.back().bytes[3] = '2';
    in.push_back({"rmd/unknown-modem", rmd_header("Rockwell", 4, 0)});
    in.push_back({"rmd/unknown-modem-speed", rmd_header("Rockwell", 4, 8000)});
    in.push_back({"rmd/bad-compression", rmd_header("ZyXEL 2864", 5, 9600)});
    in.push_back({"rmd/usr-compression-4", rmd_header("US Robotics", 4, 8000)});
    return in;
}

std::vector<Input> pvf_inputs(Random& r) {
    std::vector<Input> in;
    for (int ascii : {0, 1})
        for (int bits : {8, 16, 32})
            for (int channels : {1, 2})
                for (std::size_t n : {0, 1, 161, 1025, 6001}) {
                    // Two channels are tried at only two lengths, which gives 7 inputs for each
                    // encoding and width, 42 in all.
                    if (channels == 2 && n != 1025 && n != 1) continue;
                    // The speed is tied to the length, so varying it adds no further inputs; a
                    // length of 1 goes with a stated speed of 0.
                    const int speed = n == 161 ? 7200 : n == 1 ? 0 : n == 6001 ? 8000 : 9600;
                    in.push_back({"pvf/" + std::to_string(ascii) + "/" + std::to_string(bits) +
                                      "/" + std::to_string(channels) + "/" + std::to_string(n),
                                  pvf(ascii, channels, speed, bits, linear(n * channels, r))});
                }
    // Damage: cut inside a sample, text that stops scanning, headers refused.
    Bytes cut = pvf(0, 1, 8000, 16, linear(300, r));
    // Leaves 599 of 600 sample bytes, so the last 16-bit sample has only its low byte.
    cut.pop_back();
    in.push_back({"pvf/cut16", cut});
    Bytes cut32 = pvf(0, 1, 9600, 32, linear(300, r));
    // Leaves one byte of the last 4-byte sample.
    cut32.resize(cut32.size() - 3);
    in.push_back({"pvf/cut32", cut32});
    Bytes junk = pvf(1, 1, 8000, 16, linear(500, r));
    text(junk, " 12 -7 +5 - 99999999999 x 4 5");
    in.push_back({"pvf/text-junk", junk});
    // Signs in awkward places: a leading plus, a minus directly after a digit, and a doubled
    // minus.
    Bytes signs;
    text(signs, "PVF2\n1 11025 32\n1 2 -3 +4 12-5 --6 7\n");
    in.push_back({"pvf/text-signs", signs});
    Bytes big;
    // Values on and just past the signed 8-bit limits, then two that do not fit in 32 bits.
    text(big, "PVF2\n1 8000 8\n300 -300 127 -128 128 99999999999 -99999999999\n");
    in.push_back({"pvf/text-clamp", big});
    // Random bytes follow each header, so where the header line has no newline of its own they run
    // straight into it. The header text becomes part of the input's name, newlines included, which
    // is one reason names go through escaped().
    for (const char* h : {"PVF1\n", "PVF1\n1 8000", "PVF1\n1 8000 12\n", "PVF1\n0 8000 16\n",
                          "PVF1\n33 8000 16\n", "PVF1\n1 50001 16\n", "PVF3\n1 8000 16\n",
                          "PVF1\n1 -5 16\n", "PVF1\n  \n", "PVF1\n2\n"}) {
        Bytes b;
        text(b, h);
        for (int i = 0; i < 50; ++i) b.push_back(r.byte());
        in.push_back({std::string("pvf/header:") + h, b});
    }
    return in;
}

std::vector<Input> wav_inputs(Random& r) {
    std::vector<Input> in;
    struct Form {
        uint16_t tag, channels, bits;
        uint32_t rate;
    };
    const Form forms[] = {{1, 1, 16, 8000}, {1, 2, 16, 44100}, {1, 1, 8, 7200},
                          {6, 1, 8, 8000},  {7, 1, 8, 8000},   {7, 2, 8, 11025},
                          {1, 1, 32, 8000}, {1, 1, 12, 8000},  {1, 1, 24, 8000}};
    for (const Form& f : forms)
        for (std::size_t n : {0, 1, 3, 1025, 5001}) {
            // n counts samples over all channels, not frames. The nonzero lengths are all odd, so
            // the two-channel forms end in half a frame: one 16-bit stereo sample is 2 bytes
            // against a block of 4.
            Bytes data(n * ((f.bits + 7) / 8));
            for (auto& c : data) c = r.byte();
            const uint32_t stated = static_cast<uint32_t>(data.size());
            in.push_back({"wav/" + std::to_string(f.tag) + "/" + std::to_string(f.channels) + "/" +
                              std::to_string(f.bits) + "/" + std::to_string(n),
                          wav(f.tag, f.channels, f.rate, f.bits, data, stated, n == 3)});
        }
    // An odd count, so 16-bit data ends with a single byte after 388 whole samples.
    Bytes data(777);
    for (auto& c : data) c = r.byte();
    in.push_back({"wav/longer-than-stated", wav(1, 1, 8000, 16, data, 500, false)});
    in.push_back({"wav/shorter-than-stated", wav(1, 1, 8000, 16, data, 100000, false)});
    in.push_back({"wav/odd-bytes", wav(1, 1, 8000, 16, data, 777, false)});
    for (uint16_t tag : {0, 2, 16, 21, 22, 257, 258, 259, 85, 3})
        in.push_back({"wav/tag" + std::to_string(tag), wav(tag, 1, 8000, 16, data, 777, false)});
    Bytes no_riff = wav(1, 1, 8000, 16, data, 777, false);
    no_riff[0] = 'X';
    in.push_back({"wav/no-riff", no_riff});
    Bytes no_wave = wav(1, 1, 8000, 16, data, 777, false);
    // Offset 8 is the W of WAVE, after the RIFF tag and its 4-byte size.
    no_wave[8] = 'X';
    in.push_back({"wav/no-wave", no_wave});
    Bytes no_fmt;
    text(no_fmt, "RIFF\x10\0\0\0WAVEjunk\x02\0\0\0ab");
    in.push_back({"wav/no-fmt", no_fmt});
    Bytes short_fmt;
    text(short_fmt, "RIFF");
    le32(short_fmt, 30);
    text(short_fmt, "WAVEfmt ");
    // Announces a 10-byte fmt chunk, but only the tag and the channel count, 4 bytes, follow
    // before the end.
    le32(short_fmt, 10);
    le16(short_fmt, 1);
    le16(short_fmt, 1);
    in.push_back({"wav/short-fmt", short_fmt});
    Bytes no_data = wav(1, 1, 8000, 16, {}, 0, false);
    // Cuts the data tag and its length, so the file ends right after a complete fmt chunk.
    no_data.resize(no_data.size() - 8);
    in.push_back({"wav/no-data", no_data});
    return in;
}

// Bare bytes with no header: the sample form and rate come only from SetLinParameters, so the same
// input is read in several ways.
std::vector<Input> lin_inputs(Random& r) {
    std::vector<Input> in;
    for (std::size_t n : {0, 1, 2, 3, 1023, 2049, 7777}) {
        Bytes b(n);
        for (auto& c : b) c = r.byte();
        in.push_back({"lin/" + std::to_string(n), b});
    }
    return in;
}

// Each step mixes a byte into the running value and multiplies modulo 2^64, so the order of bytes
// matters as well as their values. Empty input gives the starting constant.
uint64_t digest(const Bytes& b) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : b) h = (h ^ c) * 1099511628211ull;
    return h;
}

// False means only that the file could not be opened, and out is then left alone. An empty file
// returns true with out empty, which run() reports differently from a missing one.
bool read_file(const std::string& path, Bytes& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out.clear();
    unsigned char chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
        out.insert(out.end(), chunk, chunk + n);
    std::fclose(f);
    return true;
}

void write_file(const std::string& path, const Bytes& b) {
    FILE* f = std::fopen(path.c_str(), "wb");
    // The tests short-circuit: a failed open skips both later calls, and an empty vector skips
    // fwrite. The result of fclose counts too, because buffered bytes may fail to reach the disk
    // only then.
    if (!f || (!b.empty() && std::fwrite(b.data(), 1, b.size(), f) != b.size()) ||
        std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(2);
    }
}

// Keeps each result on one line. Backslashes are doubled so that a literal backslash followed by n
// cannot be mistaken for an escaped newline.
std::string escaped(const std::string& s) {
    std::string e;
    for (char c : s) {
        if (c == '\n')
            e += "\\n";
        else if (c == '\\')
            e += "\\\\";
        else
            e += c;
    }
    return e;
}

// Keeps a reference to the Library, which must outlive it, and reuses the same three file names in
// the directory for every run. Two processes running at once therefore need separate directories.
class Runner {
public:
    Runner(const Library& lib, std::string dir) : lib_(lib), dir_(std::move(dir)) {}

    // One conversion from a file and one from memory; one line each.
    void run(const char* name, Convert convert, const Input& input, const std::string& settings) {
        const std::string in_path = dir_ + "/in", out_path = dir_ + "/out";
        write_file(in_path, input.bytes);
        for (int memory : {0, 1}) {
            // Removes the previous run's output, so that a file found afterwards was written by
            // this conversion.
            std::remove(out_path.c_str());
            lib_.SetInputLocation(memory ? LOCATION_MEMORY : LOCATION_FILE);
            lib_.SetOutputLocation(memory ? LOCATION_MEMORY : LOCATION_FILE);
            // Each pass gets its own copy, so a conversion that writes into its input buffer
            // cannot change what a later run reads.
            Bytes copy = input.bytes;
            unsigned char none = 0;
            // An empty vector may return a null data pointer, so an empty input points at a real
            // byte with size 0 instead.
            MemoryBuffer in_buffer{copy.empty() ? &none : copy.data(),
                                   static_cast<uint32_t>(copy.size()), nullptr};
            MemoryBuffer out_buffer{nullptr, 0, nullptr};
            // Whatever is still buffered must go to the real stderr before descriptor 2 is
            // redirected, or it would be counted as the library's words.
            std::fflush(stderr);
            const int saved = dup(2);
            const std::string said_path = dir_ + "/said";
            const int said = open(said_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // Redirects the descriptor rather than the stream, so text is captured whichever way
            // the library writes to stderr. Descriptor 2 then keeps the file open, and the extra
            // one can be closed.
            dup2(said, 2);
            close(said);
            const int32_t code =
                memory ? convert(&in_buffer, &out_buffer)
                       : convert(in_path.c_str(), const_cast<char*>(out_path.c_str()));
            // Flushes while descriptor 2 still points at the capture file; after the dup2 below,
            // late text would land on the real stderr and be missing from the line.
            std::fflush(stderr);
            dup2(saved, 2);
            // Without this each pass would leak a descriptor, and the thousands of passes would
            // run out of them.
            close(saved);
            Bytes message, output;
            read_file(said_path, message);
            // Separates no output from empty output: the first prints "none", the second a size of
            // 0 with a digest.
            bool present;
            if (memory) {
                present = out_buffer.data != nullptr;
                if (present) output.assign(out_buffer.data, out_buffer.data + out_buffer.size);
                // The output buffer is released with free(), so it has to come from malloc in the
                // library. Freeing null when there was no output does nothing.
                std::free(out_buffer.data);
            } else {
                present = read_file(out_path, output);
            }
            char line[128];
            if (present)
                std::snprintf(line, sizeof line, "%d %zu:%016llx", code, output.size(),
                              static_cast<unsigned long long>(digest(output)));
            else
                std::snprintf(line, sizeof line, "%d none", code);
            std::printf("%s %s [%s] %s %s said=\"%s\"\n", name, escaped(input.name).c_str(),
                        settings.c_str(), memory ? "memory" : "file", line,
                        escaped(std::string(message.begin(), message.end())).c_str());
        }
    }

private:
    const Library& lib_;
    std::string dir_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s LIBRARY SCRATCH-DIRECTORY\n", argv[0]);
        return 2;
    }
    // RTLD_NOW resolves the library's undefined functions at once, so an unmet dependency fails
    // here and not in the middle of a conversion.
    void* handle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "cannot load %s\n", argv[1]);
        return 2;
    }
    Library lib;
    // dlsym matches these strings exactly, suffix included. The number follows the stdcall style
    // of decoration, the argument size in bytes: three 32-bit integers give @12.
    bind(lib.SetPvfParameters, handle, "__SetPvfParameters@8");
    bind(lib.SetRmdParameters, handle, "__SetRmdParameters@8");
    bind(lib.SetWavParameters, handle, "__SetWavParameters@4");
    bind(lib.SetLinParameters, handle, "__SetLinParameters@12");
    bind(lib.SetInputLocation, handle, "__SetInputLocation@4");
    bind(lib.SetOutputLocation, handle, "__SetOutputLocation@4");
    bind(lib.RmdToPvf, handle, "__RmdToPvf@8");
    bind(lib.PvfToRmd, handle, "__PvfToRmd@8");
    bind(lib.PvfToWav, handle, "__PvfToWav@8");
    bind(lib.WavToPvf, handle, "__WavToPvf@8");
    bind(lib.PvfToLin, handle, "__PvfToLin@8");
    bind(lib.LinToPvf, handle, "__LinToPvf@8");

    // One generator feeds all four builders in turn, so adding, removing or reordering a draw
    // anywhere changes every random input after it. Output from before such a change can no longer
    // be compared.
    Random r;
    const auto rmd = rmd_inputs(r);
    const auto pvfs = pvf_inputs(r);
    const auto wavs = wav_inputs(r);
    const auto lins = lin_inputs(r);
    // The scratch directory is not created here; if it does not exist, the first write_file() ends
    // the process with status 2.
    Runner run(lib, argv[2]);
    // The last pair asks for a width outside the usual 8, 16 and 32, so that the response to it is
    // recorded as well.
    const std::pair<int, int> pvf_forms[] = {{0, 8},  {0, 16}, {0, 32}, {1, 8},
                                             {1, 16}, {1, 32}, {0, 12}};
    const auto pvf_words = [](std::pair<int, int> f) {
        return "pvf " + std::to_string(f.first) + " " + std::to_string(f.second);
    };

    for (const Input& in : rmd)
        for (auto f : pvf_forms) {
            lib.SetPvfParameters(f.first, f.second);
            run.run("RmdToPvf", lib.RmdToPvf, in, pvf_words(f));
        }
    // Pairs that suit no modem are mixed in on purpose. 0x104 has the low byte 4, so it shows
    // whether a library looks at the whole number or only that byte; its label reads 260.
    const std::pair<int, int> rmd_settings[] = {{0, 1},     {1, 2}, {1, 3},  {1, 4}, {2, 2},
                                                {2, 3},     {2, 4}, {2, 30}, {0, 4}, {1, 1},
                                                {1, 0x104}, {3, 4}, {-1, 2}};
    for (const Input& in : pvfs) {
        for (auto m : rmd_settings) {
            lib.SetRmdParameters(m.first, m.second);
            run.run("PvfToRmd", lib.PvfToRmd, in,
                    "rmd " + std::to_string(m.first) + " " + std::to_string(m.second));
        }
        for (int bits : {8, 16, 32, 24, 12, 0}) {
            lib.SetWavParameters(bits);
            run.run("PvfToWav", lib.PvfToWav, in, "wav " + std::to_string(bits));
        }
        for (int form = 0; form < 4; ++form) {
            // The bits of form become two flags: form 1 passes (1, 0), form 2 passes (0, 1) and
            // form 3 both.
            lib.SetLinParameters(form & 1, form >> 1, 8000);
            run.run("PvfToLin", lib.PvfToLin, in, "lin " + std::to_string(form));
        }
    }
    for (const Input& in : wavs)
        for (auto f : pvf_forms) {
            lib.SetPvfParameters(f.first, f.second);
            run.run("WavToPvf", lib.WavToPvf, in, pvf_words(f));
        }
    for (const Input& in : lins)
        for (int form = 0; form < 4; ++form)
            for (auto f : pvf_forms) {
                // This conversion depends on both setters, one for reading the input and one for
                // the output form. Form 3 alone uses 11025, and since the label shows only the
                // form number, the rate cannot be read from the line.
                lib.SetLinParameters(form & 1, form >> 1, form == 3 ? 11025 : 8000);
                lib.SetPvfParameters(f.first, f.second);
                run.run("LinToPvf", lib.LinToPvf, in,
                        "lin " + std::to_string(form) + " " + pvf_words(f));
            }
    // Conversions that report errors do not affect the exit status, since their codes are part of
    // the printed result. Status 2 is kept for failures of the setup itself.
    return 0;
}
