// Global memory for stream blocks and handed-back buffers, with an optional failure hook for
// tests.
#include "platform/global_memory.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace mv {

#ifdef MODEMVOICE_TESTING
static long alloc_budget = -1;
static bool fail_once = false;

void global_alloc_fail_after(long successes, bool once) {
    alloc_budget = successes;
    fail_once = once;
}
#endif

void* global_alloc(std::size_t bytes) {
#ifdef MODEMVOICE_TESTING
    if (alloc_budget == 0) {
        if (fail_once) alloc_budget = -1;
        return nullptr;
    }
    if (alloc_budget > 0) --alloc_budget;
#endif
    if (bytes == 0) bytes = 1;
#if defined(_WIN32)
    return reinterpret_cast<void*>(GlobalAlloc(GMEM_FIXED, bytes));
#else
    return std::malloc(bytes);
#endif
}

void global_free(void* block) {
    if (!block) return;
#if defined(_WIN32)
    GlobalFree(reinterpret_cast<HGLOBAL>(block));
#else
    std::free(block);
#endif
}

}  // namespace mv
