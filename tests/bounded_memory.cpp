// Peak resident memory of file-to-file conversions of large inputs (200 MB of LIN, ZyXEL RMD,
// PVF and WAV; 40 MB for the GSM coder), each run in a child process and compared with the same
// conversion of a small input: a conversion must not grow with its input (PVF to WAV by its 4 bytes
// per sample only).
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "modemvoice.h"

namespace {

constexpr uint64_t BIG_BYTES = 200'000'000;
constexpr uint64_t SMALL_BYTES = 1'000'000;
// The GSM codec is slow next to everything else: its cases take less.
constexpr uint64_t GSM_BYTES = 40'000'000;
// The most any bounded conversion may use, and the most it may use beyond the same conversion
// of a small input.
constexpr long LIMIT_KB = 8 * 1024;
constexpr long GROWTH_KB = 1024;
// What a process reads and writes beyond its input and output (libraries, locale files).
constexpr uint64_t TRAFFIC_SLACK = 1 << 20;

std::string dir;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "bounded_memory: %s\n", what.c_str());
    std::exit(2);
}

std::string path(const std::string& name) { return dir + "/" + name; }

// Writes `bytes` bytes made by `fill` (called per chunk with the chunk's offset) without holding
// more than one chunk.
void write_stream(const std::string& file, uint64_t bytes,
                  const std::function<void(std::vector<uint8_t>&, uint64_t)>& fill) {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) die("cannot create " + file);
    std::vector<uint8_t> chunk;
    for (uint64_t at = 0; at < bytes;) {
        chunk.assign(static_cast<std::size_t>(std::min<uint64_t>(1 << 20, bytes - at)), 0);
        fill(chunk, at);
        if (std::fwrite(chunk.data(), 1, chunk.size(), f) != chunk.size())
            die("cannot write " + file);
        at += chunk.size();
    }
    if (std::fclose(f) != 0) die("cannot write " + file);
}

uint32_t random_state = 12345;
uint8_t next_random() {
    random_state = random_state * 1103515245u + 12345u;
    return static_cast<uint8_t>(random_state >> 16);
}

void random_bytes(std::vector<uint8_t>& chunk, uint64_t) {
    for (uint8_t& b : chunk) b = next_random();
}

std::vector<uint8_t> rmd_header(const char* modem, int16_t compression, int16_t speed) {
    std::vector<uint8_t> h(32, 0);
    std::memcpy(h.data(), "RMD1", 4);
    std::memcpy(h.data() + 4, modem, std::strlen(modem));
    h[20] = static_cast<uint8_t>(compression);
    h[22] = static_cast<uint8_t>(speed & 0xFF);
    h[23] = static_cast<uint8_t>(speed >> 8);
    h[24] = static_cast<uint8_t>(compression);
    return h;
}

// A ZyXEL recording: the header, then any bytes (every byte is valid coded data).
void make_zyxel(const std::string& file, uint64_t bytes) {
    const auto header = rmd_header("ZyXEL 2864", 4, 9600);
    write_stream(file, bytes, [&](std::vector<uint8_t>& chunk, uint64_t at) {
        random_bytes(chunk, at);
        if (at == 0) std::copy(header.begin(), header.end(), chunk.begin());
    });
}

// A US Robotics recording: the header, then 38-byte records of noise frames that the codec
// accepts.
void make_gsm(const std::string& file, uint64_t bytes) {
    const auto header = rmd_header("US Robotics", 1, 8000);
    write_stream(file, bytes, [&](std::vector<uint8_t>& chunk, uint64_t at) {
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            const uint64_t pos = at + i;
            if (pos < 32) {
                chunk[i] = header[pos];
                continue;
            }
            const uint64_t k = (pos - 32) % 38;
            const uint8_t r = next_random();
            chunk[i] = k < 2     ? 0xFE
                       : k == 2  ? (0xD0 | (r & 0x0F))
                       : k == 35 ? 0x00
                       : k > 35  ? 0xA5
                                 : r;
        }
    });
}

// A 16-bit mono WAV whose data chunk fills the file.
void make_wav(const std::string& file, uint64_t bytes) {
    std::vector<uint8_t> h;
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) h.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    const uint32_t data = static_cast<uint32_t>(bytes - 44);
    h.insert(h.end(), {'R', 'I', 'F', 'F'});
    put(data + 36, 4);
    h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(8000, 4);
    put(16000, 4);
    put(2, 2);
    put(16, 2);
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    put(data, 4);
    write_stream(file, bytes, [&](std::vector<uint8_t>& chunk, uint64_t at) {
        random_bytes(chunk, at);
        if (at == 0) std::copy(h.begin(), h.end(), chunk.begin());
    });
}

