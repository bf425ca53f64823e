// The sample types of the typed reads and writes (MVE_SAMPLES_*): conversions between them, the
// library's PVF samples (full scale 0x800000) and doubles, each the value that going through
// doubles gives, done in one loop per type.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engine/formats/library_bridge.h"
#include "modemvoice_engine.h"

namespace mve {

inline bool sample_type_known(int32_t type) {
    return type == MVE_SAMPLES_DOUBLE || type == MVE_SAMPLES_FLOAT || type == MVE_SAMPLES_INT16 ||
           type == MVE_SAMPLES_INT32;
}

// A PVF sample divided by 256, rounded to the nearest with ties to even: the int16 of
// s / 0x800000 (and the PVF sample of an int32 value); whole-number arithmetic only.
inline int32_t rounded_256(int32_t s) {
    int32_t q = s >> 8;  // rounds toward minus infinity
    const int32_t r = s & 0xFF;
    if (r > 128 || (r == 128 && (q & 1))) ++q;
    return q;
}

// A double at full scale times `scale` (32768 or 2^31) as the nearest whole number between
// -scale and scale - 1; not a number gives 0.
inline double scaled_whole(double v, double scale) {
    // Without branches, so that the loops over samples vectorise.
    double x = v * scale;
    x = x == x ? x : 0.0;
    x = std::min(std::max(x, -scale), scale - 1);
    constexpr double ROUND = 6755399441055744.0;  // 1.5 * 2^52: rounds to even as IEEE does
    return (x + ROUND) - ROUND;
}

// `n` PVF samples into `out` of `type` from its value number `at`.
inline void convert_samples(const int32_t* in, std::size_t n, void* out, std::size_t at,
                            int32_t type) {
    switch (type) {
        case MVE_SAMPLES_DOUBLE:
            for (std::size_t i = 0; i < n; ++i)
                static_cast<double*>(out)[at + i] = in[i] / PVF_FULL_SCALE;
            break;
        case MVE_SAMPLES_FLOAT:
            for (std::size_t i = 0; i < n; ++i)
                static_cast<float*>(out)[at + i] = static_cast<float>(in[i] / PVF_FULL_SCALE);
            break;
        case MVE_SAMPLES_INT16:
            for (std::size_t i = 0; i < n; ++i) {
                const int32_t v = rounded_256(in[i]);
                static_cast<int16_t*>(out)[at + i] = static_cast<int16_t>(v > 32767    ? 32767
                                                                          : v < -32768 ? -32768
                                                                                       : v);
            }
            break;
        case MVE_SAMPLES_INT32:
            for (std::size_t i = 0; i < n; ++i) {
                const int64_t v = int64_t{in[i]} * 256;
                static_cast<int32_t*>(out)[at + i] =
                    static_cast<int32_t>(v > INT32_MAX   ? INT32_MAX
                                         : v < INT32_MIN ? INT32_MIN
                                                         : v);
            }
            break;
    }
}

// `n` doubles at full scale into `out` of `type` from its value number `at`.
inline void convert_values(const double* in, std::size_t n, void* out, std::size_t at,
                           int32_t type) {
    switch (type) {
        case MVE_SAMPLES_DOUBLE:
            for (std::size_t i = 0; i < n; ++i) static_cast<double*>(out)[at + i] = in[i];
            break;
        case MVE_SAMPLES_FLOAT:
            for (std::size_t i = 0; i < n; ++i)
                static_cast<float*>(out)[at + i] = static_cast<float>(in[i]);
            break;
        case MVE_SAMPLES_INT16:
            for (std::size_t i = 0; i < n; ++i)
                static_cast<int16_t*>(out)[at + i] =
                    static_cast<int16_t>(scaled_whole(in[i], 32768.0));
            break;
        case MVE_SAMPLES_INT32:
            for (std::size_t i = 0; i < n; ++i)
                static_cast<int32_t*>(out)[at + i] =
                    static_cast<int32_t>(scaled_whole(in[i], 2147483648.0));
            break;
    }
}

// `n` values of `type` from value number `first` of `frames`, as PVF samples.
inline void samples_from(const void* frames, std::size_t first, std::size_t n, int32_t type,
                         int32_t* out) {
    switch (type) {
        case MVE_SAMPLES_DOUBLE:
            for (std::size_t i = 0; i < n; ++i)
                out[i] = to_pvf_sample(static_cast<const double*>(frames)[first + i]);
            break;
        case MVE_SAMPLES_FLOAT:
            for (std::size_t i = 0; i < n; ++i)
                out[i] = to_pvf_sample(static_cast<const float*>(frames)[first + i]);
            break;
        case MVE_SAMPLES_INT16:
            for (std::size_t i = 0; i < n; ++i)
                out[i] = int32_t{static_cast<const int16_t*>(frames)[first + i]} * 256;
            break;
        case MVE_SAMPLES_INT32:
            for (std::size_t i = 0; i < n; ++i)
                out[i] = rounded_256(static_cast<const int32_t*>(frames)[first + i]);
            break;
    }
}

// `n` values of `type` from value number `first` of `frames`, as doubles at full scale.
inline void values_from(const void* frames, std::size_t first, std::size_t n, int32_t type,
                        double* out) {
    switch (type) {
        case MVE_SAMPLES_DOUBLE:
            for (std::size_t i = 0; i < n; ++i)
                out[i] = static_cast<const double*>(frames)[first + i];
            break;
        case MVE_SAMPLES_FLOAT:
            for (std::size_t i = 0; i < n; ++i)
                out[i] = static_cast<const float*>(frames)[first + i];
            break;
        case MVE_SAMPLES_INT16:
            for (std::size_t i = 0; i < n; ++i)
                out[i] = static_cast<const int16_t*>(frames)[first + i] / 32768.0;
            break;
        case MVE_SAMPLES_INT32:
            for (std::size_t i = 0; i < n; ++i)
                out[i] = static_cast<const int32_t*>(frames)[first + i] / 2147483648.0;
            break;
    }
}

}  // namespace mve
