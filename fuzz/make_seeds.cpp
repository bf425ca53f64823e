// Builds the fuzz targets' seed corpora and dictionary: valid files of every form, made by the
// library's own conversions (LIN, PVF, RMD, PCM WAV) or written here (companded, stereo and
// odd-chunk WAV, plain GSM frames), each behind the settings bytes it needs.
// Usage: make_seeds <output folder>; writes <folder>/<target>/ and <folder>/modemvoice.dict.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "modemvoice.h"

using namespace mvfuzz;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr int32_t kWidths[] = {8, 16, 32};
constexpr int32_t kReadWidths[] = {16, 8, 32};

std::string root;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "make_seeds: %s\n", what.c_str());
    std::exit(1);
}

template <class Table>
uint8_t byte_of(const Table& table, int32_t value) {
    const auto b = byte_for(table, value);
    if (!b) die("no settings byte for " + std::to_string(value));
    return *b;
}

// The settings bytes for the given values.
struct Want {
    uint8_t extra = 0;  // 0: memory only, 5: also file to file
    int32_t pvf_ascii = 0, pvf_bits = 16, rmd_modem = 0, rmd_compression = 1, wav_bits = 16;
    int32_t lin_16bit = 1, lin_signed = 1, lin_speed = 8000;
};

Bytes settings_bytes(const Want& w) {
    return {w.extra,
            byte_of(PVF_ASCII_VALUES, w.pvf_ascii),
            byte_of(PVF_BITS_VALUES, w.pvf_bits),
            byte_of(rmd_modem_values(), w.rmd_modem),
            byte_of(rmd_compression_values(), w.rmd_compression),
            byte_of(WAV_BITS_VALUES, w.wav_bits),
            static_cast<uint8_t>(byte_of(LIN_FLAG_VALUES, w.lin_16bit) |
                                 byte_of(LIN_FLAG_VALUES, w.lin_signed) << 4),
            byte_of(LIN_SPEED_VALUES, w.lin_speed)};
}

void apply(const Want& w) {
    SetPvfParameters(w.pvf_ascii, w.pvf_bits);
    SetRmdParameters(w.rmd_modem, w.rmd_compression);
    SetWavParameters(w.wav_bits);
    SetLinParameters(w.lin_16bit, w.lin_signed, w.lin_speed);
}

// One memory-to-memory conversion that must succeed.
Bytes convert(int32_t (*fn)(const void*, void*), const Want& w, const Bytes& input) {
    apply(w);
    SetInputLocation(LOCATION_MEMORY);
    SetOutputLocation(LOCATION_MEMORY);
    MemoryBuffer in{const_cast<uint8_t*>(input.data()), static_cast<uint32_t>(input.size()),
                    nullptr};
    MemoryBuffer out{nullptr, 0, nullptr};
    const int32_t code = fn(&in, &out);
    if (code != CONVERT_OK || !out.data) die("a seed conversion failed: " + std::to_string(code));
    Bytes result(out.data, out.data + out.size);
    std::free(out.data);
    return result;
}

int seed_count = 0;

void write_seed(const std::string& target, const Bytes& bytes) {
    const std::string dir = root + "/" + target;
    mkdir(dir.c_str(), 0777);
    const std::string path = dir + "/seed-" + std::to_string(++seed_count);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
        die("cannot write " + path);
}

// Every file made for a conversion's seeds is also a file for the command's info target.
std::set<Bytes> info_files;

void seed(const std::string& target, const Want& w, const Bytes& data) {
    Bytes bytes = settings_bytes(w);
    bytes.insert(bytes.end(), data.begin(), data.end());
    write_seed(target, bytes);
    info_files.insert(data);
}

// A seed of the info target: the name (an index into COMMAND_NAMES), the --from index (0: none)
// and the LIN settings byte before the content.
void info_seed(int name, int from, bool json, uint8_t lin, const Bytes& data) {
    Bytes bytes{static_cast<uint8_t>(name | from << 4 | (json ? 0x80 : 0)), lin};
    bytes.insert(bytes.end(), data.begin(), data.end());
    write_seed("command_info", bytes);
}

void put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
void put_id(Bytes& b, const char* id) { b.insert(b.end(), id, id + 4); }

