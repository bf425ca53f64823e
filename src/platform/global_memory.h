// The platform's global allocator: fixed (non-movable) memory for memory-stream blocks and for
// the buffers handed back to callers. GlobalAlloc/GlobalFree on Windows, malloc/free elsewhere.
#pragma once

#include <cstddef>

namespace mv {

// Returns at least one byte of fixed memory (a request of 0 gets 1), or null. Test builds can
// make it fail on purpose (tests/internal_support.h). Safe on several threads at once.
void* global_alloc(std::size_t bytes);
void global_free(void* block);

// The bytes of a memory stream's block, which only the stream sees and releases (with the size
// it asked for): global memory on Windows; on Linux a slot in a 2 MiB slab that one huge page
// can back, made present when the slab is made, with one empty slab kept for the next output
// (the slabs are shared by all threads, under a lock). Null when none can be had; the same test
// hook applies.
void* block_alloc(std::size_t bytes);
void block_free(void* block, std::size_t bytes);

}  // namespace mv
