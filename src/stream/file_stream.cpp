// The buffered file stream: a large buffer per stream over an unbuffered platform file, with
// the end-of-file and failure state kept in the stream itself.
#include <cstdio>
#include <new>

#include "stream/stream_kinds.h"

namespace mv {

namespace {

// Big enough that the platform file is touched once per many thousand samples.
constexpr std::size_t FILE_BUFFER_BYTES = 64 * 1024;

struct FileStream : Stream {
    std::FILE* file;
    // Set when a read found no more data, as the platform's own end-of-file indicator is: the
    // test becomes true only after a read has tried to go past the last byte.
    bool at_end;
    unsigned char buffer[FILE_BUFFER_BYTES];
};

FileStream* as_file(Stream* s) { return static_cast<FileStream*>(s); }

// ---- input --------------------------------------------------------------------------------

// Fills the empty window with the next bytes of the file; false when there are none.
bool refill(FileStream* f) {
    if (f->at_end) return false;
    const std::size_t got = std::fread(f->buffer, 1, FILE_BUFFER_BYTES, f->file);
    f->begin = f->pos = f->buffer;
    f->end = f->buffer + got;
    // A read error ends the input too, but is no end of file.
    if (got == 0 && std::feof(f->file)) f->at_end = true;
    return got != 0;
}

std::size_t file_read(void* buffer, std::size_t size, std::size_t count, Stream* s) {
    FileStream* f = as_file(s);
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

int file_getc(Stream* s) {
    FileStream* f = as_file(s);
    if (!refill(f)) return -1;
    return *f->pos++;
}

int file_eof(Stream* s) { return as_file(s)->at_end ? 1 : 0; }

int file_close_input(Stream* s) {
    FileStream* f = as_file(s);
    const int failed = std::fclose(f->file) != 0;
    delete f;
    return failed;
}

// ---- output -------------------------------------------------------------------------------

// Hands the buffered bytes to the file; false (and the stream marked failed) when it did not
// take them all. The buffer is emptied either way.
bool flush(FileStream* f) {
    const auto pending = static_cast<std::size_t>(f->pos - f->begin);
    f->pos = f->begin;
    if (pending && std::fwrite(f->begin, 1, pending, f->file) != pending) {
        f->write_failed = true;
        return false;
    }
    return true;
}

std::size_t file_write(const void* buffer, std::size_t size, std::size_t count, Stream* s) {
    FileStream* f = as_file(s);
    const auto* in = static_cast<const unsigned char*>(buffer);
    if (size == 0) return 0;
    // At least a buffer's worth of bytes goes to the file directly, after what the buffer
    // holds: copying it through the buffer would only move the same bytes twice.
    if (size == 1 && count >= FILE_BUFFER_BYTES) {
        if (!flush(f)) return 0;
        const std::size_t put = std::fwrite(in, 1, count, f->file);
        if (put != count) f->write_failed = true;
        return put;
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

int file_putc(int value, Stream* s) {
    FileStream* f = as_file(s);
    if (!flush(f)) return -1;
    *f->pos++ = static_cast<unsigned char>(value);
    return value;
}

int file_hand_back(void*, Stream*) { return 0; }

// The file's last bytes reach it only here.
int file_close_output(Stream* s) {
    FileStream* f = as_file(s);
    const bool flushed = flush(f);
    const bool closed = std::fclose(f->file) == 0;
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

const StreamOps FILE_INPUT_OPS = {file_read, file_getc,      file_eof,        no_write,
                                  no_putc,   file_hand_back, file_close_input};
const StreamOps FILE_OUTPUT_OPS = {no_read,   no_getc,        no_eof,           file_write,
                                   file_putc, file_hand_back, file_close_output};

}  // namespace

Stream* file_stream_open(const char* path, bool output) {
    auto* f = new (std::nothrow) FileStream;
    if (!f) return nullptr;
    f->file = std::fopen(path, output ? "wb" : "rb");
    if (!f->file) {
        delete f;
        return nullptr;
    }
    // The stream does its own buffering; a second buffer below it would only copy again.
    std::setvbuf(f->file, nullptr, _IONBF, 0);
    f->ops = output ? &FILE_OUTPUT_OPS : &FILE_INPUT_OPS;
    f->begin = f->pos = f->buffer;
    f->end = output ? f->buffer + FILE_BUFFER_BYTES : f->buffer;
    f->write_failed = false;
    f->at_end = false;
    return f;
}

}  // namespace mv
