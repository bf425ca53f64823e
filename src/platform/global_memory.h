// The platform's global allocator: fixed (non-movable) memory for memory-stream blocks and for
// the buffers handed back to callers. GlobalAlloc/GlobalFree on Windows, malloc/free elsewhere.
#pragma once

#include <cstddef>

namespace mv {

// Returns at least one byte of fixed memory (a request of 0 gets 1), or null. Test builds can
// make it fail on purpose (tests/internal_support.h).
void* global_alloc(std::size_t bytes);
void global_free(void* block);

}  // namespace mv
