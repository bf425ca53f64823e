// Little-endian fields and samples: every multi-byte value in the file formats is stored low
// byte first, whatever the host's own order.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace mv {

// On a little-endian host the value's own bytes are the field: one load or store, which the
// compiler does not always make of the byte-by-byte form.
constexpr bool HOST_IS_LITTLE_ENDIAN = std::endian::native == std::endian::little;

inline uint16_t load_le16(const unsigned char* p) {
    if constexpr (HOST_IS_LITTLE_ENDIAN) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t load_le32(const unsigned char* p) {
    if constexpr (HOST_IS_LITTLE_ENDIAN) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline void store_le16(unsigned char* p, uint32_t v) {
    if constexpr (HOST_IS_LITTLE_ENDIAN) {
        const auto low = static_cast<uint16_t>(v);
        std::memcpy(p, &low, 2);
        return;
    }
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
inline void store_le32(unsigned char* p, uint32_t v) {
    if constexpr (HOST_IS_LITTLE_ENDIAN) {
        std::memcpy(p, &v, 4);
        return;
    }
    store_le16(p, v);
    store_le16(p + 2, v >> 16);
}

// The two's-complement value of the low 16 bits.
constexpr int32_t sign_extend16(uint32_t v) {
    return static_cast<int16_t>(static_cast<uint16_t>(v));
}

}  // namespace mv