void make_lin(const std::string& file, uint64_t bytes) { write_stream(file, bytes, random_bytes); }

using Convert = int32_t (*)(const void*, void*);

struct Measure {
    long max_rss_kb;
    double seconds;
    // Bytes the child read and wrote through system calls (/proc/self/io): a conversion reads its
    // input once and writes its output once.
    uint64_t read_bytes, written_bytes;
};

// The rchar and wchar counts of this process.
void io_counts(uint64_t counts[2]) {
    counts[0] = counts[1] = 0;
    std::FILE* f = std::fopen("/proc/self/io", "r");
    if (!f) return;
    char name[32];
    unsigned long long value;
    while (std::fscanf(f, "%31s %llu", name, &value) == 2) {
        if (std::strcmp(name, "rchar:") == 0) counts[0] = value;
        if (std::strcmp(name, "wchar:") == 0) counts[1] = value;
    }
    std::fclose(f);
}

// Runs one file-to-file conversion in a child process, which must give `expected`; its peak
// resident size, duration and input and output traffic.
Measure measure(Convert fn, const std::function<void()>& settings, const std::string& in,
                const std::string& out, int32_t expected = CONVERT_OK) {
    int channel[2];
    if (pipe(channel) != 0) die("pipe failed");
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) die("fork failed");
    if (pid == 0) {
        close(channel[0]);
        settings();
        SetInputLocation(LOCATION_FILE);
        SetOutputLocation(LOCATION_FILE);
        const int32_t code = fn(in.c_str(), const_cast<char*>(out.c_str()));
        uint64_t counts[2];
        io_counts(counts);
        if (write(channel[1], counts, sizeof counts) != sizeof counts) _exit(3);
        if (code != expected) std::fprintf(stderr, "result %d for %s\n", code, in.c_str());
        _exit(code == expected ? 0 : 1);
    }
    close(channel[1]);
    uint64_t counts[2] = {};
    const bool got = read(channel[0], counts, sizeof counts) == sizeof counts;
    close(channel[0]);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) die("wait4 failed");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !got)
        die("conversion of " + in + " failed");
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return {usage.ru_maxrss, took.count(), counts[0], counts[1]};
}

