// LIN: headerless linear samples (8 or 16 bits, signed or offset binary) and the two
// conversions between LIN and PVF.
#pragma once

#include <cstdint>

#include "pvf/pvf.h"

namespace mv {

int32_t pvf_to_lin(const void* input, void* output);
int32_t lin_to_pvf(const void* input, void* output);

int pvf_to_lin_samples(Stream* in, Stream* out, const PvfHeader& header, int32_t is_signed,
                       int32_t is_16bit);
int lin_to_pvf_samples(Stream* in, Stream* out, const PvfHeader& header, int32_t is_signed,
                       int32_t is_16bit);

}  // namespace mv
