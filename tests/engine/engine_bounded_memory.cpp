// Peak resident memory of the engine's long conversions, each in a process of its own: 20 minutes
// of 44.1 kHz stereo WAV fitted to every modem (also normalized), an hour of RMD to WAV, FLAC and
// Opus, an hour of PVF to WAV, a PVF whose header claims 1 Hz resampled to 8000 Hz. None may hold
// more than 32 MB, whatever its length. The inputs are made once in the build tree.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "modemvoice_engine.h"

namespace {

constexpr long LIMIT_KB = 32 * 1024;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "engine_bounded_memory: %s\n", what.c_str());
    std::exit(2);
}

int64_t file_size(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

void put(std::vector<uint8_t>& v, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) v.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Writes `header` then `body` bytes made by `fill` a block at a time, unless the file is there
// already with that size.
void make(const std::string& path, const std::vector<uint8_t>& header, uint64_t body,
          const std::function<void(std::vector<uint8_t>&, uint64_t)>& fill) {
    if (file_size(path) == static_cast<int64_t>(header.size() + body)) return;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) die("cannot create " + path);
    bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size();
    std::vector<uint8_t> block;
    for (uint64_t at = 0; ok && at < body;) {
        block.assign(static_cast<std::size_t>(std::min<uint64_t>(1 << 20, body - at)), 0);
        fill(block, at);
        ok = std::fwrite(block.data(), 1, block.size(), f) == block.size();
        at += block.size();
    }
    if (std::fclose(f) != 0 || !ok) die("cannot write " + path);
}

// 20 minutes of 16-bit stereo at 44.1 kHz: a tone on the left, another on the right.
void make_wav(const std::string& path) {
    const uint32_t rate = 44100, frames = 20 * 60 * rate, data = frames * 4;
    std::vector<uint8_t> h;
    h.insert(h.end(), {'R', 'I', 'F', 'F'});
    put(h, data + 36, 4);
    h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(h, 16, 4);
    put(h, 1, 2);
    put(h, 2, 2);
    put(h, rate, 4);
    put(h, rate * 4, 4);
    put(h, 4, 2);
    put(h, 16, 2);
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    put(h, data, 4);
    make(path, h, data, [](std::vector<uint8_t>& block, uint64_t at) {
        for (std::size_t i = 0; i + 4 <= block.size(); i += 4) {
            const double t = static_cast<double>((at + i) / 4) / 44100.0;
            const auto l = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 440 * t));
            const auto r = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 1000 * t));
            block[i] = static_cast<uint8_t>(l);
            block[i + 1] = static_cast<uint8_t>(l >> 8);
            block[i + 2] = static_cast<uint8_t>(r);
            block[i + 3] = static_cast<uint8_t>(r >> 8);
        }
    });
}

std::vector<uint8_t> rmd_header(const char* modem, int compression, int speed) {
    std::vector<uint8_t> h(32, 0);
    std::memcpy(h.data(), "RMD1", 4);
    std::memcpy(h.data() + 4, modem, std::strlen(modem));
    h[20] = static_cast<uint8_t>(compression);
    h[22] = static_cast<uint8_t>(speed & 0xFF);
    h[23] = static_cast<uint8_t>(speed >> 8);
    h[24] = static_cast<uint8_t>(compression);
    return h;
}

uint32_t random_state = 12345;
uint8_t next_random() {
    random_state = random_state * 1103515245u + 12345u;
    return static_cast<uint8_t>(random_state >> 16);
}

// An hour of ZyXEL 2864 4-bit ADPCM at 9600 Hz: every byte is valid coded data.
void make_rmd(const std::string& path) {
    make(path, rmd_header("ZyXEL 2864", 4, 9600), 3600ull * 9600 / 2,
         [](std::vector<uint8_t>& block, uint64_t) {
             for (uint8_t& b : block) b = next_random();
         });
}

// An hour of US Robotics GSM: 38-byte records of noise frames that the codec accepts, 50 a second.
void make_gsm(const std::string& path) {
    make(path, rmd_header("US Robotics", 1, 8000), 3600ull * 50 * 38,
         [](std::vector<uint8_t>& block, uint64_t at) {
             for (std::size_t i = 0; i < block.size(); ++i) {
                 const uint64_t k = (at + i) % 38;
                 const uint8_t r = next_random();
                 block[i] = k < 2     ? 0xFE
                            : k == 2  ? (0xD0 | (r & 0x0F))
                            : k == 35 ? 0x00
                            : k > 35  ? 0xA5
                                      : r;
             }
         });
}

// An hour of 16-bit mono PVF at 8000 Hz.
void make_pvf(const std::string& path) {
    const std::string line = "PVF1\n1 8000 16\n";
    make(path, std::vector<uint8_t>(line.begin(), line.end()), 3600ull * 8000 * 2,
         [](std::vector<uint8_t>& block, uint64_t) {
             for (uint8_t& b : block) b = next_random() & 0x3F;
         });
}

// 2000 samples of 16-bit mono PVF whose header claims 1 Hz: resampled to 8000 Hz, 16 million
// frames come of them, 8000 for each one read.
void make_slow_pvf(const std::string& path) {
    const std::string line = "PVF1\n1 1 16\n";
    make(path, std::vector<uint8_t>(line.begin(), line.end()), 2000 * 2,
         [](std::vector<uint8_t>& block, uint64_t) {
             for (uint8_t& b : block) b = next_random() & 0x3F;
         });
}