// A tone with a rising amplitude, as 16-bit signed little-endian LIN.
Bytes tone16(int samples) {
    Bytes b;
    for (int i = 0; i < samples; ++i) {
        const double v = std::sin(i * 0.31) * (1000 + 60 * i);
        put16(b,
              static_cast<uint32_t>(static_cast<int32_t>(std::fmax(-32768, std::fmin(32767, v)))));
    }
    return b;
}

// A WAV file assembled chunk by chunk; an odd-length chunk gets its pad byte.
struct Chunk {
    const char* id;
    Bytes body;
};
Bytes wav_file(const std::vector<Chunk>& chunks) {
    Bytes body;
    put_id(body, "WAVE");
    for (const Chunk& c : chunks) {
        put_id(body, c.id);
        put32(body, static_cast<uint32_t>(c.body.size()));
        body.insert(body.end(), c.body.begin(), c.body.end());
        if (c.body.size() & 1) body.push_back(0);
    }
    Bytes file;
    put_id(file, "RIFF");
    put32(file, static_cast<uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}
Bytes fmt_chunk(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, int extra = 0) {
    Bytes f;
    const uint32_t block = channels * ((bits + 7u) / 8);
    put16(f, tag);
    put16(f, channels);
    put32(f, rate);
    put32(f, rate * block);
    put16(f, block);
    put16(f, bits);
    if (extra) put16(f, 0);  // cbSize of an extended format chunk
    return f;
}
Bytes bytes_pattern(int n, int seed) {
    Bytes b;
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>((i * 37 + seed * 11) ^ (i >> 3)));
    return b;
}

