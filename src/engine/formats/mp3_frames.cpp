// MPEG audio frame headers and an MP3's length: the count its first frame's Xing, Info or VBRI
// header gives, or else a walk from header to header, between the ID3v2 tag at the start and
// the ID3v1 and APE tags at the end.
#include "engine/formats/mp3_frames.h"

#include <cstring>
#include <vector>

namespace mve {

namespace {

uint32_t big_endian(const unsigned char* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return v;
}
uint32_t little_endian32(const unsigned char* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

int version_of(const unsigned char* h) { return (h[1] >> 3) & 3; }  // 3: 1, 2: 2, 0: 2.5
int layer_of(const unsigned char* h) { return 4 - ((h[1] >> 1) & 3); }

int32_t rate_of(const unsigned char* h) {
    static constexpr int32_t RATES[3] = {44100, 48000, 32000};
    const int version = version_of(h);
    return RATES[(h[2] >> 2) & 3] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
}

int samples_of(const unsigned char* h) {
    const int layer = layer_of(h);
    if (layer == 1) return 384;
    if (layer == 3 && version_of(h) != 3) return 576;
    return 1152;
}

// Reads bytes at any offset through a window over the source.
class Window {
public:
    explicit Window(ByteSource& in) : in_(in) {}
    // The `bytes` bytes at `at` (fewer at the end of the source), or null when it cannot read.
    const unsigned char* at(int64_t at, std::size_t bytes, std::size_t& got) {
        if (at < start_ || at + static_cast<int64_t>(bytes) > start_ + static_cast<int64_t>(n_)) {
            if (in_.seek(at, 0) != at) return nullptr;
            data_.resize(std::max<std::size_t>(bytes, 1 << 16));
            std::size_t have = 0;
            while (have < data_.size()) {
                const int64_t r =
                    in_.read(data_.data() + have, static_cast<int64_t>(data_.size() - have));
                if (r < 0) return nullptr;
                if (r == 0) break;
                have += static_cast<std::size_t>(r);
            }
            start_ = at;
            n_ = have;
        }
        const auto offset = static_cast<std::size_t>(at - start_);
        got = std::min(bytes, n_ - offset);
        return data_.data() + offset;
    }

private:
    ByteSource& in_;
    std::vector<unsigned char> data_;
    int64_t start_ = 0;
    std::size_t n_ = 0;
};

// The frame count (and the encoder's delay and padding, where a LAME tag gives them) from the
// first frame's Xing/Info or VBRI header; false when it has neither or no count.
bool counted(const unsigned char* f, std::size_t n, Mp3Length& length, int spf) {
    const bool mono = (f[3] >> 6) == 3;
    const std::size_t side = version_of(f) == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    const std::size_t x = 4 + side;
    if (n >= x + 8 && (std::memcmp(f + x, "Xing", 4) == 0 || std::memcmp(f + x, "Info", 4) == 0)) {
        const uint32_t flags = big_endian(f + x + 4, 4);
        if (!(flags & 1) || n < x + 12) return false;
        const int64_t frames = big_endian(f + x + 8, 4);
        std::size_t lame =
            x + 8 + 4 + ((flags & 2) ? 4 : 0) + ((flags & 4) ? 100 : 0) + ((flags & 8) ? 4 : 0);
        length.frames = frames * spf;
        length.exact = false;
        if (n >= lame + 24 &&
            (std::memcmp(f + lame, "LAME", 4) == 0 || std::memcmp(f + lame, "Lavc", 4) == 0 ||
             std::memcmp(f + lame, "Lavf", 4) == 0)) {
            const uint32_t d = big_endian(f + lame + 21, 3);
            const int64_t delay = d >> 12, padding = d & 0xFFF;
            if (delay + padding <= length.frames) {
                length.frames -= delay + padding;
                length.exact = true;
            }
        }
        return true;
    }
    if (n >= 36 + 18 && std::memcmp(f + 36, "VBRI", 4) == 0) {
        length.frames = int64_t{big_endian(f + 36 + 14, 4)} * spf;
        length.exact = false;
        return true;
    }
    return false;
}

}  // namespace

std::size_t after_id3(const unsigned char* b, std::size_t n) {
    if (n < 10 || std::memcmp(b, "ID3", 3) != 0) return 0;
    const std::size_t size = (std::size_t{b[6]} & 0x7F) << 21 | (std::size_t{b[7]} & 0x7F) << 14 |
                             (std::size_t{b[8]} & 0x7F) << 7 | (std::size_t{b[9]} & 0x7F);
    return 10 + size + ((b[5] & 0x10) ? 10 : 0);
}

bool mpeg_frame(const unsigned char* b, std::size_t n, std::size_t at) {
    if (n < at + 4) return false;
    const unsigned char* h = b + at;
    return h[0] == 0xFF && (h[1] & 0xE0) == 0xE0 && ((h[1] >> 1) & 3) != 0 &&
           ((h[1] >> 3) & 3) != 1 && (h[2] >> 4) != 0x0F && ((h[2] >> 2) & 3) != 3;
}

std::size_t mpeg_frame_bytes(const unsigned char* h) {
    static constexpr uint16_t KBITS[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // 1, layer I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // 1, layer II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // 1, layer III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // 2, 2.5: I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // 2, 2.5: II, III
    };
    const int version = version_of(h);
    const int layer = layer_of(h);
    const int row = version == 3 ? layer - 1 : (layer == 1 ? 3 : 4);
    const uint32_t bits = KBITS[row][h[2] >> 4] * 1000u;
    const auto rate = static_cast<uint32_t>(rate_of(h));
    const uint32_t padding = (h[2] >> 1) & 1;
    if (bits == 0) return 0;
    if (layer == 1) return (12 * bits / rate + padding) * 4;
    return (layer == 3 && version != 3 ? 72 : 144) * bits / rate + padding;
}

int64_t mp3_frames_start(ByteSource& in) {
    int64_t at = 0;
    for (;;) {
        unsigned char h[10];
        if (in.seek(at, 0) != at) return -1;
        std::size_t got = 0;
        while (got < sizeof h) {
            const int64_t n = in.read(h + got, static_cast<int64_t>(sizeof h - got));
            if (n < 0) return -1;
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        const std::size_t skip = after_id3(h, got);
        if (skip == 0) return at;
        at += static_cast<int64_t>(skip);
    }
}

bool mp3_length(ByteSource& in, Mp3Length& length) {
    const int64_t size = in.size();
    if (!in.seekable() || size < 0) return false;
    // ID3v2 tags at the start (more than one may follow each other).
    const int64_t at = mp3_frames_start(in);
    if (at < 0) return false;
    Window w(in);
    std::size_t got = 0;
    // ID3v1 and APE tags at the end.
    int64_t end = size;
    if (const unsigned char* p = w.at(end - 128, 128, got);
        end >= 128 && p && got == 128 && std::memcmp(p, "TAG", 3) == 0)
        end -= 128;
    if (const unsigned char* p = w.at(end - 32, 32, got);
        end >= 32 && p && got == 32 && std::memcmp(p, "APETAGEX", 8) == 0) {
        const int64_t tag = little_endian32(p + 12) + ((p[23] & 0x80) ? 32 : 0);
        if (tag <= end) end -= tag;
    }
    // The first frame: the next one must follow it, so that bytes that happen to look like a
    // header are passed over.
    int64_t first = -1;
    for (int64_t p = at; p + 4 <= end && first < 0; ++p) {
        const unsigned char* h = w.at(p, 4, got);
        if (!h || got < 4) break;
        if (!mpeg_frame(h, 4, 0)) continue;
        const std::size_t bytes = mpeg_frame_bytes(h);
        if (bytes == 0) continue;
        const int64_t next = p + static_cast<int64_t>(bytes);
        const unsigned char* n = w.at(next, 4, got);
        const unsigned char same[2] = {h[1], static_cast<unsigned char>(h[2] & 0x0C)};
        if (next == end ||
            (n && got == 4 && mpeg_frame(n, 4, 0) && n[1] == same[0] && (n[2] & 0x0C) == same[1]))
            first = p;
    }
    if (first < 0) return false;
    const unsigned char* f = w.at(first, 4, got);
    length.rate = rate_of(f);
    const int spf = samples_of(f);
    {
        const std::size_t bytes = mpeg_frame_bytes(f);
        const unsigned char* whole = w.at(first, bytes, got);
        if (whole && counted(whole, got, length, spf)) return true;
    }
    // No count: every frame's header, each leading to the next; a damaged stretch is passed
    // over to the next header of the same stream.
    int64_t frames = 0;
    const unsigned char stream[2] = {f[1], static_cast<unsigned char>(f[2] & 0x0C)};
    for (int64_t p = first; p + 4 <= end;) {
        const unsigned char* h = w.at(p, 4, got);
        if (!h || got < 4) break;
        const std::size_t bytes =
            mpeg_frame(h, 4, 0) && h[1] == stream[0] && (h[2] & 0x0C) == stream[1]
                ? mpeg_frame_bytes(h)
                : 0;
        if (bytes == 0) {
            ++p;
            continue;
        }
        if (p + static_cast<int64_t>(bytes) > end) break;  // a frame cut off is not decoded
        ++frames;
        p += static_cast<int64_t>(bytes);
    }
    length.frames = frames * spf;
    length.exact = false;
    return true;
}

}  // namespace mve
