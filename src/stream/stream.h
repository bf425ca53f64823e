// Streams: the Stream handle through which all format code reads and writes, its operations
// with their inline fast paths over the stream's window, and opening and closing by location.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mv {

struct Stream;

// The operations of one kind of stream; the inline functions below call them only when the
// window cannot serve a request alone.
struct StreamOps {
    std::size_t (*read)(void* buffer, std::size_t size, std::size_t count, Stream* stream);
    int (*getc)(Stream* stream);  // 0..255, or -1 when no byte is left
    int (*eof)(Stream* stream);   // nonzero once the input is at its end
    std::size_t (*write)(const void* buffer, std::size_t size, std::size_t count, Stream* stream);
    int (*putc)(int value, Stream* stream);  // writes the low 8 bits; -1 on failure
    int (*hand_back)(void* output_argument, Stream* stream);
    int (*close)(Stream* stream);  // releases the stream; nonzero when a final flush failed
};

// What every stream carries: its operations and one window, the bytes [pos, end) of the buffer
// or block at begin that are ready to read, or free to write. Format code passes the handle on.
struct Stream {
    const StreamOps* ops;
    unsigned char* begin;
    unsigned char* pos;
    unsigned char* end;
    bool write_failed;
};

// Reads `count` elements of `size` bytes; returns the number of whole elements read (the bytes
// of a partial last one are consumed all the same).
inline std::size_t stream_read(void* buffer, std::size_t size, std::size_t count, Stream* s) {
    const std::size_t bytes = size * count;
    if (bytes != 0 && bytes <= static_cast<std::size_t>(s->end - s->pos)) {
        std::memcpy(buffer, s->pos, bytes);
        s->pos += bytes;
        return count;
    }
    return s->ops->read(buffer, size, count, s);
}
inline int stream_getc(Stream* s) { return s->pos < s->end ? *s->pos++ : s->ops->getc(s); }
// A stream with bytes in its window is never at its end.
inline int stream_eof(Stream* s) { return s->pos < s->end ? 0 : s->ops->eof(s); }
// Writes `count` elements of `size` bytes; returns the number of whole elements written.
inline std::size_t stream_write(const void* buffer, std::size_t size, std::size_t count,
                                Stream* s) {
    const std::size_t bytes = size * count;
    if (bytes != 0 && bytes <= static_cast<std::size_t>(s->end - s->pos)) {
        std::memcpy(s->pos, buffer, bytes);
        s->pos += bytes;
        return count;
    }
    return s->ops->write(buffer, size, count, s);
}
inline int stream_putc(int value, Stream* s) {
    if (s->pos < s->end) {
        *s->pos++ = static_cast<unsigned char>(value);
        return value;
    }
    return s->ops->putc(value, s);
}

// The next `bytes` bytes of the window, read (input) or claimed for writing (output) at once, so
// that a block converter works on them in place; null, with nothing taken, when the window holds
// fewer (the converter then goes through a local block and the calls above).
inline unsigned char* stream_take(Stream* s, std::size_t bytes) {
    if (bytes == 0 || bytes > static_cast<std::size_t>(s->end - s->pos)) return nullptr;
    unsigned char* at = s->pos;
    s->pos += bytes;
    return at;
}

// Writes the string's bytes without the terminator; returns their number, or -1 when not all
// were written.
inline int stream_puts(const char* text, Stream* s) {
    const std::size_t length = std::strlen(text);
    if (stream_write(text, 1, length, s) != length) return -1;
    return static_cast<int>(length);
}

// Gives back the last byte that stream_getc delivered, so that the next read sees it again
// (text parsing needs one byte of look-ahead). That byte is always the one before the window's
// position, in a file buffer as in a memory block.
inline void stream_ungetc(int byte, Stream* s) {
    if (byte >= 0 && s->pos > s->begin) --s->pos;
}

// A location that only callers inside the library use (the exports take LOCATION_FILE and
// LOCATION_MEMORY alone): the argument is a StreamCallbacks, and the stream is buffered over its
// functions, which may be a pipe's, a socket's or those of a file the caller opened itself.
constexpr int32_t LOCATION_CALLBACKS = 3;

struct StreamCallbacks {
    // Up to `bytes` bytes into `buffer`: the number read, 0 at the end of the input (asked
    // again, it may say 0 again), negative on failure. Fewer than asked is no end.
    int64_t (*read)(void* user, void* buffer, int64_t bytes);
    // All `bytes` bytes from `buffer`: the number taken; anything else fails the output.
    int64_t (*write)(void* user, const void* buffer, int64_t bytes);
    void* user;
};

// `argument` is a path for LOCATION_FILE (opened for binary reading, or created or emptied for
// binary writing), a MemoryBuffer for LOCATION_MEMORY and a StreamCallbacks for
// LOCATION_CALLBACKS (an input needs its read, an output its write). Null when it cannot be
// opened, also for any other location.
Stream* open_input_stream(int32_t location, const void* argument);
Stream* open_output_stream(int32_t location, void* argument);
int close_input_stream(Stream* s);
// Nonzero when the close itself failed (for a file: the final flush).
int close_output_stream(Stream* s);

// Whether any write to this output has failed so far: a short write, a failed byte write, a
// block that could not be allocated, a failed flush.
inline bool stream_write_failed(const Stream* s) { return s->write_failed; }

// For a memory output: copy everything written into a new buffer and store it and its length
// in the caller's MemoryBuffer; returns 1. For a file output: nothing; returns 0. Returns -1,
// leaving the MemoryBuffer alone, when the buffer cannot be allocated.
inline int hand_back_output(void* output_argument, Stream* s) {
    return s->ops->hand_back(output_argument, s);
}

}  // namespace mv
