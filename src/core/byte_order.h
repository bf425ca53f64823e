// Little-endian fields and samples: every multi-byte value in the file formats is stored low
// byte first, whatever the host's own order.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace mv {

// On a little-endian host a value is loaded or stored in one step: byte by byte, the compiler
// leaves separate narrow loads and stores, which the whole-sample copies next to them must wait
// for.
constexpr bool in_one_step() {
    return !std::is_constant_evaluated() && std::endian::native == std::endian::little;
}

constexpr uint16_t load_le16(const unsigned char* p) {
    if (in_one_step()) {
        uint16_t value;
        std::memcpy(&value, p, sizeof value);
        return value;
    }
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
constexpr uint32_t load_le32(const unsigned char* p) {
    if (in_one_step()) {
        uint32_t value;
        std::memcpy(&value, p, sizeof value);
        return value;
    }
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
constexpr void store_le16(unsigned char* p, uint32_t v) {
    if (in_one_step()) {
        const auto value = static_cast<uint16_t>(v);
        std::memcpy(p, &value, sizeof value);
        return;
    }
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
constexpr void store_le32(unsigned char* p, uint32_t v) {
    if (in_one_step()) {
        std::memcpy(p, &v, sizeof v);
        return;
    }
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// The two's-complement value of the low 16 bits.
constexpr int32_t sign_extend16(uint32_t v) {
    return static_cast<int16_t>(static_cast<uint16_t>(v));
}

}  // namespace mv
