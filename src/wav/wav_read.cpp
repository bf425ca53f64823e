// The WAV reader and WAV to PVF: the RIFF chunk walk, its refusals, and the 8-bit, 16-bit and
// G.711 companded sample decoding.
#include <array>
#include <cstring>
#include <memory>

#include "core/byte_order.h"
#include "core/report.h"
#include "wav/wav.h"

namespace mv {

namespace {

// G.711 A-law: the even bits are inverted on the line; bit 7 set means positive. A code
// stands for the middle of its quantisation interval, in 13-bit units: 2m + 1 in segment 0,
// (2m + 33) << (segment - 1) above; times 8 for the 16-bit scale.
constexpr int16_t alaw_expand(uint8_t code) {
    const int c = code ^ 0x55;
    const int segment = (c >> 4) & 7;
    const int step = c & 0x0F;
    const int magnitude = 8 * (segment == 0 ? 2 * step + 1 : (2 * step + 33) << (segment - 1));
    return static_cast<int16_t>((c & 0x80) ? magnitude : -magnitude);
}

// G.711 mu-law: all bits are inverted on the line; bit 7 set (after inversion) means negative.
// A code stands for ((2m + 33) << segment) - 33 in 14-bit units; times 4 for the 16-bit scale.
constexpr int16_t mulaw_expand(uint8_t code) {
    const int c = ~code & 0xFF;
    const int segment = (c >> 4) & 7;
    const int step = c & 0x0F;
    const int magnitude = 4 * (((2 * step + 33) << segment) - 33);
    return static_cast<int16_t>((c & 0x80) ? -magnitude : magnitude);
}

template <int16_t (*Expand)(uint8_t)>
constexpr std::array<int16_t, 256> expansion_table() {
    std::array<int16_t, 256> table{};
    for (int i = 0; i < 256; ++i) table[i] = Expand(static_cast<uint8_t>(i));
    return table;
}

constexpr auto ALAW_TABLE = expansion_table<alaw_expand>();
constexpr auto MULAW_TABLE = expansion_table<mulaw_expand>();

static_assert(ALAW_TABLE[0xD5] == 8 && ALAW_TABLE[0x55] == -8);
static_assert(ALAW_TABLE[0xAA] == 32256 && ALAW_TABLE[0x2A] == -32256);
static_assert(MULAW_TABLE[0xFF] == 0 && MULAW_TABLE[0x7F] == 0);
static_assert(MULAW_TABLE[0x80] == 32124 && MULAW_TABLE[0x00] == -32124);

// Four bytes as four 1-byte elements; false when fewer arrived or they differ from `id`.
bool read_id(Stream* in, const char* id) {
    char got[4];
    return stream_read(got, 1, 4, in) == 4 && std::memcmp(got, id, 4) == 0;
}

// Byte-wise skip that gives up at the end of the input.
void skip_bytes(Stream* in, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (stream_eof(in)) return;
        stream_getc(in);
    }
}

// An odd-length chunk is followed by one pad byte that its length does not count.
void skip_pad(Stream* in, uint32_t chunk_length) {
    if (chunk_length & 1) skip_bytes(in, 1);
}

// Two or four bytes through stream_getc, low byte first; a byte past the end counts as 0xFF.
uint16_t read_le16(Stream* in) {
    const uint32_t lo = static_cast<uint32_t>(stream_getc(in)) & 0xFF;
    const uint32_t hi = static_cast<uint32_t>(stream_getc(in)) & 0xFF;
    return static_cast<uint16_t>(lo | hi << 8);
}

uint32_t read_le32(Stream* in) {
    uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 8)
        value |= (static_cast<uint32_t>(stream_getc(in)) & 0xFF) << shift;
    return value;
}

// Walks the chunks up to the first one called `id`, skipping every other (and its pad byte),
// and gives its length; false when the input ends before such a chunk begins.
bool find_chunk(Stream* in, const char* id, uint32_t& length) {
    for (;;) {
        char got[4];
        if (stream_read(got, 1, 4, in) != 4) return false;
        length = read_le32(in);
        if (std::memcmp(got, id, 4) == 0) return true;
        skip_bytes(in, length);
        skip_pad(in, length);
    }
}

