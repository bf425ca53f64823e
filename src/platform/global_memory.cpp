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
    munmap(slab, SLAB_BYTES);
}

// A new slab, aligned to its size, with every page present; null when it cannot be had.
Slab* slab_create(std::size_t block_bytes) {
    void* mapped =
        mmap(nullptr, 2 * SLAB_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const auto aligned = (start + SLAB_BYTES - 1) & ~(SLAB_BYTES - 1);
    if (aligned > start) munmap(mapped, aligned - start);
    const std::uintptr_t tail = aligned + SLAB_BYTES;
    if (start + 2 * SLAB_BYTES > tail)
        munmap(reinterpret_cast<void*>(tail), start + 2 * SLAB_BYTES - tail);
    void* region = reinterpret_cast<void*>(aligned);
    madvise(region, SLAB_BYTES, MADV_HUGEPAGE);
    // Present now; where the system refuses, the pages come one fault at a time instead.
    madvise(region, SLAB_BYTES, MADV_POPULATE_WRITE);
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
        munmap(block, bytes);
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
