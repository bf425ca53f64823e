// The kinds of stream behind a Stream handle, as the opening functions make them.
#pragma once

#include "modemvoice.h"
#include "stream/stream.h"

namespace mv {

// Null when the file cannot be opened or the stream record cannot be had.
Stream* file_stream_open(const char* path, bool output);
// A buffered stream over the caller's functions; null when the direction's function is missing
// or the stream record cannot be had.
Stream* callback_stream_open(const StreamCallbacks* io, bool output);

}  // namespace mv