double duration_of(const std::string& path) {
    mve_status status{};
    mve_end* end = mve_end_path(path.c_str());
    mve_info* info = mve_info_read(end, nullptr, &status);
    double seconds = -1;
    for (int32_t i = 0; info && i < mve_info_count(info); ++i) {
        const mve_fact* f = mve_info_fact(info, i);
        if (std::strcmp(f->key, "duration_seconds") == 0) seconds = std::atof(f->json);
    }
    if (!info) std::fprintf(stderr, "  info %s: %s\n", path.c_str(), status.message);
    mve_info_free(info);
    mve_end_free(end);
    return seconds;
}

// The child's side: one conversion, exit status 0 when it succeeded.
int convert(const char* in, const char* out, const std::vector<std::string>& settings) {
    mve_status status{};
    mve_options* options = mve_options_new();
    for (std::size_t i = 0; i + 1 < settings.size(); i += 2)
        if (mve_options_set(options, settings[i].c_str(), settings[i + 1].c_str(), &status) !=
            MVE_OK) {
            std::fprintf(stderr, "  %s\n", status.message);
            return 1;
        }
    mve_end* input = mve_end_path(in);
    mve_end* output = mve_end_path(out);
    const int32_t code = mve_convert(input, output, options, nullptr, nullptr, &status);
    if (code != MVE_OK) std::fprintf(stderr, "  %s\n", status.message);
    mve_end_free(input);
    mve_end_free(output);
    mve_options_free(options);
    return code == MVE_OK ? 0 : 1;
}

struct Case {
    std::string name;
    std::string input, output;
    std::vector<std::string> settings;
    double seconds;  // the output's expected length
};

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "--child") == 0)
        return convert(argv[2], argv[3], std::vector<std::string>(argv + 4, argv + argc));

    const std::string dir = argc > 1 ? argv[1] : "engine_bounded_memory-inputs";
    mkdir(dir.c_str(), 0777);
    const std::string wav = dir + "/20min-44k-stereo.wav", rmd = dir + "/hour-zyxel.rmd",
                      gsm = dir + "/hour-usr.rmd", pvf = dir + "/hour.pvf", slow = dir + "/1hz.pvf";
    make_wav(wav);
    make_rmd(rmd);
    make_gsm(gsm);
    make_pvf(pvf);
    make_slow_pvf(slow);

    // Fitted to each modem of the table, then the other long conversions.
    std::vector<Case> cases;
    for (int32_t i = 0; i < mve_modem_count(); ++i) {
        const std::string word = mve_modem_get(i)->word;
        cases.push_back({"20 min 44.1 kHz stereo WAV to " + word,
                         wav,
                         dir + "/out.rmd",
                         {"modem", word},
                         1200.0});
    }
    const std::vector<Case> others = {
        {"20 min 44.1 kHz stereo WAV to usr, normalized",
         wav,
         dir + "/out.rmd",
         {"modem", "usr", "normalize", "1"},
         1200.0},
        {"1 h RMD (ZyXEL) to WAV", rmd, dir + "/out.wav", {}, 3600.0},
        // The GSM decoder starts after the first record it syncs on: 20 ms less.
        {"1 h RMD (US Robotics) to WAV", gsm, dir + "/out.wav", {}, 3600.0 - 0.02},
        {"1 h RMD (ZyXEL) to FLAC", rmd, dir + "/out.flac", {}, 3600.0},
        {"1 h RMD (ZyXEL) to Opus", rmd, dir + "/out.opus", {}, 3600.0},
        {"1 h PVF to WAV", pvf, dir + "/out.wav", {}, 3600.0},
        {"PVF at 1 Hz resampled to 8000 Hz WAV", slow, dir + "/out.wav", {"rate", "8000"}, 2000.0},
    };
    cases.insert(cases.end(), others.begin(), others.end());

    int failures = 0;
    for (const Case& c : cases) {
        std::remove(c.output.c_str());
        const pid_t pid = fork();
        if (pid < 0) die("cannot fork");
        if (pid == 0) {
            std::vector<const char*> args = {"/proc/self/exe", "--child", c.input.c_str(),
                                             c.output.c_str()};
            for (const std::string& s : c.settings) args.push_back(s.c_str());
            args.push_back(nullptr);
            execv("/proc/self/exe", const_cast<char* const*>(args.data()));
            _exit(127);
        }
        int wstatus = 0;
        struct rusage usage {};
        if (wait4(pid, &wstatus, 0, &usage) != pid) die("wait failed");
        const bool converted = WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
        const long kb = usage.ru_maxrss;
        const double seconds = converted ? duration_of(c.output) : -1;
        // Resampling and the codecs' frames may move the end by a few milliseconds.
        const bool whole = std::fabs(seconds - c.seconds) < 0.1;
        const bool ok = converted && whole && kb <= LIMIT_KB;
        std::printf("%-50s %7.1f MB peak  %9.3f s out  %s\n", c.name.c_str(), kb / 1024.0, seconds,
                    ok          ? "ok"
                    : converted ? (whole ? "TOO MUCH MEMORY" : "WRONG LENGTH")
                                : "FAILED");
        failures += ok ? 0 : 1;
        std::remove(c.output.c_str());
    }
    std::printf("limit %ld MB\n", LIMIT_KB / 1024);
    return failures ? 1 : 0;
}