// The format tags whose refusal names the format, one row each; any other tag but the three
// read gets the general refusal.
struct FormatRefusal {
    uint16_t tag;
    const char* message;
};
constexpr FormatRefusal NAMED_REFUSALS[] = {
    {0, "Sorry, this WAV file is in Microsoft Official Unknown format."},
    {2, "Sorry, this WAV file is in Microsoft ADPCM format."},
    {16, "Sorry, this WAV file is in OKI ADPCM format."},
    {21, "Sorry, this WAV file is in Digistd format."},
    {22, "Sorry, this WAV file is in Digifix format."},
    {257, "Sorry, this WAV file is in IBM U-law format."},
    {258, "Sorry, this WAV file is in IBM A-law format."},
    {259, "Sorry, this WAV file is in IBM ADPCM format."},
};

// Null for a tag whose samples are read.
const char* format_refusal(uint16_t tag) {
    if (tag == WAV_FORMAT_PCM || tag == WAV_FORMAT_ALAW || tag == WAV_FORMAT_MULAW) return nullptr;
    for (const FormatRefusal& row : NAMED_REFUSALS)
        if (row.tag == tag) return row.message;
    return "Sorry, don't understand format";
}

// The PVF header is written once the WAV header has given channels and rate.
class WavToPvf final : public ToPvfSteps {
public:
    explicit WavToPvf(const PvfForm& pvf) : ToPvfSteps(ERR_WAV_TO_PVF, pvf) {}
    int32_t write_output_header(Stream*) override { return CONVERT_OK; }
    int32_t body(Stream* in, Stream* out) override {
        WavHeader wav{};
        if (!wav_read_header(in, wav)) return ERR_WAV_TO_PVF;
        pvf_.channels = wav.channels;
        pvf_.speed = static_cast<int32_t>(wav.sample_rate);
        if (const int32_t result = write_pvf_header(out); result != CONVERT_OK) return result;
        return wav_to_pvf_samples(in, out, wav, pvf_) ? CONVERT_OK : ERR_WAV_TO_PVF;
    }
};

}  // namespace

int16_t alaw_to_linear(uint8_t code) { return ALAW_TABLE[code]; }
int16_t mulaw_to_linear(uint8_t code) { return MULAW_TABLE[code]; }

bool wav_read_header(Stream* in, WavHeader& h) {
    if (!read_id(in, "RIFF")) {
        report("Sorry, not a RIFF file");
        return false;
    }
    read_le32(in);  // the RIFF size says nothing that the chunks do not
    if (!read_id(in, "WAVE")) {
        report("Sorry, not a WAVE file");
        return false;
    }

    // Every chunk before the format chunk is skipped, a data chunk among them.
    uint32_t length;
    if (!find_chunk(in, "fmt ", length)) {
        report("Sorry, missing fmt spec");
        return false;
    }
    if (length < 16) {
        report("Sorry, fmt chunk is too short");
        return false;
    }

    h.format_tag = read_le16(in);
    if (const char* message = format_refusal(h.format_tag)) {
        report(message);
        return false;
    }
    h.channels = read_le16(in);
    h.sample_rate = read_le32(in);
    h.byte_rate = read_le32(in);
    h.block_align = read_le16(in);
    h.bits_per_sample = read_le16(in);
    h.bytes_per_sample = (h.bits_per_sample + 7) / 8;
    if (h.bytes_per_sample != 1 && h.bytes_per_sample != 2 && h.bytes_per_sample != 4) {
        report("Sorry, don't understand .wav size");
        return false;
    }
    skip_bytes(in, length - 16);
    skip_pad(in, length);

    if (!find_chunk(in, "data", h.data_length)) {
        report("Sorry, missing data chunk");
        return false;
    }
    return true;
}

namespace {

// The sample codings the loop reads.
enum class WavCoding { Offset8, Alaw8, Mulaw8, Signed16, Unreadable };

WavCoding coding_of(uint16_t bits, uint16_t format_tag) {
    if (bits == 16) return WavCoding::Signed16;
    if (bits != 8) return WavCoding::Unreadable;
    if (format_tag == WAV_FORMAT_ALAW) return WavCoding::Alaw8;
    if (format_tag == WAV_FORMAT_MULAW) return WavCoding::Mulaw8;
    return WavCoding::Offset8;
}

// One coding's samples, up to the data chunk's length.
template <WavCoding Coding>
class WavDecoder final : public SampleDecoder {
public:
    static constexpr std::size_t WIDTH = Coding == WavCoding::Signed16 ? 2 : 1;
    explicit WavDecoder(uint32_t samples) : left_(samples) {}

