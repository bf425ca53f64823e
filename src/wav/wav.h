// WAV: the RIFF WAVE reader and writer and the conversions between PVF and WAV.
#pragma once

#include <cstdint>

namespace mv {

int32_t pvf_to_wav(const void* input, void* output);
int32_t wav_to_pvf(const void* input, void* output);

}  // namespace mv
