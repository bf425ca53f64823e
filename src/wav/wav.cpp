// PLACEHOLDER until the WAV drivers land.
#include "wav/wav.h"
#include "modemvoice.h"
namespace mv {
int32_t pvf_to_wav(const void*, void*) { return ERR_OPEN_INPUT; }
int32_t wav_to_pvf(const void*, void*) { return ERR_OPEN_INPUT; }
}  // namespace mv
