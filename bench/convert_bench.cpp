// Throughput of every conversion, memory to memory and file to file, on an hour of synthesised
// 8 kHz audio (MODEMVOICE_BENCH_SECONDS sets another length), through the exported functions.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "modemvoice.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

using Bytes = std::vector<unsigned char>;
using Convert = int32_t(MODEMVOICE_CALL*)(const void*, void*);

void release(void* data) {
#if defined(_WIN32)
    GlobalFree(data);
#else
    std::free(data);
#endif
}

int64_t sample_count() {
    const char* seconds = std::getenv("MODEMVOICE_BENCH_SECONDS");
    const long s = seconds ? std::atol(seconds) : 3600;
    return static_cast<int64_t>(s > 0 ? s : 3600) * 8000;
}

// Speech-like and deterministic: two tones under a slow envelope with a little noise.
Bytes lin16_signed() {
    const int64_t n = sample_count();
    Bytes b(static_cast<std::size_t>(2 * n));
    uint32_t noise = 12345;
    for (int64_t i = 0; i < n; ++i) {
        noise = noise * 1103515245u + 12345u;
        const double t = static_cast<double>(i);
        const double v = (9000 * std::sin(t / 7.3) + 5000 * std::sin(t / 2.1)) *
                             (0.6 + 0.4 * std::sin(t / 4000.0)) +
                         static_cast<double>(noise >> 24) - 128;
        const auto s = static_cast<uint16_t>(static_cast<int16_t>(v));
        b[static_cast<std::size_t>(2 * i)] = static_cast<unsigned char>(s);
        b[static_cast<std::size_t>(2 * i + 1)] = static_cast<unsigned char>(s >> 8);
    }
    return b;
}

// One conversion memory to memory under the current settings; the output, or empty on failure.
Bytes in_memory(Convert fn, const Bytes& input, int32_t* code = nullptr) {
    SetInputLocation(LOCATION_MEMORY);
    SetOutputLocation(LOCATION_MEMORY);
    MemoryBuffer in{const_cast<unsigned char*>(input.data()), static_cast<uint32_t>(input.size()),
                    nullptr};
    MemoryBuffer out{nullptr, 0, nullptr};
    const int32_t result = fn(&in, &out);
    if (code) *code = result;
    Bytes b;
    if (out.data) {
        b.assign(out.data, out.data + out.size);
        release(out.data);
    }
    SetInputLocation(LOCATION_FILE);
    SetOutputLocation(LOCATION_FILE);
    return b;
}

// The settings of one case, applied before the input is made and before each timed call.
struct Settings {
    int32_t pvf_ascii = 0, pvf_bits = 16, wav_bits = 16, lin_16bit = 1, lin_signed = 1;
    int32_t rmd_modem = 0, rmd_compression = 1;
    void apply() const {
        SetPvfParameters(pvf_ascii, pvf_bits);
        SetWavParameters(wav_bits);
        SetLinParameters(lin_16bit, lin_signed, 8000);
        SetRmdParameters(rmd_modem, rmd_compression);
    }
};

// The input of a case: the synthesised samples, made into the case's input format by the
// library itself (from LIN through PVF).
struct Case {
    std::string name;
    Convert fn;
    std::function<Bytes()> make_input;
    Settings settings;
};

Bytes pvf_of(int32_t ascii, int32_t bits) {
    static const Bytes lin = lin16_signed();
    Settings s;
    s.pvf_ascii = ascii;
    s.pvf_bits = bits;
    s.apply();
    return in_memory(LinToPvf, lin);
}

Bytes from_pvf16(Convert fn, const Settings& s) {
    static const Bytes pvf = pvf_of(0, 16);
    s.apply();
    return in_memory(fn, pvf);
}

