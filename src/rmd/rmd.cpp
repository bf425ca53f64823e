// PLACEHOLDER until the RMD drivers land.
#include "rmd/rmd.h"
#include "modemvoice.h"
namespace mv {
int32_t pvf_to_rmd(const void*, void*) { return ERR_OPEN_INPUT; }
int32_t rmd_to_pvf(const void*, void*) { return ERR_OPEN_INPUT; }
}  // namespace mv