void write_dictionary() {
    // clang-format off
    const char* entries[] = {
        "\"RMD1\"",
        "\"PVF1\\x0a\"",
        "\"PVF2\\x0a\"",
        "\"RIFF\"",
        "\"WAVE\"",
        "\"fmt \"",
        "\"data\"",
        "\"LIST\"",
        "\"fact\"",
        "\"\\xfe\\xfe\"",
        "\"\\xb6\\xb6\"",
        "\"\\x00\\xa5\\xa5\"",
        "\"1 8000 16\\x0a\"",
        "\" 50000 \"",
        "\" 8\\x0a\"",
        "\" 16\\x0a\"",
        "\" 32\\x0a\"",
        "\"-2147483648\"",
        "\"4294967296\"",
        "\"\\x10\\x00\\x00\\x00\"",
        "\"\\x01\\x00\"",
        "\"\\x06\\x00\"",
        "\"\\x07\\x00\"",
        "\"\\x40\\x1f\"",
        "\"\\x80\\x25\"",
        "\"\\xff\\xff\\xff\\xff\"",
    };
    // clang-format on
    const std::string path = root + "/modemvoice.dict";
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) die("cannot write " + path);
    for (const char* e : entries) std::fprintf(f, "%s\n", e);
    // The modem table's header names, and its rates as a PVF header has them.
    std::vector<int32_t> rates;
    for (const mv::ModemRow& m : mv::modem_table()) {
        std::fprintf(f, "\"%s\"\n", m.name);
        for (int32_t r : m.rates)
            if (std::find(rates.begin(), rates.end(), r) == rates.end()) rates.push_back(r);
    }
    for (int32_t r : rates) std::fprintf(f, "\" %d \"\n", static_cast<int>(r));
    const bool failed = std::ferror(f) != 0;
    if (std::fclose(f) != 0 || failed) die("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) die("usage: make_seeds <output folder>");
    root = argv[1];
    mkdir(root.c_str(), 0777);

    const Bytes lin16 = tone16(480);
    const Want base;

    // LIN in its four forms, to PVF of every form.
    int form = 0;
    for (int32_t ascii : {0, 1})
        for (int32_t bits : {8, 16, 32})
            for (int32_t wide : {0, 1}) {
                Want w = base;
                w.pvf_ascii = ascii;
                w.pvf_bits = bits;
                w.lin_16bit = wide;
                w.lin_signed = form++ % 3 != 0;
                w.extra = form % 4 == 0 ? 5 : 0;
                seed("lin_to_pvf", w, Bytes(lin16.begin(), lin16.begin() + (wide ? 200 : 101)));
            }

    // PVF of every form (binary and text, 8, 16 and 32 bits) at the modems' speeds.
    struct Pvf {
        Want made_with;
        Bytes bytes;
    };
    std::vector<Pvf> pvfs;
    for (int32_t speed : {8000, 9600, 7200, 11025})
        for (int32_t ascii : {0, 1})
            for (int32_t bits : {8, 16, 32}) {
                Want w = base;
                w.pvf_ascii = ascii;
                w.pvf_bits = bits;
                w.lin_speed = speed;
                // The text forms get fewer samples: they are long.
                const Bytes part(lin16.begin(), lin16.begin() + (ascii ? 2 * 170 : 2 * 480));
                pvfs.push_back({w, convert(LinToPvf, w, part)});
            }

    int i = 0;
    for (const Pvf& p : pvfs) {
        if (p.made_with.lin_speed != 8000 && i++ % 2) continue;
        Want w = base;
        w.lin_16bit = i % 2;
        w.lin_signed = (i / 2) % 2;
        w.wav_bits = kWidths[i % 3];
        w.extra = i % 5 == 0 ? 5 : 0;
        seed("pvf_to_lin", w, p.bytes);
        seed("pvf_to_wav", w, p.bytes);
        ++i;
    }

    // PVF to RMD for each modem, compression and rate of the modem table, and those RMD files
    // back.
    struct Modem {
        int32_t index, compression, speed;
    };
    std::vector<Modem> modems;
    for (const mv::ModemRow& m : mv::modem_table())
        for (int32_t c : m.compressions)
            for (int32_t r : m.rates) modems.push_back({m.index, c, r});
    i = 0;
    for (const Modem& m : modems) {
        for (const Pvf& p : pvfs) {
            if (p.made_with.lin_speed != m.speed) continue;
            Want w = base;
            w.rmd_modem = m.index;
            w.rmd_compression = m.compression;
            w.extra = i % 3 == 0 ? 5 : 0;
            w.pvf_ascii = i % 2;
            w.pvf_bits = kWidths[i % 3];
            ++i;
            seed("pvf_to_rmd", w, p.bytes);
            if (p.made_with.pvf_bits != 16 || p.made_with.pvf_ascii) continue;

            const Bytes rmd = convert(PvfToRmd, w, p.bytes);
            seed("rmd_to_pvf", w, rmd);
            seed("rmd_to_pvf_header", w, rmd);  // header and data, as the target splits them
            // The same with speed 0: the modem's default speed.
            Bytes zero = rmd;
            zero[22] = zero[23] = 0;
            seed("rmd_to_pvf", w, zero);
            seed("rmd_to_pvf_header", w, zero);
            if (m.index == 0) {
                // Plain 33-byte frames, without lead and trail.
                Bytes plain(rmd.begin(), rmd.begin() + 32);
                for (std::size_t at = 32; at + 38 <= rmd.size(); at += 38)
                    plain.insert(plain.end(), rmd.begin() + static_cast<long>(at) + 2,
                                 rmd.begin() + static_cast<long>(at) + 35);
                seed("rmd_to_pvf", w, plain);
                seed("rmd_to_pvf_header", w, plain);
            }
        }
    }

    // WAV: 8-, 16- and 32-bit PCM from the library, and forms it does not write.
    i = 0;
    for (int32_t bits : {8, 16, 32}) {
        Want w = base;
        w.wav_bits = bits;
        w.pvf_ascii = i % 2;
        w.pvf_bits = kReadWidths[i];
        w.extra = i == 1 ? 5 : 0;
        seed("wav_to_pvf", w, convert(PvfToWav, w, pvfs[i * 2 + 1].bytes));
        ++i;
    }
    const Bytes pcm8 = bytes_pattern(300, 1);
    const Bytes stereo(lin16.begin(), lin16.begin() + 400);
    Want w = base;
    seed("wav_to_pvf", w, wav_file({{"fmt ", fmt_chunk(6, 1, 8000, 8)}, {"data", pcm8}}));
    seed("wav_to_pvf", w, wav_file({{"fmt ", fmt_chunk(7, 1, 8000, 8)}, {"data", pcm8}}));
    w.extra = 5;
    seed("wav_to_pvf", w, wav_file({{"fmt ", fmt_chunk(1, 2, 22050, 16)}, {"data", stereo}}));
    // Odd-length chunks with their pad bytes, an extended format chunk, a chunk between format
    // and data, an odd data chunk followed by another chunk.
    w.extra = 0;
    w.pvf_bits = 8;
    seed("wav_to_pvf", w,
         wav_file({{"LIST", bytes_pattern(7, 2)},
                   {"fmt ", fmt_chunk(1, 1, 11025, 8, 1)},
                   {"fact", Bytes{4, 0, 0, 0}},
                   {"data", bytes_pattern(151, 3)},
                   {"LIST", bytes_pattern(3, 4)}}));
    seed("wav_to_pvf", w,
         wav_file({{"data", bytes_pattern(5, 5)},
                   {"fmt ", fmt_chunk(1, 1, 8000, 16)},
                   {"data", stereo}}));

    // Raw RMD data behind a made header, for both ZyXEL widths and a 3-bit width.
    for (int32_t compression : {2, 3, 4}) {
        Bytes rmd = {'R', 'M', 'D', '1'};
        const char name[16] = "ZyXEL 2864";
        rmd.insert(rmd.end(), name, name + 16);
        put16(rmd, static_cast<uint32_t>(compression));
        put16(rmd, 9600);
        rmd.push_back(static_cast<uint8_t>(compression));
        rmd.resize(32, 0);
        const Bytes body = bytes_pattern(97, compression);
        rmd.insert(rmd.end(), body.begin(), body.end());
        seed("rmd_to_pvf", base, rmd);
        seed("rmd_to_pvf_header", base, rmd);
    }

    // The info target: each file above by its content, alternately as text and JSON and half of
    // them also through a file (or standard input), then LIN, truncated and odd files, by name
    // and by --from.
    i = 0;
    for (const Bytes& file : info_files) {
        info_seed(i % 3 ? 0 : 8, 0, i % 2, i % 4 < 2 ? 0x20 : 0, file);
        // The engine's target: the content alone (its format told from it), then by a name;
        // every other one also coded for a ZyXEL modem, at 2 or 4 bits and each quality level.
        Bytes engine{
            static_cast<uint8_t>(i % 5 ? 0 : 1 + i % 4),
            static_cast<uint8_t>(i % 16 | (i % 2) << 4 | (i / 2 % 2) << 5 | (i / 4 % 4) << 6)};
        engine.insert(engine.end(), file.begin(), file.end());
        write_seed("engine", engine);
        ++i;
    }
    for (uint8_t lin : {0x00, 0x21, 0x06, 0x3F})
        info_seed(4, 0, lin & 1, lin, Bytes(lin16.begin(), lin16.begin() + 99));
    info_seed(5, 0, true, 0x25, lin16);
    info_seed(0, 6, false, 0x23, lin16);           // --from lin
    info_seed(3, 7, true, 0x20, pvfs[0].bytes);    // a PVF read as LIN (--from raw)
    info_seed(0, 5, true, 0x20, lin16);            // LIN content given as WAV
    info_seed(14, 0, true, 0x20, Bytes{});         // empty, named .lin in bytes that are not UTF-8
    info_seed(0, 0, true, 0x20, Bytes{'R', 'M'});  // no mark, no extension
    // A WAV whose data chunk states more than the file holds.
    Bytes long_wav = wav_file({{"fmt ", fmt_chunk(1, 1, 8000, 16)}, {"data", pcm8}});
    long_wav[42] = 0x7F;
    info_seed(3, 0, true, 0x20, long_wav);
    // An RMD whose modem field holds a line end, a quote and bytes that are not UTF-8.
    Bytes odd_rmd = {'R', 'M', 'D', '1', 'Z', '\n', 0xFF, 0xFE, '"', 0x01};
    odd_rmd.resize(32, 0);
    odd_rmd.insert(odd_rmd.end(), 40, 0x55);
    info_seed(1, 0, true, 0x20, odd_rmd);
    info_seed(1, 0, false, 0x20, odd_rmd);
    // Each form cut inside its header.
    const Bytes rmd = convert(PvfToRmd, base, pvfs[0].bytes);
    const Bytes* cut_files[] = {&rmd, &pvfs[0].bytes, &pvfs[3].bytes, &long_wav};
    for (const Bytes* file : cut_files)
        for (int cut : {3, 8, 13, 31, 40})
            info_seed(0, 0, cut % 2, 0x20, Bytes(file->begin(), file->begin() + cut));

    write_dictionary();
    std::printf("make_seeds: %d seeds and a dictionary in %s\n", seed_count, root.c_str());
    return 0;
}
