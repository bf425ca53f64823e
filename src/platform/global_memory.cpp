// Global memory for stream blocks and handed-back buffers, with an optional failure hook for
// tests.
#include "platform/global_memory.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cstdlib>
#endif
#if defined(__linux__)
#include <malloc.h>
#include <sys/mman.h>

#include <mutex>
#endif

namespace mv {

#if defined(__linux__)
constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
constexpr std::size_t LARGE_BYTES = 4 * HUGE_PAGE;

namespace {

// Within a conversion, the last large buffer that the library released (the copy of a memory
// input, once the input is closed) is kept and given to the next large request that it holds:
// the handed-back output then lands in pages that are present already instead of new ones that
// the system must clear first. What is kept goes when the conversion ends.
struct Spare {
    std::mutex lock;
    bool keeping = false;
    void* block = nullptr;
    std::size_t bytes = 0;
};

Spare& spare() {
    static Spare s;
    return s;
}

bool keep_spare(void* block) {
    Spare& s = spare();
    const std::size_t bytes = malloc_usable_size(block);
    std::lock_guard<std::mutex> hold(s.lock);
    if (!s.keeping || s.block || bytes < LARGE_BYTES) return false;
    s.block = block;
    s.bytes = bytes;
    return true;
}

void* take_spare(std::size_t bytes) {
    Spare& s = spare();
    void* block = nullptr;
    std::size_t held = 0;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        if (!s.block || s.bytes < bytes) return nullptr;
        block = s.block;
        held = s.bytes;
        s.block = nullptr;
    }
    // Much more than asked for: the rest goes back (a block shrinks where it is).
    if (held - bytes > bytes / 4) {
        if (void* shrunk = std::realloc(block, bytes)) block = shrunk;
    }
    return block;
}

}  // namespace
#endif

GlobalReuse::GlobalReuse() {
#if defined(__linux__)
    Spare& s = spare();
    std::lock_guard<std::mutex> hold(s.lock);
    s.keeping = true;
#endif
}

GlobalReuse::~GlobalReuse() {
#if defined(__linux__)
    Spare& s = spare();
    void* block = nullptr;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.keeping = false;
        block = s.block;
        s.block = nullptr;
    }
    std::free(block);
#endif
}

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
    if (bytes >= LARGE_BYTES) {
        if (void* kept = take_spare(bytes)) return kept;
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
#if defined(__linux__)
    if (keep_spare(block)) return;
#endif
#if defined(_WIN32)
    GlobalFree(reinterpret_cast<HGLOBAL>(block));
#else
    std::free(block);
#endif
}

}  // namespace mv

namespace mv {

#if defined(__linux__)
namespace {

// An output fills its blocks front to back right after allocating them: all the pages of a new
// block are made present by the one call that maps it, instead of a fault for each 4 KiB as the
// writes reach it. A few released blocks are kept for the next output, whose pages are then
// present already (and often still in the cache): a process converting many short files in
// memory maps and clears its blocks once rather than once per file.
constexpr int KEPT_BLOCKS = 16;

struct KeptBlocks {
    std::mutex lock;
    std::size_t bytes = 0;  // the size of every kept block
    int count = 0;
    void* blocks[KEPT_BLOCKS];
};

KeptBlocks& kept() {
    static KeptBlocks k;
    return k;
}

}  // namespace

void* block_alloc(std::size_t bytes) {
    if (refused()) return nullptr;
    if (bytes == 0) bytes = 1;
    {
        KeptBlocks& k = kept();
        std::lock_guard<std::mutex> hold(k.lock);
        if (k.count > 0 && k.bytes == bytes) return k.blocks[--k.count];
    }
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void block_free(void* block, std::size_t bytes) {
    if (!block) return;
    if (bytes == 0) bytes = 1;
    {
        KeptBlocks& k = kept();
        std::lock_guard<std::mutex> hold(k.lock);
        if (k.count == 0) k.bytes = bytes;
        if (k.bytes == bytes && k.count < KEPT_BLOCKS) {
            k.blocks[k.count++] = block;
            return;
        }
    }
    munmap(block, bytes);
}
#else
void* block_alloc(std::size_t bytes) { return global_alloc(bytes); }
void block_free(void* block, std::size_t) { global_free(block); }
#endif

}  // namespace mv
