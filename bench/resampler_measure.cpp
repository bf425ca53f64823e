// Measures every candidate converter on the fitting job: the level of a 1 kHz tone, how far a
// 5 kHz tone (above the 8 kHz output's band) comes out down, and the time for 20 minutes of
// 44.1 kHz mono to 8 kHz. The candidates are the engine's rows and, where the build found
// libsamplerate, its sinc converters (src_resampler.h). Usage: resampler_measure [SECONDS]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/fitting/resample.h"
#ifdef MODEMVOICE_BENCH_SAMPLERATE
#include "bench/src_resampler.h"
#endif

namespace {

std::vector<double> tone(double hz, double rate, std::size_t frames, double amplitude) {
    std::vector<double> v(frames);
    for (std::size_t i = 0; i < frames; ++i)
        v[i] = amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate);
    return v;
}

bool convert(const mve::ResamplerRow& row, const std::vector<double>& in, double from, double to,
             std::vector<double>& out) {
    std::string error;
    auto r = row.make(from, to, 1, error);
    if (!r) return false;
    out.clear();
    const std::size_t block = 4096;
    for (std::size_t at = 0; at < in.size(); at += block) {
        const std::size_t n = std::min(block, in.size() - at);
        if (!mve::process_all(*r, in.data() + at, n, at + n == in.size(), out, error)) return false;
    }
    return true;
}

// RMS in dB relative to full-scale sine, over the middle half (away from the edges).
double middle_rms_db(const std::vector<double>& v) {
    double sum = 0;
    const std::size_t a = v.size() / 4, b = v.size() * 3 / 4;
    for (std::size_t i = a; i < b; ++i) sum += v[i] * v[i];
    return 10.0 * std::log10(sum / static_cast<double>(b - a) * 2.0);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 1200.0;
    const auto one_k = tone(1000, 44100, 44100 * 4, 0.5);
    const auto five_k = tone(5000, 44100, 44100 * 4, 0.5);
    const auto long_in = tone(440, 44100, static_cast<std::size_t>(44100 * seconds), 0.5);
    std::printf(
        "| converter | 1 kHz level error (dB) | 5 kHz down (dB) | %.0f s 44.1 kHz mono to 8 kHz "
        "(s) |\n",
        seconds);
    std::printf("|---|---:|---:|---:|\n");
    std::vector<mve::ResamplerRow> rows = mve::resampler_table();
#ifdef MODEMVOICE_BENCH_SAMPLERATE
    const auto& more = bench::src_resampler_rows();
    rows.insert(rows.end(), more.begin(), more.end());
#endif
    for (const auto& row : rows) {
        std::vector<double> out;
        if (!convert(row, one_k, 44100, 8000, out)) {
            std::printf("| %s | failed | | |\n", row.name);
            continue;
        }
        const double level = middle_rms_db(out) - 20.0 * std::log10(0.5);
        convert(row, five_k, 44100, 8000, out);
        const double down = 20.0 * std::log10(0.5) - middle_rms_db(out);
        const auto start = std::chrono::steady_clock::now();
        convert(row, long_in, 44100, 8000, out);
        const double t =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("| %s | %+.4f | %.1f | %.3f |\n", row.name, level, down, t);
    }
    return 0;
}
