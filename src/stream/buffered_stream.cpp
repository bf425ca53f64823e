// The buffered stream: a large buffer per stream over raw byte I/O, which is either a platform
// file opened by path or the caller's own read and write functions (pipes, sockets, files the
// caller opened). The end-of-input and failure state is kept in the stream itself.
#include <cstdio>
#include <new>

#include "stream/stream_kinds.h"

namespace mv {

namespace {

// Big enough that the raw I/O is touched once per many thousand samples.
constexpr std::size_t BUFFER_BYTES = 64 * 1024;

struct BufferedStream : Stream {
    StreamCallbacks io;
    std::FILE* file;  // the platform file behind io, closed with the stream; null for callbacks
    // Set when a read found no more data, as the platform's own end-of-file indicator is: the
    // test becomes true only after a read has tried to go past the last byte.
    bool at_end;
    bool output;
    unsigned char buffer[BUFFER_BYTES];
};

BufferedStream* as_buffered(Stream* s) { return static_cast<BufferedStream*>(s); }

// Raw I/O on a platform file, in the callbacks' terms.
int64_t file_raw_read(void* user, void* buffer, int64_t bytes) {
    auto* file = static_cast<std::FILE*>(user);
    const std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(bytes), file);
    return got == 0 && std::ferror(file) ? -1 : static_cast<int64_t>(got);
}
int64_t file_raw_write(void* user, const void* buffer, int64_t bytes) {
    return static_cast<int64_t>(
        std::fwrite(buffer, 1, static_cast<std::size_t>(bytes), static_cast<std::FILE*>(user)));
}

// The bytes a raw write took of `bytes`; anything but all of them marks the stream failed.
std::size_t raw_write(BufferedStream* f, const unsigned char* bytes, std::size_t count) {
    const int64_t put = f->io.write(f->io.user, bytes, static_cast<int64_t>(count));
    if (put == static_cast<int64_t>(count)) return count;
    f->write_failed = true;
    return put > 0 && static_cast<uint64_t>(put) < count ? static_cast<std::size_t>(put) : 0;
}

// ---- input --------------------------------------------------------------------------------

// Fills the empty window with the next bytes; false when there are none. A read error ends the
// input too, but is no end of input.
bool refill(BufferedStream* f) {
    if (f->at_end) return false;
    int64_t got = f->io.read(f->io.user, f->buffer, static_cast<int64_t>(BUFFER_BYTES));
    if (got > static_cast<int64_t>(BUFFER_BYTES)) got = -1;
    if (got == 0) f->at_end = true;
    f->begin = f->pos = f->buffer;
    f->end = f->buffer + (got > 0 ? got : 0);
    return got > 0;
}

std::size_t buffered_read(void* buffer, std::size_t size, std::size_t count, Stream* s) {
    BufferedStream* f = as_buffered(s);
    auto* out = static_cast<unsigned char*>(buffer);
    if (size == 0) return 0;
    for (std::size_t i = 0; i < count; ++i) {
        // A partly delivered element is not counted, but its bytes stay consumed.
        for (std::size_t need = size; need;) {
            if (f->pos == f->end && !refill(f)) return i;
            std::size_t take = static_cast<std::size_t>(f->end - f->pos);
            if (take > need) take = need;
            std::memcpy(out, f->pos, take);
            f->pos += take;
            out += take;
            need -= take;
        }
    }
    return count;
}

int buffered_getc(Stream* s) {
    BufferedStream* f = as_buffered(s);
    if (!refill(f)) return -1;
    return *f->pos++;
}

int buffered_eof(Stream* s) { return as_buffered(s)->at_end ? 1 : 0; }

// ---- output -------------------------------------------------------------------------------

// Hands the buffered bytes on; false (and the stream marked failed) when not all were taken.
// The buffer is emptied either way.
bool flush(BufferedStream* f) {
    const auto pending = static_cast<std::size_t>(f->pos - f->begin);
    f->pos = f->begin;
    return pending == 0 || raw_write(f, f->begin, pending) == pending;
}

std::size_t buffered_write(const void* buffer, std::size_t size, std::size_t count, Stream* s) {
    BufferedStream* f = as_buffered(s);
    const auto* in = static_cast<const unsigned char*>(buffer);
    if (size == 0) return 0;
    // At least a buffer's worth of bytes goes on directly, after what the buffer holds: copying
    // it through the buffer would only move the same bytes twice.
    if (size == 1 && count >= BUFFER_BYTES) {
        if (!flush(f)) return 0;
        return raw_write(f, in, count);
    }
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t left = size; left;) {
            if (f->pos == f->end && !flush(f)) return i;
            std::size_t put = static_cast<std::size_t>(f->end - f->pos);
            if (put > left) put = left;
            std::memcpy(f->pos, in, put);
            f->pos += put;
            in += put;
            left -= put;
        }
    }
    return count;
}

int buffered_putc(int value, Stream* s) {
    BufferedStream* f = as_buffered(s);
    if (!flush(f)) return -1;
    *f->pos++ = static_cast<unsigned char>(value);
    return value;
}

int no_hand_back(void*, Stream*) { return 0; }

// An output's last bytes are handed on only here. Nonzero when they were not all taken, or the
// platform file did not close cleanly.
int buffered_close(Stream* s) {
    BufferedStream* f = as_buffered(s);
    const bool flushed = !f->output || flush(f);
    const bool closed = !f->file || std::fclose(f->file) == 0;
    delete f;
    return flushed && closed ? 0 : 1;
}

std::size_t no_read(void*, std::size_t, std::size_t, Stream*) { return 0; }
int no_getc(Stream*) { return -1; }
int no_eof(Stream*) { return 1; }
std::size_t no_write(const void*, std::size_t, std::size_t, Stream* s) {
    s->write_failed = true;
    return 0;
}
int no_putc(int, Stream* s) {
    s->write_failed = true;
    return -1;
}

const StreamOps INPUT_OPS = {buffered_read, buffered_getc, buffered_eof,  no_write,
                             no_putc,       no_hand_back,  buffered_close};
const StreamOps OUTPUT_OPS = {no_read,       no_getc,      no_eof,        buffered_write,
                              buffered_putc, no_hand_back, buffered_close};

Stream* buffered_open(const StreamCallbacks& io, std::FILE* file, bool output) {
    auto* f = new (std::nothrow) BufferedStream;
    if (!f) return nullptr;
    f->io = io;
    f->file = file;
    f->ops = output ? &OUTPUT_OPS : &INPUT_OPS;
    f->begin = f->pos = f->buffer;
    f->end = output ? f->buffer + BUFFER_BYTES : f->buffer;
    f->write_failed = false;
    f->at_end = false;
    f->output = output;
    return f;
}

}  // namespace

Stream* file_stream_open(const char* path, bool output) {
    std::FILE* file = std::fopen(path, output ? "wb" : "rb");
    if (!file) return nullptr;
    // The stream does its own buffering; a second buffer below it would only copy again.
    std::setvbuf(file, nullptr, _IONBF, 0);
    Stream* s = buffered_open({file_raw_read, file_raw_write, file}, file, output);
    if (!s) std::fclose(file);
    return s;
}

Stream* callback_stream_open(const StreamCallbacks* io, bool output) {
    if (output ? !io->write : !io->read) return nullptr;
    return buffered_open(*io, nullptr, output);
}

}  // namespace mv
