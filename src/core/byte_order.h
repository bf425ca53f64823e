// Little-endian fields and samples: every multi-byte value in the file formats is stored low
// byte first, whatever the host's own order.
#pragma once

#include <cstdint>

namespace mv {

constexpr uint16_t load_le16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
constexpr uint32_t load_le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
constexpr void store_le16(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
constexpr void store_le32(unsigned char* p, uint32_t v) {
    store_le16(p, v);
    store_le16(p + 2, v >> 16);
}

// The two's-complement value of the low 16 bits.
constexpr int32_t sign_extend16(uint32_t v) {
    return static_cast<int16_t>(static_cast<uint16_t>(v));
}

}  // namespace mv
