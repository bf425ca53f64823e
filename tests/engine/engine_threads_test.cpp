// Eight threads of mixed conversions through the engine give the bytes of a serial run. Built
// with ThreadSanitizer, which reports any data race between the calls (and fails the test).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "modemvoice_engine.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Builds a PVF file in memory: a text header giving channels, rate and 32 bits, then interleaved
// samples. Half a second of stereo at 44100 makes 22050 frames, so 22050 * 2 * 4 = 176400 bytes
// follow the header.
Bytes tone_pvf(int rate, int channels, double seconds) {
    const std::string header =
        "PVF1\n" + std::to_string(channels) + " " + std::to_string(rate) + " 32\n";
    Bytes out(header.begin(), header.end());
    const auto frames = static_cast<int>(seconds * rate);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            // Time comes from the frame index alone, so the samples of one frame share an instant.
            // Channel 0 carries 440 Hz and channel 1 carries 550 Hz, which makes swapped or merged
            // channels change the bytes. The amplitudes add up to at most 0.5, so a sample stays
            // within 0x400000 either way.
            const double t = static_cast<double>(i) / rate;
            const auto v =
                static_cast<int32_t>(std::lround((0.3 * std::sin(2 * M_PI * (440 + 110 * c) * t) +
                                                  0.2 * std::sin(2 * M_PI * 1900 * t)) *
                                                 0x800000));
            // The shifts below work on the unsigned value and emit the low byte first: 0x00123456
            // goes out as 56 34 12 00.
            const auto u = static_cast<uint32_t>(v);
            for (int b = 0; b < 4; ++b) out.push_back(static_cast<unsigned char>(u >> (8 * b)));
        }
    return out;
}

// Borrows its input and names, so the Bytes pointed to must outlive each run of the job.
struct Job {
    const Bytes* input;
    const char* in_name;
    const char* out_name;
    std::vector<std::pair<const char*, const char*>> options;
};

// The output bytes, or a line saying why there are none.
Bytes run(const Job& job) {
    mve_end* in = mve_end_memory(job.input->data(), job.input->size());
    mve_end_set_name(in, job.in_name);
    mve_end* out = mve_end_buffer();
    mve_end_set_name(out, job.out_name);
    mve_options* o = mve_options_new();
    for (const auto& [key, value] : job.options) mve_options_set(o, key, value, nullptr);
    mve_status status{};
    Bytes result;
    if (mve_convert(in, out, o, nullptr, nullptr, &status) == MVE_OK) {
        // The bytes are copied into result because the output end is freed before the return.
        size_t size = 0;
        const auto* data = static_cast<const unsigned char*>(mve_end_data(out, &size));
        result.assign(data, data + size);
    } else {
        // A failure travels as ordinary bytes, so it needs no separate channel out of a thread and
        // main can recognise it by its prefix.
        const std::string why = std::string("failed: ") + status.message;
        result.assign(why.begin(), why.end());
    }
    mve_options_free(o);
    mve_end_free(in);
    mve_end_free(out);
    return result;
}

}  // namespace

int main() {
    const Bytes stereo = tone_pvf(44100, 2, 0.5), voice = tone_pvf(8000, 1, 1.0);
    // These three outputs serve as inputs below, so they are made before any thread starts and are
    // only read afterwards.
    Bytes rmd = run({&voice, "v.pvf", "v.rmd", {}});
    Bytes zyxel = run({&voice, "v.pvf", "z.rmd", {{"modem", "zyxel2864"}}});
    const Bytes wav = run({&stereo, "s.pvf", "s.wav", {{"bits", "16"}}});
    const std::vector<Job> jobs = {
        {&stereo, "s.pvf", "a.rmd", {}},
        {&wav, "s.wav", "b.rmd", {{"modem", "zyxel1496"}}},
        {&rmd, "v.rmd", "c.wav", {}},
        {&zyxel, "z.rmd", "d.lin", {{"lin-16bit", "1"}}},
        {&voice, "v.pvf", "e.pvf", {{"pvf-text", "1"}, {"pvf-bits", "16"}}},
        {&wav, "s.wav", "f.wav", {{"mono", "1"}, {"normalize", "1"}}},
        {&rmd, "v.rmd", "g.rmd", {{"modem", "zyxel2864"}, {"compression", "2"}}},
        {&zyxel, "z.rmd", "h.pvf", {}},
    };
    std::vector<Bytes> serial;
    for (const Job& job : jobs) serial.push_back(run(job));
    // Stops here on a failed baseline, since threads failing with the same message would otherwise
    // compare equal.
    for (const Bytes& b : serial)
        if (b.size() >= 7 && std::memcmp(b.data(), "failed:", 7) == 0) {
            std::fprintf(stderr, "serial run %.*s\n", static_cast<int>(b.size()),
                         reinterpret_cast<const char*>(b.data()));
            return 1;
        }

    // Each thread runs every job, starting at its own, twice over.
    constexpr int THREADS = 8;
    // Sized in full up front: each thread writes only its own row, so the results need no lock.
    std::vector<std::vector<Bytes>> got(THREADS, std::vector<Bytes>(jobs.size()));
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 2; ++round)
                for (std::size_t k = 0; k < jobs.size(); ++k) {
                    // Thread 3 takes jobs 3, 4, 5, 6, 7, 0, 1, 2, so different conversions tend to
                    // overlap.
                    const std::size_t j = (k + static_cast<std::size_t>(t)) % jobs.size();
                    got[t][j] = run(jobs[j]);
                }
        });
    // Joining every thread first makes their writes to got visible to the comparison.
    for (std::thread& thread : threads) thread.join();
    int failures = 0;
    for (int t = 0; t < THREADS; ++t)
        for (std::size_t j = 0; j < jobs.size(); ++j)
            if (got[t][j] != serial[j]) {
                std::fprintf(stderr, "thread %d, job %s: bytes differ from the serial run\n", t,
                             jobs[j].out_name);
                ++failures;
            }
    if (failures == 0)
        std::printf("%d threads x %zu conversions: the serial bytes\n", THREADS, jobs.size());
    return failures ? 1 : 0;
}
