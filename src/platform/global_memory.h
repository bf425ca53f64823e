// The platform's global allocator: fixed (non-movable) memory for memory-stream blocks and for
// the buffers handed back to callers. GlobalAlloc/GlobalFree on Windows, malloc/free elsewhere.
#pragma once

#include <cstddef>

namespace mv {

// Returns at least one byte of fixed memory (a request of 0 gets 1), or null.
void* global_alloc(std::size_t bytes);
void global_free(void* block);

#ifdef MODEMVOICE_TESTING
// Test hook: the next `successes` allocations succeed, then every one fails (or, with `once`,
// only the one right after them). A negative count turns failure injection off.
void global_alloc_fail_after(long successes, bool once = false);
#endif

}  // namespace mv
