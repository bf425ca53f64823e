// Samples per second of the ZyXEL encoder and decoder at 2 and 4 bits, from memory to memory
// through the stream layer and the 16-bit binary PVF sample functions.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "modemvoice.h"
#include "platform/global_memory.h"
#include "pvf/pvf.h"
#include "rmd/zyxel.h"
#include "stream/stream.h"

namespace {

constexpr int64_t SAMPLES = 1 << 20;

using Codec = void (*)(mv::Stream*, mv::Stream*, int32_t, const mv::PvfHeader&);

void decode(mv::Stream* in, mv::Stream* out, int32_t width, const mv::PvfHeader& header) {
    mv::zyxel_decode(in, out, width, header);
}

// One codec run over `input`; returns the output's size, and keeps the bytes when asked.
uint32_t run(Codec codec, std::vector<unsigned char>& input, int32_t width,
             const mv::PvfHeader& header, std::vector<unsigned char>* keep = nullptr) {
    MemoryBuffer in_buffer{input.data(), static_cast<uint32_t>(input.size()), nullptr};
    MemoryBuffer out_buffer{nullptr, 0, nullptr};
    mv::Stream* in = mv::open_input_stream(LOCATION_MEMORY, &in_buffer);
    mv::Stream* out = mv::open_output_stream(LOCATION_MEMORY, &out_buffer);
    codec(in, out, width, header);
    mv::hand_back_output(&out_buffer, out);
    mv::close_input_stream(in);
    mv::close_output_stream(out);
    if (keep) keep->assign(out_buffer.data, out_buffer.data + out_buffer.size);
    mv::global_free(out_buffer.data);
    return out_buffer.size;
}

mv::PvfHeader binary16() {
    mv::PvfHeader h = mv::PVF_DEFAULT_HEADER;
    h.bits = 16;
    h.read_sample = mv::pvf_read_binary16;
    h.write_sample = mv::pvf_write_binary16;
    h.coding = mv::PvfCoding::Binary16;
    return h;
}

// A tone with a slow envelope as 16-bit little-endian samples.
std::vector<unsigned char> pcm16() {
    std::vector<unsigned char> b;
    b.reserve(2 * SAMPLES);
    for (int64_t i = 0; i < SAMPLES; ++i) {
        const double v = 20000 * std::sin(i / 3000.0) * std::sin(i / 6.0);
        const auto s = static_cast<uint16_t>(static_cast<int16_t>(v));
        b.push_back(static_cast<unsigned char>(s & 0xFF));
        b.push_back(static_cast<unsigned char>(s >> 8));
    }
    return b;
}

void Encode(benchmark::State& state) {
    const auto width = static_cast<int32_t>(state.range(0));
    std::vector<unsigned char> input = pcm16();
    const mv::PvfHeader header = binary16();
    for (auto _ : state) benchmark::DoNotOptimize(run(mv::zyxel_encode, input, width, header));
    state.SetItemsProcessed(state.iterations() * SAMPLES);
}

void Decode(benchmark::State& state) {
    const auto width = static_cast<int32_t>(state.range(0));
    // The coded form of the same tone, so that the step adapts as it would on speech.
    std::vector<unsigned char> pcm = pcm16();
    const mv::PvfHeader header = binary16();
    std::vector<unsigned char> codes;
    run(mv::zyxel_encode, pcm, width, header, &codes);
    for (auto _ : state) benchmark::DoNotOptimize(run(decode, codes, width, header));
    state.SetItemsProcessed(state.iterations() * SAMPLES);
}

BENCHMARK(Encode)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(Decode)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
