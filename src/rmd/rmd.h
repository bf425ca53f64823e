// RMD: the 32-byte modem data header, the modem table and the conversions between PVF and RMD.
#pragma once

#include <cstdint>

namespace mv {

int32_t pvf_to_rmd(const void* input, void* output);
int32_t rmd_to_pvf(const void* input, void* output);

}  // namespace mv
