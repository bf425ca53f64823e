// The ZyXEL codings' quality and speed on a recording: the library's encoder and the searching
// one at the given widths, each decoded by the library's decoder, with SNR, segmental SNR and
// samples coded per second on one core.
//
// zyxel_quality FILE RATE [PATHS:DELAY ...]: FILE holds 16-bit little-endian mono samples at
// RATE Hz; without PATHS:DELAY the rows are the levels the engine offers.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "modemvoice.h"
#include "platform/global_memory.h"
#include "pvf/pvf.h"
#include "rmd/zyxel.h"
#include "rmd/zyxel_search.h"
#include "stream/stream.h"

namespace {

// Reads the recording once and scales it to 32-bit samples, then runs each width and row through
// encode, decode and compare. A row with zero paths goes through the stream codec in memory, the
// others through a search encoder fed the samples directly. Both kinds of codes come back through
// the same decoder, so differences in the printed ratios stem from the encoders alone. Input is
// scaled up by 256 before coding and decoded samples are scaled down again before they are set
// against the original 16-bit ones.
struct Row {
    std::string name;
    mv::ZyxelSearch search;  // paths 0: the library's encoder
};

// One run of a library codec from memory to memory.
std::vector<unsigned char> through(bool decode, const std::vector<unsigned char>& input,
                                   int32_t width) {
    // 32-bit samples on both sides match what as_bytes writes and decoded16 reads, and keep the
    // bits below the 16-bit scale up to the decoder's output.
    mv::PvfHeader header = mv::PVF_DEFAULT_HEADER;
    header.bits = 32;
    header.read_sample = mv::pvf_read_binary32;
    header.write_sample = mv::pvf_write_binary32;
    header.coding = mv::PvfCoding::Binary32;
    MemoryBuffer in_buffer{const_cast<unsigned char*>(input.data()),
                           static_cast<uint32_t>(input.size()), nullptr};
    MemoryBuffer out_buffer{nullptr, 0, nullptr};
    mv::Stream* in = mv::open_input_stream(LOCATION_MEMORY, &in_buffer);
    mv::Stream* out = mv::open_output_stream(LOCATION_MEMORY, &out_buffer);
    if (decode)
        mv::zyxel_decode(in, out, width, header);
    else
        mv::zyxel_encode(in, out, width, header);
    // The buffer gets its data and size from the stream, so this comes before the closing; the
    // bytes are then copied, and the buffer is freed here.
    mv::hand_back_output(&out_buffer, out);
    mv::close_input_stream(in);
    mv::close_output_stream(out);
    std::vector<unsigned char> bytes(out_buffer.data, out_buffer.data + out_buffer.size);
    mv::global_free(out_buffer.data);
    return bytes;
}

std::vector<unsigned char> as_bytes(const std::vector<int32_t>& samples) {
    std::vector<unsigned char> b(samples.size() * 4);
    // Low byte first, through unsigned so that negative samples shift cleanly: 256 gives 0, 1, 0,
    // 0.
    for (std::size_t i = 0; i < samples.size(); ++i)
        for (int k = 0; k < 4; ++k)
            b[4 * i + k] = static_cast<unsigned char>(static_cast<uint32_t>(samples[i]) >> 8 * k);
    return b;
}

// The 16-bit samples a 16-bit output of the decoded data holds.
std::vector<int32_t> decoded16(const std::vector<unsigned char>& pvf32, std::size_t count) {
    // Samples the decoder did not deliver stay zero and surplus ones are dropped, so the result
    // has the original's length, as snr needs.
    std::vector<int32_t> out(count, 0);
    for (std::size_t i = 0; i < count && 4 * i + 3 < pvf32.size(); ++i) {
        // The top byte is widened to unsigned first, since shifting 128 or more left by 24 would
        // overflow an int.
        const int32_t s =
            static_cast<int32_t>(pvf32[4 * i] | pvf32[4 * i + 1] << 8 | pvf32[4 * i + 2] << 16 |
                                 static_cast<uint32_t>(pvf32[4 * i + 3]) << 24);
        // Undoes the factor of 256, rounding down, then clips: 8388608 becomes 32768 and is held
        // at 32767.
        out[i] = std::min(std::max(s >> 8, -32768), 32767);
    }
    return out;
}

// SNR over the whole file, and the mean over 20 ms frames of each frame's SNR bounded to
// -10 .. 35 dB, over the frames whose power is at least a hundredth of the file's mean.
void snr(const std::vector<int32_t>& x, const std::vector<int32_t>& y, int32_t rate, double& whole,
         double& segmental) {
    // Sums and products are in double: a difference can reach 65535, whose square exceeds 32 bits.
    double signal = 0, noise = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        signal += double(x[i]) * x[i];
        noise += double(x[i] - y[i]) * (x[i] - y[i]);
    }
    // Noise counts as at least 1, so an exact match does not divide by zero.
    whole = 10 * std::log10(signal / std::max(noise, 1.0));
    const std::size_t frame = static_cast<std::size_t>(rate) / 50;
    // The threshold is an energy per frame, comparable with s: at mean power 1000000 and 160
    // samples (8000 Hz) it is 1600000.
    const double floor = signal / x.size() * frame / 100;
    double sum = 0;
    int frames = 0;
    // A last partial frame is left out.
    for (std::size_t at = 0; at + frame <= x.size(); at += frame) {
        double s = 0, n = 0;
        for (std::size_t i = at; i < at + frame; ++i) {
            s += double(x[i]) * x[i];
            n += double(x[i] - y[i]) * (x[i] - y[i]);
        }
        if (s < floor) continue;
        sum += std::min(35.0, std::max(-10.0, 10 * std::log10(s / std::max(n, 1.0))));
        ++frames;
    }
    segmental = frames ? sum / frames : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: zyxel_quality FILE RATE [PATHS:DELAY ...]\n");
        return 2;
    }
    std::FILE* f = std::fopen(argv[1], "rb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<int32_t> pcm;
    // The first byte is the low one; FF FF becomes 65535, then -1 as int16_t. An odd last byte is
    // dropped.
    for (int lo, hi; (lo = std::getc(f)) != EOF && (hi = std::getc(f)) != EOF;)
        pcm.push_back(static_cast<int16_t>(static_cast<uint16_t>(lo | hi << 8)));
    std::fclose(f);
    const int32_t rate = std::atoi(argv[2]);
    std::vector<int32_t> input(pcm.size());
    for (std::size_t i = 0; i < pcm.size(); ++i) input[i] = pcm[i] * 256;

    std::vector<Row> rows = {
        {"standard", {0, 0}}, {"good", mv::ZYXEL_SEARCH_GOOD}, {"best", mv::ZYXEL_SEARCH_BEST}};
    if (argc > 3) {
        // The standard row stays as the baseline for the given settings.
        rows.resize(1);
        for (int i = 3; i < argc; ++i) {
            const std::string setting = argv[i];
            const auto colon = setting.find(':');
            // Without a colon the whole argument is the path count and the delay is 16: "8" gives
            // 8 and 16, "8:32" gives 8 and 32.
            rows.push_back(
                {setting,
                 {std::atoi(setting.substr(0, colon).c_str()),
                  colon == std::string::npos ? 16 : std::atoi(setting.c_str() + colon + 1)}});
        }
    }
    const std::vector<unsigned char> input_bytes = as_bytes(input);
    std::printf("%-10s %5s %8s %8s %12s %8s\n", "coder", "bits", "SNR", "segSNR", "samples/s",
                "xreal");
    for (int32_t width : {2, 4}) {
        for (const Row& row : rows) {
            std::vector<unsigned char> codes;
            // The time includes making the encoder or the streams, but not the decoding.
            const auto start = std::chrono::steady_clock::now();
            if (row.search.paths == 0) {
                codes = through(false, input_bytes, width);
            } else {
                const auto encoder = mv::zyxel_search_encoder(width, row.search);
                if (!encoder) {
                    std::fprintf(stderr, "%s: not a search\n", row.name.c_str());
                    return 2;
                }
                // Room for the encode call and for what flush appends behind it; the vector is cut
                // to the bytes written afterwards.
                codes.resize(encoder->max_bytes(input.size()) + encoder->max_bytes(0));
                std::size_t n = encoder->encode(input.data(), input.size(), codes.data());
                n += encoder->flush(codes.data() + n);
                codes.resize(n);
            }
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const std::vector<int32_t> out = decoded16(through(true, codes, width), pcm.size());
            double whole, segmental;
            snr(pcm, out, rate, whole, segmental);
            // At 8000 Hz, 800000 samples per second print as 100.0 times real time.
            const double per_second = pcm.size() / seconds;
            std::printf("%-10s %5d %8.2f %8.2f %12.0f %8.1f\n", row.name.c_str(), width, whole,
                        segmental, per_second, per_second / rate);
        }
    }
    return 0;
}