uint64_t file_size(const std::string& file) {
    struct stat st {};
    return stat(file.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

int failures = 0;

// The conversion of a small and of a large input; the large one may exceed the small one by
// `allowance_kb` beyond GROWTH_KB, and may read and write no more than a little beyond the sizes
// of its input and output.
void check(const char* name, Convert fn, const std::function<void()>& settings,
           const std::string& small, const std::string& big, long allowance_kb = 0,
           int32_t expected = CONVERT_OK) {
    const std::string out = path("out");
    const Measure base = measure(fn, settings, small, out, expected);
    const Measure large = measure(fn, settings, big, out, expected);
    const uint64_t in_bytes = file_size(big), out_bytes = file_size(out);
    std::remove(out.c_str());
    const long limit = std::min(base.max_rss_kb + GROWTH_KB, LIMIT_KB) + allowance_kb;
    const bool memory_ok = large.max_rss_kb <= limit;
    const bool traffic_ok = large.read_bytes <= in_bytes + TRAFFIC_SLACK &&
                            large.written_bytes <= out_bytes + TRAFFIC_SLACK;
    std::printf(
        "%-4s %-36s %4.0f MB in, %4.0f MB out: peak %6ld KB (small input %6ld KB, limit "
        "%6ld KB), read %4.0f MB, written %4.0f MB, %.1f s\n",
        memory_ok && traffic_ok ? "ok" : "FAIL", name, in_bytes / 1e6, out_bytes / 1e6,
        large.max_rss_kb, base.max_rss_kb, limit, large.read_bytes / 1e6, large.written_bytes / 1e6,
        large.seconds);
    std::fflush(stdout);
    if (!memory_ok || !traffic_ok) ++failures;
}

void remove_all() {
    for (const char* f :
         {"lin", "lin.small", "pvf", "pvf.small", "zyxel.rmd", "zyxel.rmd.small", "gsm.rmd",
          "gsm.rmd.small", "wav", "wav.small", "pvf.wav", "out", "pvf16", "pvf16.small"})
        std::remove(path(f).c_str());
    rmdir(dir.c_str());
}

}  // namespace

int main() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/modemvoice-memory-XXXXXX";
    if (!mkdtemp(pattern.data())) die("cannot make a temporary folder");
    dir = pattern;
    std::atexit(remove_all);

    auto defaults = [] {
        SetPvfParameters(0, 8);
        SetLinParameters(0, 0, 8000);
    };

    // LIN to PVF, and the PVF it writes to LIN, RMD and WAV.
    make_lin(path("lin"), BIG_BYTES);
    make_lin(path("lin.small"), SMALL_BYTES);
    check("LIN to PVF", LinToPvf, defaults, path("lin.small"), path("lin"));
    measure(LinToPvf, defaults, path("lin"), path("pvf"));
    measure(LinToPvf, defaults, path("lin.small"), path("pvf.small"));
    std::remove(path("lin").c_str());
    check("PVF to LIN", PvfToLin, defaults, path("pvf.small"), path("pvf"));
    check(
        "PVF to RMD (ZyXEL 2864)", PvfToRmd, [] { SetRmdParameters(2, 4); }, path("pvf.small"),
        path("pvf"));
    std::remove(path("pvf").c_str());
    make_lin(path("lin"), GSM_BYTES);
    measure(LinToPvf, defaults, path("lin"), path("pvf"));
    std::remove(path("lin").c_str());
    check(
        "PVF to RMD (US Robotics)", PvfToRmd, [] { SetRmdParameters(0, 1); }, path("pvf.small"),
        path("pvf"));
    std::remove(path("pvf").c_str());

    make_zyxel(path("zyxel.rmd"), BIG_BYTES);
    make_zyxel(path("zyxel.rmd.small"), SMALL_BYTES);
    check("RMD (ZyXEL 2864) to PVF", RmdToPvf, defaults, path("zyxel.rmd.small"),
          path("zyxel.rmd"));
    std::remove(path("zyxel.rmd").c_str());

    make_gsm(path("gsm.rmd"), GSM_BYTES);
    make_gsm(path("gsm.rmd.small"), SMALL_BYTES);
    check("RMD (US Robotics) to PVF", RmdToPvf, defaults, path("gsm.rmd.small"), path("gsm.rmd"));
    std::remove(path("gsm.rmd").c_str());

    make_wav(path("wav"), BIG_BYTES);
    make_wav(path("wav.small"), SMALL_BYTES);
    check("WAV to PVF", WavToPvf, defaults, path("wav.small"), path("wav"));
    std::remove(path("wav").c_str());

    // Inputs that make a reader skip or scan far: a chunk that claims more than the file holds,
    // a text sample of 200 million digits. Each is read once, to its end.
    auto long_chunk = [](const std::string& file, uint64_t bytes) {
        write_stream(file, bytes, [](std::vector<uint8_t>& chunk, uint64_t at) {
            random_bytes(chunk, at);
            const uint8_t head[] = {'R', 'I', 'F', 'F', 0,   0,   0,    0,    'W',  'A',
                                    'V', 'E', 'L', 'I', 'S', 'T', 0xF0, 0xFF, 0xFF, 0xFF};
            if (at == 0) std::copy(std::begin(head), std::end(head), chunk.begin());
        });
    };
    long_chunk(path("wav"), BIG_BYTES);
    long_chunk(path("wav.small"), SMALL_BYTES);
    check("WAV to PVF (chunk longer than file)", WavToPvf, defaults, path("wav.small"), path("wav"),
          0, ERR_WAV_TO_PVF);
    std::remove(path("wav").c_str());
    auto long_number = [](const std::string& file, uint64_t bytes) {
        write_stream(file, bytes, [](std::vector<uint8_t>& chunk, uint64_t at) {
            std::fill(chunk.begin(), chunk.end(), '7');
            const char head[] = "PVF2\n1 8000 16\n";
            if (at == 0) std::copy(head, head + sizeof head - 1, chunk.begin());
        });
    };
    long_number(path("pvf"), BIG_BYTES);
    long_number(path("pvf.small"), SMALL_BYTES);
    check("PVF to LIN (one 200 MB text sample)", PvfToLin, defaults, path("pvf.small"),
          path("pvf"));
    std::remove(path("pvf").c_str());

    // PVF to WAV holds its samples, 4 bytes each: 20 MB of 16-bit PVF, 10 million samples.
    auto wav16 = [] { SetWavParameters(16); };
    const auto pvf16 = [] {
        SetPvfParameters(0, 16);
        SetLinParameters(1, 1, 8000);
    };
    make_lin(path("lin"), 20'000'000);
    measure(LinToPvf, pvf16, path("lin"), path("pvf16"));
    measure(LinToPvf, pvf16, path("lin.small"), path("pvf16.small"));
    std::remove(path("lin").c_str());
    check("PVF to WAV (4 bytes/sample)", PvfToWav, wav16, path("pvf16.small"), path("pvf16"),
          4 * 10'000'000 / 1024);

    return failures ? 1 : 0;
}
