// The stream dispatch: the opaque Stream handle, the six process-wide StreamOps slots through
// which all format code reads and writes, and opening and closing streams by location.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mv {

// An open input or output: a buffered file stream or a memory stream. Format code never looks
// inside it.
struct Stream;

struct StreamOps {
    // Input slots, switched by SetInputLocation.
    std::size_t (*read)(void* buffer, std::size_t size, std::size_t count, Stream* stream);
    int (*getc)(Stream* stream);  // 0..255, or -1 when no byte is left
    int (*eof)(Stream* stream);   // nonzero once the input is at its end
    // Output slots, switched by SetOutputLocation.
    std::size_t (*write)(const void* buffer, std::size_t size, std::size_t count, Stream* stream);
    int (*putc)(int value, Stream* stream);         // writes the low 8 bits; -1 on failure
    int (*puts)(const char* text, Stream* stream);  // no terminator written; -1 on failure
};

extern StreamOps stream_ops;

inline std::size_t stream_read(void* buffer, std::size_t size, std::size_t count, Stream* s) {
    return stream_ops.read(buffer, size, count, s);
}
inline int stream_getc(Stream* s) { return stream_ops.getc(s); }
inline int stream_eof(Stream* s) { return stream_ops.eof(s); }
inline std::size_t stream_write(const void* buffer, std::size_t size, std::size_t count,
                                Stream* s) {
    return stream_ops.write(buffer, size, count, s);
}
inline int stream_putc(int value, Stream* s) { return stream_ops.putc(value, s); }
inline int stream_puts(const char* text, Stream* s) { return stream_ops.puts(text, s); }

// Gives back the last byte that stream_getc delivered, so that the next read sees it again
// (text parsing needs one byte of look-ahead). Works alike on files and memory.
void stream_ungetc(int byte, Stream* s);

// Switch the slots of a direction; any location but LOCATION_FILE and LOCATION_MEMORY is
// ignored.
void set_input_location(int32_t location);
void set_output_location(int32_t location);

// Open by the current location of the direction: `argument` is a path (LOCATION_FILE) or a
// MemoryBuffer (LOCATION_MEMORY). Null when it cannot be opened.
Stream* open_input_stream(const void* argument, const char* mode);
Stream* open_output_stream(void* argument, const char* mode);
int close_input_stream(Stream* s);
// Returns nonzero when the close itself failed (for a file: the final flush).
int close_output_stream(Stream* s);

// Whether any write to this output has failed so far: a short write, a failed byte or string
// write, a block that could not be allocated, a failed flush.
bool stream_write_failed(const Stream* s);

// For LOCATION_MEMORY output: copy everything written into a new buffer and store it and its
// length in the caller's MemoryBuffer; returns 1. For LOCATION_FILE output: nothing; returns 0.
// Returns -1, leaving the MemoryBuffer alone, when the buffer cannot be allocated.
int hand_back_output(void* output_argument, Stream* s);

}  // namespace mv
