// Opening and closing streams by location.
#include "stream/stream.h"

#include "stream/memory_stream.h"
#include "stream/stream_kinds.h"

namespace mv {

// Picks the opener by location code for both directions, which differ only in the flag. The
// location alone decides what the untyped argument is cast to, so a mismatched pair goes unnoticed
// here. Null arguments stop before any opener runs. Closing needs no location: it goes through the
// stream's own operations table.
static Stream* open_stream(int32_t location, const void* argument, bool output) {
    if (!argument) return nullptr;
    if (location == LOCATION_FILE)
        return file_stream_open(static_cast<const char*>(argument), output);
    if (location == LOCATION_MEMORY)
        return memory_stream_open(static_cast<const MemoryBuffer*>(argument), output);
    if (location == LOCATION_CALLBACKS)
        return callback_stream_open(static_cast<const StreamCallbacks*>(argument), output);
    return nullptr;
}

Stream* open_input_stream(int32_t location, const void* argument) {
    return open_stream(location, argument, false);
}
Stream* open_output_stream(int32_t location, void* argument) {
    return open_stream(location, argument, true);
}
int close_input_stream(Stream* s) { return s->ops->close(s); }
int close_output_stream(Stream* s) { return s->ops->close(s); }

}  // namespace mv
