// Explicit 32-bit two's-complement arithmetic: the codecs' sums and products wrap modulo 2^32
// on purpose, which plain signed arithmetic may not do in C++.
#pragma once

#include <cstdint>

namespace mv {

constexpr int32_t wrap_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t wrap_sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
constexpr int32_t wrap_mul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
constexpr int32_t wrap_neg(int32_t a) { return wrap_sub(0, a); }

// Narrowing as the formats do it: arithmetic shift right, then bound to the signed range.
constexpr int32_t clamp_i32(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}
constexpr int32_t narrow_to_8(int32_t s) { return clamp_i32(s >> 16, -128, 127); }
constexpr int32_t narrow_to_16(int32_t s) { return clamp_i32(s >> 8, -32768, 32767); }

}  // namespace mv