std::vector<Case> cases() {
    std::vector<Case> c;
    // PVF at each width and form, written from and read into 16-bit signed LIN.
    for (int32_t ascii : {0, 1})
        for (int32_t bits : {8, 16, 32}) {
            const std::string pvf =
                std::string(ascii ? "PvfText" : "PvfBinary") + std::to_string(bits);
            Settings s;
            s.pvf_ascii = ascii;
            s.pvf_bits = bits;
            c.push_back({"Lin16Signed_to_" + pvf, LinToPvf, [] { return lin16_signed(); }, s});
            c.push_back(
                {pvf + "_to_Lin16Signed", PvfToLin, [=] { return pvf_of(ascii, bits); }, s});
        }
    // LIN at 8 and 16 bits, signed and offset binary.
    for (int32_t is16 : {0, 1})
        for (int32_t is_signed : {0, 1}) {
            const std::string lin =
                std::string("Lin") + (is16 ? "16" : "8") + (is_signed ? "Signed" : "Unsigned");
            Settings s;
            s.lin_16bit = is16;
            s.lin_signed = is_signed;
            c.push_back({"PvfBinary16_to_" + lin, PvfToLin, [] { return pvf_of(0, 16); }, s});
            c.push_back(
                {lin + "_to_PvfBinary16", LinToPvf, [=] { return from_pvf16(PvfToLin, s); }, s});
        }
    // WAV at 8 and 16 bits.
    for (int32_t bits : {8, 16}) {
        const std::string wav = "Wav" + std::to_string(bits);
        Settings s;
        s.wav_bits = bits;
        c.push_back({"PvfBinary16_to_" + wav, PvfToWav, [] { return pvf_of(0, 16); }, s});
        c.push_back(
            {wav + "_to_PvfBinary16", WavToPvf, [=] { return from_pvf16(PvfToWav, s); }, s});
    }
    // The modem codings: ZyXEL 2864 ADPCM at 2 and 4 bits, US Robotics GSM.
    const std::pair<const char*, Settings> modems[] = {
        {"Zyxel2", {0, 16, 16, 1, 1, 2, 2}},
        {"Zyxel4", {0, 16, 16, 1, 1, 2, 4}},
        {"UsrGsm", {0, 16, 16, 1, 1, 0, 1}},
    };
    for (const auto& [name, s] : modems) {
        // ZyXEL 2864 takes 8000 samples per second, like the synthesised audio.
        c.push_back(
            {std::string("PvfBinary16_to_") + name, PvfToRmd, [] { return pvf_of(0, 16); }, s});
        c.push_back({std::string(name) + "_to_PvfBinary16", RmdToPvf,
                     [s = s] { return from_pvf16(PvfToRmd, s); }, s});
    }
    return c;
}

void count(benchmark::State& state, std::size_t input_bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(input_bytes));
    state.counters["samples/s"] = benchmark::Counter(
        static_cast<double>(sample_count()) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}

void memory_to_memory(benchmark::State& state, const Case& c, const Bytes& input) {
    c.settings.apply();
    SetInputLocation(LOCATION_MEMORY);
    SetOutputLocation(LOCATION_MEMORY);
    MemoryBuffer in{const_cast<unsigned char*>(input.data()), static_cast<uint32_t>(input.size()),
                    nullptr};
    for (auto _ : state) {
        // What a host does: convert, take the handed-back buffer, release it.
        MemoryBuffer out{nullptr, 0, nullptr};
        if (c.fn(&in, &out) != CONVERT_OK) state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(out.data);
        release(out.data);
    }
    SetInputLocation(LOCATION_FILE);
    SetOutputLocation(LOCATION_FILE);
    count(state, input.size());
}

void file_to_file(benchmark::State& state, const Case& c, const std::string& in_path,
                  const std::string& out_path, std::size_t input_bytes) {
    c.settings.apply();
    for (auto _ : state) {
        if (c.fn(in_path.c_str(), const_cast<char*>(out_path.c_str())) != CONVERT_OK)
            state.SkipWithError("conversion failed");
    }
    count(state, input_bytes);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("modemvoice-bench-" + std::to_string(std::rand()));
    std::filesystem::create_directories(dir);

    // Each case's input is made when its first benchmark runs (so that a filtered run makes
    // only what it needs) and kept, in memory and as a file, for the whole run.
    struct Prepared {
        Case c;
        std::string in_path, out_path;
        Bytes input;
        bool ready = false;
        const Bytes& get() {
            if (!ready) {
                input = c.make_input();
                if (std::FILE* f = std::fopen(in_path.c_str(), "wb")) {
                    std::fwrite(input.data(), 1, input.size(), f);
                    std::fclose(f);
                }
                ready = true;
            }
            return input;
        }
    };
    static std::vector<Prepared> all;
    for (Case& c : cases()) {
        const std::string base = (dir / c.name).string();
        all.push_back({std::move(c), base + ".in", base + ".out", {}, false});
    }
    for (Prepared& p : all) {
        benchmark::RegisterBenchmark(
            ("MemoryToMemory/" + p.c.name).c_str(),
            [&p](benchmark::State& s) { memory_to_memory(s, p.c, p.get()); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("FileToFile/" + p.c.name).c_str(),
                                     [&p](benchmark::State& s) {
                                         const std::size_t size = p.get().size();
                                         file_to_file(s, p.c, p.in_path, p.out_path, size);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(dir);
    return 0;
}
