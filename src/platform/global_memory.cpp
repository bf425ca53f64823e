// Global memory for the input copy and handed-back buffers, the memory-stream blocks, and an
// optional failure hook for tests.
#include "platform/global_memory.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cstdlib>
#endif
#if defined(__linux__)
#include <sys/mman.h>

#include <cassert>
#include <cerrno>
#include <cstdint>
#include <mutex>
#endif

namespace mv {

#ifdef MODEMVOICE_TESTING
namespace {
// Only the tests' own thread sets and reads these.
long alloc_budget = -1;
bool fail_once = false;
}  // namespace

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

#if defined(__linux__)
constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
constexpr std::size_t LARGE_BYTES = 4 * HUGE_PAGE;
#endif

void* global_alloc(std::size_t bytes) {
    if (refused()) return nullptr;
    if (bytes == 0) bytes = 1;
#if defined(_WIN32)
    return reinterpret_cast<void*>(GlobalAlloc(GMEM_FIXED, bytes));
#elif defined(__linux__)
    // A whole input or a handed-back output is new memory that is touched once, front to back:
    // in huge pages that is a few hundred page faults instead of one per 4 KiB, which made
    // memory-to-memory conversions of an hour up to 4 times slower (see docs/performance.md).
    // The memory still comes from the ordinary allocator, so free() releases it.
    if (bytes >= LARGE_BYTES) {
        void* block = nullptr;
        if (posix_memalign(&block, HUGE_PAGE, bytes) != 0) return nullptr;
        // Only advice: where the system has no huge pages to give, small pages serve as well.
        (void)madvise(block, bytes, MADV_HUGEPAGE);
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

#if defined(__linux__)
namespace {

// Gives a mapping back. It fails only for an address range that was never mapped, which would
// be a fault of this file: then the range stays as it is.
void release(void* start, std::size_t bytes) {
    const int failed = munmap(start, bytes);
    assert(failed == 0);
    (void)failed;
}

// Blocks live in slabs: 2 MiB regions, aligned so that the system can back each with one huge
// page, whose pages are all made present by one call when the slab is made. An output fills
// its blocks front to back right after allocating them, so this costs one fault and one page
// table entry per twenty blocks instead of one per 4 KiB. The slab's first page holds its
// header; a slab goes back to the system when its last block is released, except one empty slab
// kept for the next output (a process converting many short files in memory then maps and
// clears its blocks once).
constexpr std::size_t SLAB_BYTES = HUGE_PAGE;
constexpr std::size_t SLAB_HEADER_BYTES = 4096;

struct Slab {
    std::size_t block_bytes;
    int slots;     // blocks the slab holds
    int live;      // blocks handed out
    int next;      // first slot never handed out
    int free_top;  // released slots, reused first
    // A released slot beyond these is reused only once the whole slab is empty again.
    int free_slots[64];
};

struct Slabs {
    std::mutex lock;
    Slab* current = nullptr;  // the slab new blocks come from
    Slab* spare = nullptr;    // an empty slab kept for later
};

Slabs& slabs() {
    static Slabs s;
    return s;
}

Slab* slab_of(void* block) {
    return reinterpret_cast<Slab*>(reinterpret_cast<std::uintptr_t>(block) & ~(SLAB_BYTES - 1));
}

unsigned char* slot_address(Slab* slab, int slot) {
    return reinterpret_cast<unsigned char*>(slab) + SLAB_HEADER_BYTES +
           static_cast<std::size_t>(slot) * slab->block_bytes;
}

int slot_of(Slab* slab, void* block) {
    const auto offset = static_cast<std::size_t>(static_cast<unsigned char*>(block) -
                                                 reinterpret_cast<unsigned char*>(slab));
    return static_cast<int>((offset - SLAB_HEADER_BYTES) / slab->block_bytes);
}

// An empty slab that is not the current one: kept as the spare, or back to the system.
void retire(Slabs& s, Slab* slab) {
    if (!s.spare) {
        s.spare = slab;
        return;
    }
    release(slab, SLAB_BYTES);
}

// A new slab, aligned to its size, with every page present; null when it cannot be had.
Slab* slab_create(std::size_t block_bytes) {
    void* mapped =
        mmap(nullptr, 2 * SLAB_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const auto aligned = (start + SLAB_BYTES - 1) & ~(SLAB_BYTES - 1);
    // The mapping is trimmed to the aligned slab; a trim that fails only leaves address space
    // mapped, which the slab then keeps.
    if (aligned > start) release(mapped, aligned - start);
    const std::uintptr_t tail = aligned + SLAB_BYTES;
    if (start + 2 * SLAB_BYTES > tail)
        release(reinterpret_cast<void*>(tail), start + 2 * SLAB_BYTES - tail);
    void* region = reinterpret_cast<void*>(aligned);
    // Both are advice: where the system has no huge pages, or cannot make the pages present now
    // (kernels before 5.14), they come one fault at a time on first use instead.
    if (madvise(region, SLAB_BYTES, MADV_HUGEPAGE) != 0) errno = 0;
    if (madvise(region, SLAB_BYTES, MADV_POPULATE_WRITE) != 0) errno = 0;
    auto* slab = static_cast<Slab*>(region);
    slab->block_bytes = block_bytes;
    slab->slots = static_cast<int>((SLAB_BYTES - SLAB_HEADER_BYTES) / block_bytes);
    slab->live = 0;
    slab->next = 0;
    slab->free_top = 0;
    return slab;
}

bool slab_full(const Slab* slab) { return slab->free_top == 0 && slab->next == slab->slots; }

}  // namespace

void* block_alloc(std::size_t bytes) {
    if (refused()) return nullptr;
    if (bytes == 0) bytes = 1;
    // Only blocks that share a slab by the dozen; others get a mapping of their own.
    if (bytes > (SLAB_BYTES - SLAB_HEADER_BYTES) / 8) {
        void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        return block == MAP_FAILED ? nullptr : block;
    }
    Slabs& s = slabs();
    std::lock_guard<std::mutex> hold(s.lock);
    Slab* slab = s.current;
    if (!slab || slab->block_bytes != bytes || slab_full(slab)) {
        if (s.spare && s.spare->block_bytes == bytes) {
            slab = s.spare;
            s.spare = nullptr;
        } else {
            slab = slab_create(bytes);
            if (!slab) return nullptr;
        }
        // The slab it replaces goes when its blocks do, or now if it has none.
        if (s.current && s.current->live == 0) retire(s, s.current);
        s.current = slab;
    }
    const int slot = slab->free_top > 0 ? slab->free_slots[--slab->free_top] : slab->next++;
    ++slab->live;
    return slot_address(slab, slot);
}

void block_free(void* block, std::size_t bytes) {
    if (!block) return;
    if (bytes == 0) bytes = 1;
    if (bytes > (SLAB_BYTES - SLAB_HEADER_BYTES) / 8) {
        release(block, bytes);
        return;
    }
    Slabs& s = slabs();
    std::lock_guard<std::mutex> hold(s.lock);
    Slab* slab = slab_of(block);
    if (--slab->live > 0) {
        if (slab->free_top < static_cast<int>(sizeof slab->free_slots / sizeof(int)))
            slab->free_slots[slab->free_top++] = slot_of(slab, block);
        return;
    }
    // The slab is empty: it starts afresh, as the current slab, the spare or not at all.
    slab->next = 0;
    slab->free_top = 0;
    if (slab != s.current) retire(s, slab);
}
#else
void* block_alloc(std::size_t bytes) { return global_alloc(bytes); }
void block_free(void* block, std::size_t) { global_free(block); }
#endif

}  // namespace mv
