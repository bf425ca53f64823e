// Global memory for stream blocks and handed-back buffers, with an optional failure hook for
// tests.
#include "platform/global_memory.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cstdlib>
#endif
#if defined(__linux__)
#include <sys/mman.h>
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
#elif defined(__linux__)
    // A whole input or a handed-back output is touched once, front to back: in huge pages that
    // costs a few hundred page faults instead of one per 4 KiB. The memory still comes from the
    // ordinary allocator, so free() releases it.
    constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
    if (bytes >= 4 * HUGE_PAGE) {
        void* block = nullptr;
        if (posix_memalign(&block, HUGE_PAGE, bytes) != 0) return nullptr;
        madvise(block, bytes, MADV_HUGEPAGE);
        return block;
    }
    return std::malloc(bytes);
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