    std::size_t max_samples(std::size_t bytes) const override { return (bytes + 1) / WIDTH; }

    std::size_t decode(const unsigned char* bytes, std::size_t count,
                       CodecSample* samples) override {
        std::size_t n = 0;
        if (WIDTH == 2 && held_ && count > 0 && left_ > 0) {
            const unsigned char pair[2] = {low_, bytes[0]};
            expand(pair, samples, 1);
            held_ = false;
            ++bytes;
            --count;
            --left_;
            n = 1;
        }
        std::size_t whole = count / WIDTH;
        if (whole > left_) whole = left_;
        expand(bytes, samples + n, whole);
        left_ -= static_cast<uint32_t>(whole);
        n += whole;
        if (WIDTH == 2 && left_ > 0 && count % 2 == 1) {
            low_ = bytes[count - 1];
            held_ = true;
        }
        return n;
    }

    std::size_t finish(CodecSample*) override {
        left_ = 0;
        return 0;
    }
    bool ended() const override { return left_ == 0; }

private:
    static void expand(const unsigned char* bytes, CodecSample* samples, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            if constexpr (Coding == WavCoding::Signed16)
                samples[i] = sign_extend16(load_le16(bytes + 2 * i)) * 256;
            else if constexpr (Coding == WavCoding::Alaw8)
                samples[i] = alaw_to_linear(bytes[i]) * 256;
            else if constexpr (Coding == WavCoding::Mulaw8)
                samples[i] = mulaw_to_linear(bytes[i]) * 256;
            else
                samples[i] = (bytes[i] - 128) * 65536;
        }
    }

    uint32_t left_;
    unsigned char low_ = 0;  // the first byte of a 16-bit sample split between blocks
    bool held_ = false;
};

}  // namespace

std::unique_ptr<SampleDecoder> wav_sample_decoder(const WavHeader& wav) {
    const uint32_t n = wav.data_length / static_cast<uint32_t>(wav.bytes_per_sample);
    switch (coding_of(wav.bits_per_sample, wav.format_tag)) {
        case WavCoding::Signed16:
            return std::make_unique<WavDecoder<WavCoding::Signed16>>(n);
        case WavCoding::Offset8:
            return std::make_unique<WavDecoder<WavCoding::Offset8>>(n);
        case WavCoding::Alaw8:
            return std::make_unique<WavDecoder<WavCoding::Alaw8>>(n);
        case WavCoding::Mulaw8:
            return std::make_unique<WavDecoder<WavCoding::Mulaw8>>(n);
        case WavCoding::Unreadable:
            break;
    }
    return nullptr;
}

bool wav_to_pvf_samples(Stream* in, Stream* out, const WavHeader& wav, const PvfHeader& header) {
    const uint32_t n = wav.data_length / static_cast<uint32_t>(wav.bytes_per_sample);
    const auto loop = [&]<WavCoding Coding>() {
        WavDecoder<Coding> decoder(n);
        pvf_write_decoded(in, out, header, decoder, WavDecoder<Coding>::WIDTH, n);
        return true;
    };
    switch (coding_of(wav.bits_per_sample, wav.format_tag)) {
        case WavCoding::Signed16:
            return loop.template operator()<WavCoding::Signed16>();
        case WavCoding::Offset8:
            return loop.template operator()<WavCoding::Offset8>();
        case WavCoding::Alaw8:
            return loop.template operator()<WavCoding::Alaw8>();
        case WavCoding::Mulaw8:
            return loop.template operator()<WavCoding::Mulaw8>();
        case WavCoding::Unreadable:
            break;
    }
    // A width the loop cannot read is refused at the first sample that is due and not yet known
    // to be missing: a file input whose data ends at the header is refused (its end-of-input test
    // turns true only after a read has failed), the same bytes in memory end at once with success.
    return n == 0 || stream_eof(in);
}

int32_t wav_to_pvf(const Locations& where, const void* input, void* output, const PvfForm& pvf) {
    WavToPvf steps(pvf);
    return run_conversion(where, input, output, steps);
}

}  // namespace mv
