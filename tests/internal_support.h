// What the tests that look inside the library reach beyond its headers: the failure hooks that
// the library carries in test builds.
#pragma once

namespace mv {

// The next `successes` global allocations succeed, then every one fails (or, with `once`, only
// the one right after them). A negative count turns failure injection off.
void global_alloc_fail_after(long successes, bool once = false);

// The sample buffer of PVF to WAV may grow `successes` more times, then every growth fails. A
// negative count turns failure injection off.
void wav_grow_fail_after(long successes);

}  // namespace mv
