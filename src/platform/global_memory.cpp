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

// Whether a test asked this allocation to fail.
static bool refused() {
#ifdef MODEMVOICE_TESTING
    if (alloc_budget == 0) {
        if (fail_once) alloc_budget = -1;
        return true;
    }
    if (alloc_budget > 0) --alloc_budget;
#endif
    return false;
}

void* global_alloc(std::size_t bytes) {
    if (refused()) return nullptr;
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

namespace mv {

#if defined(__linux__)
// An output fills its blocks front to back right after allocating them: all their pages are
// made present by the one call, instead of a fault for each 4 KiB as the writes reach it.
void* block_alloc(std::size_t bytes) {
    if (refused()) return nullptr;
    if (bytes == 0) bytes = 1;
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void block_free(void* block, std::size_t bytes) {
    if (block) munmap(block, bytes == 0 ? 1 : bytes);
}
#else
void* block_alloc(std::size_t bytes) { return global_alloc(bytes); }
void block_free(void* block, std::size_t) { global_free(block); }
#endif

}  // namespace mv
