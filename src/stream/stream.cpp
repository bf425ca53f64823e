// Stream dispatch: file and memory implementations of the six StreamOps slots, the location
// switch, opening and closing by location, per-stream write-failure state and the hand-back.
#include "stream/stream.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "interface/settings.h"
#include "platform/global_memory.h"
#include "stream/memory_stream.h"

namespace mv {

struct Stream {
    std::FILE* file;       // LOCATION_FILE
    MemoryStream* memory;  // LOCATION_MEMORY
    bool write_failed;
};

// ---- file operations ----------------------------------------------------------------------

// A stream belongs to one conversion on one thread, so the byte operations need not take the
// stdio lock on every call.
#if defined(_WIN32)
#define MV_GETC _getc_nolock
#define MV_PUTC _putc_nolock
#elif defined(__unix__) || defined(__APPLE__)
#define MV_GETC getc_unlocked
#define MV_PUTC putc_unlocked
#else
#define MV_GETC std::fgetc
#define MV_PUTC std::fputc
#endif

static std::size_t file_read(void* buffer, std::size_t size, std::size_t count, Stream* s) {
    return std::fread(buffer, size, count, s->file);
}
static int file_getc(Stream* s) { return MV_GETC(s->file); }
static int file_eof(Stream* s) { return std::feof(s->file); }
static std::size_t file_write(const void* buffer, std::size_t size, std::size_t count, Stream* s) {
    const std::size_t written = std::fwrite(buffer, size, count, s->file);
    if (written != count) s->write_failed = true;
    return written;
}
static int file_putc(int value, Stream* s) {
    const int result = MV_PUTC(value, s->file);
    if (result == EOF) {
        s->write_failed = true;
        return -1;
    }
    return result;
}
static int file_puts(const char* text, Stream* s) {
    if (std::fputs(text, s->file) < 0) {
        s->write_failed = true;
        return -1;
    }
    return static_cast<int>(std::strlen(text));
}

// ---- memory operations --------------------------------------------------------------------

static std::size_t mem_read(void* buffer, std::size_t size, std::size_t count, Stream* s) {
    return memory_stream_read(buffer, size, count, s->memory);
}
static int mem_getc(Stream* s) { return memory_stream_getc(s->memory); }
static int mem_eof(Stream* s) { return memory_stream_eof(s->memory); }
static std::size_t mem_write(const void* buffer, std::size_t size, std::size_t count, Stream* s) {
    const std::size_t written = memory_stream_write(buffer, size, count, s->memory);
    if (written != count) s->write_failed = true;
    return written;
}
static int mem_putc(int value, Stream* s) {
    const int result = memory_stream_putc(value, s->memory);
    if (result == -1) s->write_failed = true;
    return result;
}
static int mem_puts(const char* text, Stream* s) {
    const int result = memory_stream_puts(text, s->memory);
    if (result == -1) s->write_failed = true;
    return result;
}

StreamOps stream_ops = {file_read, file_getc, file_eof, file_write, file_putc, file_puts};

void set_input_location(int32_t location) {
    if (location == LOCATION_FILE) {
        stream_ops.read = file_read;
        stream_ops.getc = file_getc;
        stream_ops.eof = file_eof;
    } else if (location == LOCATION_MEMORY) {
        stream_ops.read = mem_read;
        stream_ops.getc = mem_getc;
        stream_ops.eof = mem_eof;
    } else {
        return;
    }
    settings.input_location = location;
}

void set_output_location(int32_t location) {
    if (location == LOCATION_FILE) {
        stream_ops.write = file_write;
        stream_ops.putc = file_putc;
        stream_ops.puts = file_puts;
    } else if (location == LOCATION_MEMORY) {
        stream_ops.write = mem_write;
        stream_ops.putc = mem_putc;
        stream_ops.puts = mem_puts;
    } else {
        return;
    }
    settings.output_location = location;
}

void stream_ungetc(int byte, Stream* s) {
    if (byte < 0) return;
    if (s->file)
        std::ungetc(byte, s->file);
    else
        memory_stream_unget(s->memory);
}

// ---- opening and closing ------------------------------------------------------------------

static Stream* open_stream(int32_t location, const void* argument, const char* mode, bool output) {
    if (!argument) return nullptr;
    auto* s = new (std::nothrow) Stream{nullptr, nullptr, false};
    if (!s) return nullptr;
    if (location == LOCATION_MEMORY) {
        // An output always starts empty, even when the caller's descriptor still holds an
        // earlier buffer: the hand-back must carry exactly the bytes written.
        static const MemoryBuffer empty{nullptr, 0, nullptr};
        s->memory =
            memory_stream_create(output ? &empty : static_cast<const MemoryBuffer*>(argument));
    } else
        s->file = std::fopen(static_cast<const char*>(argument), mode);
    if (!s->file && !s->memory) {
        delete s;
        return nullptr;
    }
    return s;
}

static int close_stream(Stream* s) {
    int failed = 0;
    if (s->file)
        failed = std::fclose(s->file) != 0;
    else
        memory_stream_destroy(s->memory);
    delete s;
    return failed;
}

Stream* open_input_stream(const void* argument, const char* mode) {
    return open_stream(settings.input_location, argument, mode, false);
}
Stream* open_output_stream(void* argument, const char* mode) {
    return open_stream(settings.output_location, argument, mode, true);
}
int close_input_stream(Stream* s) { return close_stream(s); }
int close_output_stream(Stream* s) { return close_stream(s); }

bool stream_write_failed(const Stream* s) { return s->write_failed; }

int hand_back_output(void* output_argument, Stream* s) {
    if (settings.output_location != LOCATION_MEMORY || !s->memory) return 0;
    unsigned char* copy = memory_stream_gather(s->memory);
    if (!copy) return -1;
    auto* buffer = static_cast<MemoryBuffer*>(output_argument);
    buffer->data = copy;
    buffer->size = s->memory->length;
    return 1;
}

}  // namespace mv
