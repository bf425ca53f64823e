// Streams: the opaque Stream handle through which all format code reads and writes, its six
// operations with their inline fast paths, and opening and closing by an explicit location.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mv {

struct Stream;

// The operations of one kind of stream (file or memory). The inline functions below serve a
// byte or an element from the stream's window and call these only when the window is empty
// (input) or full (output).
struct StreamOps {
    std::size_t (*read)(void* buffer, std::size_t size, std::size_t count, Stream* stream);
    int (*getc)(Stream* stream);  // 0..255, or -1 when no byte is left
    int (*eof)(Stream* stream);   // nonzero once the input is at its end
    std::size_t (*write)(const void* buffer, std::size_t size, std::size_t count, Stream* stream);
    int (*putc)(int value, Stream* stream);  // writes the low 8 bits; -1 on failure
    int (*hand_back)(void* output_argument, Stream* stream);
    int (*close)(Stream* stream);  // releases the stream; nonzero when a final flush failed
};

// What every stream carries. Only this header and the stream implementations touch these
// fields; format code passes the handle on and nothing else.
struct Stream {
    const StreamOps* ops;
    unsigned char* begin;  // start of the buffer or block the window lies in
    unsigned char* pos;    // next byte to read, or next free byte to write
    unsigned char* end;    // end of the bytes to read, or of the room to write
    bool write_failed;
};

// Whether `count` elements of `size` bytes lie wholly in the window. The first test settles
// the single-element calls of the sample codecs at compile time.
inline bool stream_window_holds(const Stream* s, std::size_t size, std::size_t count) {
    const auto room = static_cast<std::size_t>(s->end - s->pos);
    return count == 1 ? size != 0 && size <= room : size == 1 && count <= room;
}

inline std::size_t stream_read(void* buffer, std::size_t size, std::size_t count, Stream* s) {
    if (stream_window_holds(s, size, count)) {
        std::memcpy(buffer, s->pos, size * count);
        s->pos += size * count;
        return count;
    }
    return s->ops->read(buffer, size, count, s);
}

inline int stream_getc(Stream* s) {
    if (s->pos < s->end) return *s->pos++;
    return s->ops->getc(s);
}

// Callers test only for zero or nonzero. A stream with bytes in its window is never at its end.
inline int stream_eof(Stream* s) { return s->pos < s->end ? 0 : s->ops->eof(s); }

inline std::size_t stream_write(const void* buffer, std::size_t size, std::size_t count,
                                Stream* s) {
    if (stream_window_holds(s, size, count)) {
        std::memcpy(s->pos, buffer, size * count);
        s->pos += size * count;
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

// `argument` is a path for LOCATION_FILE (opened for binary reading, or created or emptied for
// binary writing) and a MemoryBuffer for LOCATION_MEMORY. Null when it cannot be opened, also
// for any other location.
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
