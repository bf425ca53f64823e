// Streams: the opaque Stream handle through which all format code reads and writes, its six
// operations with their inline fast paths, the cursor and window runs through which sample loops
// use them, and opening and closing by an explicit location.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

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

// A stream's window held in locals while a loop reads or writes many samples through it. A byte
// stored through a window may, as far as the compiler knows, land on any object, so a loop over
// the Stream's own fields loads the position back from memory after every byte it stores and
// waits for that store first; a cursor's fields are the loop's own and stay in registers. The
// stream takes the position back around every operation called and when the cursor ends; while
// a cursor on a stream lives, the stream is used only through it.
class StreamCursor {
public:
    explicit StreamCursor(Stream* s) : s_(s), pos_(s->pos), end_(s->end) {}
    ~StreamCursor() { s_->pos = pos_; }
    StreamCursor(const StreamCursor&) = delete;
    StreamCursor& operator=(const StreamCursor&) = delete;

    // Runs f on the stream itself (an operation, or a sample function that takes a Stream).
    template <class F>
    auto call(F f) {
        s_->pos = pos_;
        if constexpr (std::is_void_v<decltype(f(s_))>) {
            f(s_);
            take_window();
        } else {
            auto result = f(s_);
            take_window();
            return result;
        }
    }

    std::size_t read(void* buffer, std::size_t size, std::size_t count) {
        if (holds(size, count)) {
            std::memcpy(buffer, pos_, size * count);
            pos_ += size * count;
            return count;
        }
        return call([&](Stream* s) { return s->ops->read(buffer, size, count, s); });
    }
    int getc() {
        if (pos_ < end_) return *pos_++;
        return call([](Stream* s) { return s->ops->getc(s); });
    }
    // Callers test only for zero or nonzero. A stream with bytes in its window is never at its
    // end.
    int eof() {
        if (pos_ < end_) return 0;
        return call([](Stream* s) { return s->ops->eof(s); });
    }
    std::size_t write(const void* buffer, std::size_t size, std::size_t count) {
        if (holds(size, count)) {
            std::memcpy(pos_, buffer, size * count);
            pos_ += size * count;
            return count;
        }
        return call([&](Stream* s) { return s->ops->write(buffer, size, count, s); });
    }
    int putc(int value) {
        if (pos_ < end_) {
            *pos_++ = static_cast<unsigned char>(value);
            return value;
        }
        return call([&](Stream* s) { return s->ops->putc(value, s); });
    }

    // Bytes left in the window.
    std::size_t room() const { return static_cast<std::size_t>(end_ - pos_); }

private:
    friend class WindowRun;
    void take_window() {
        pos_ = s_->pos;
        end_ = s_->end;
    }
    // Whether `count` elements of `size` bytes lie wholly in the window. The first test settles
    // the single-element calls of the sample codecs at compile time.
    bool holds(std::size_t size, std::size_t count) const {
        const auto room = static_cast<std::size_t>(end_ - pos_);
        return count == 1 ? size != 0 && size <= room : size == 1 && count <= room;
    }

    Stream* const s_;
    unsigned char* pos_;
    unsigned char* end_;
};

// A stretch of a cursor's window that a loop has measured beforehand: every read and write
// through it lies inside the window, so none is tested, and the compiler sees a plain loop over
// memory. It gives the position back to the cursor when it ends.
class WindowRun {
public:
    explicit WindowRun(StreamCursor& c) : c_(c), pos_(c.pos_) {}
    ~WindowRun() {
        assert(pos_ <= c_.end_);
        c_.pos_ = pos_;
    }
    WindowRun(const WindowRun&) = delete;
    WindowRun& operator=(const WindowRun&) = delete;

    std::size_t read(void* buffer, std::size_t size, std::size_t count) {
        std::memcpy(buffer, pos_, size * count);
        pos_ += size * count;
        return count;
    }
    int getc() { return *pos_++; }
    int eof() { return 0; }
    std::size_t write(const void* buffer, std::size_t size, std::size_t count) {
        std::memcpy(pos_, buffer, size * count);
        pos_ += size * count;
        return count;
    }
    int putc(int value) {
        *pos_++ = static_cast<unsigned char>(value);
        return value;
    }

private:
    StreamCursor& c_;
    unsigned char* pos_;
};

// Calls step(in, out) once per sample, until it returns false or `limit` samples are done, and
// returns the number done. A step reads In bytes and writes Out bytes when it does not stop;
// wherever both windows hold the next samples whole, those run through WindowRuns, where no
// step can stop (In or Out 0: the size is not fixed, and every step goes through the cursors).
template <std::size_t In, std::size_t Out, class Step>
uint64_t stream_run_samples(StreamCursor& in, StreamCursor& out, uint64_t limit, Step step) {
    uint64_t done = 0;
    while (done < limit) {
        if constexpr (In != 0 && Out != 0) {
            uint64_t run = limit - done;
            if (run > in.room() / In) run = in.room() / In;
            if (run > out.room() / Out) run = out.room() / Out;
            if (run > 0) {
                WindowRun rin(in), rout(out);
                for (uint64_t i = 0; i < run; ++i) step(&rin, &rout);
                done += run;
                continue;
            }
        }
        if (!step(&in, &out)) break;
        ++done;
    }
    return done;
}

// Calls body(handle) once, for a stretch of Bytes bytes read or written at most: through a
// WindowRun when the cursor's window holds them all, else through the cursor (Bytes 0: a size
// that is not fixed, always the cursor).
template <std::size_t Bytes, class Body>
void stream_with_room(StreamCursor& c, Body body) {
    if constexpr (Bytes != 0) {
        if (c.room() >= Bytes) {
            WindowRun run(c);
            body(&run);
            return;
        }
    }
    body(&c);
}

// The operations, on a stream directly (each call a cursor of its own) or through a cursor.
inline std::size_t stream_read(void* buffer, std::size_t size, std::size_t count, Stream* s) {
    return StreamCursor(s).read(buffer, size, count);
}
inline std::size_t stream_read(void* buffer, std::size_t size, std::size_t count, StreamCursor* c) {
    return c->read(buffer, size, count);
}
inline int stream_getc(Stream* s) { return StreamCursor(s).getc(); }
inline int stream_getc(StreamCursor* c) { return c->getc(); }
inline int stream_eof(Stream* s) { return StreamCursor(s).eof(); }
inline int stream_eof(StreamCursor* c) { return c->eof(); }
inline std::size_t stream_write(const void* buffer, std::size_t size, std::size_t count,
                                Stream* s) {
    return StreamCursor(s).write(buffer, size, count);
}
inline std::size_t stream_write(const void* buffer, std::size_t size, std::size_t count,
                                StreamCursor* c) {
    return c->write(buffer, size, count);
}
inline int stream_putc(int value, Stream* s) { return StreamCursor(s).putc(value); }
inline int stream_putc(int value, StreamCursor* c) { return c->putc(value); }
inline std::size_t stream_read(void* buffer, std::size_t size, std::size_t count, WindowRun* r) {
    return r->read(buffer, size, count);
}
inline int stream_getc(WindowRun* r) { return r->getc(); }
inline int stream_eof(WindowRun* r) { return r->eof(); }
inline std::size_t stream_write(const void* buffer, std::size_t size, std::size_t count,
                                WindowRun* r) {
    return r->write(buffer, size, count);
}
inline int stream_putc(int value, WindowRun* r) { return r->putc(value); }

// f(stream), for code that takes a Stream, from either kind of handle.
template <class F>
auto stream_call(Stream* s, F f) {
    return f(s);
}
template <class F>
auto stream_call(StreamCursor* c, F f) {
    return c->call(f);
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
