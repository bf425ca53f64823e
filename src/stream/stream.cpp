// Opening and closing streams by location, and the Stream handle over a memory stream: its
// window is the current block, and the memory stream's counts catch up with the window before
// every operation that goes past it.
#include "stream/stream.h"

#include <new>

#include "stream/memory_stream.h"
#include "stream/stream_kinds.h"

namespace mv {

namespace {

struct MemoryHandle : Stream {
    MemoryStream* memory;
    unsigned char* mark;  // where the window stood when the counts were last brought up to date
    bool output;
};

MemoryHandle* as_memory(Stream* s) { return static_cast<MemoryHandle*>(s); }

// Adds the bytes moved through the window since the last catch-up to the block and stream
// counts. A look-ahead byte given back right after a catch-up moves them back by one, which
// the wrapping unsigned sum carries.
void catch_up(MemoryHandle* h) {
    const auto moved = static_cast<uint32_t>(h->pos - h->mark);
    MemoryStream* m = h->memory;
    m->current->used += moved;
    m->position += moved;
    if (h->output) m->length += moved;
    h->mark = h->pos;
}

// The window over what the current block holds: its unread bytes for an input, its free room
// for an output (never past the 32-bit length an output is handed back with).
void open_window(MemoryHandle* h) {
    MemoryStream* m = h->memory;
    MemoryBlock* b = m->current;
    uint32_t room = b->capacity - b->used;
    const uint32_t limit = h->output ? UINT32_MAX - m->length : m->length - m->position;
    if (room > limit) room = limit;
    h->begin = b->data;
    h->pos = h->mark = b->data + b->used;
    h->end = h->pos + room;
}

std::size_t mem_read(void* buffer, std::size_t size, std::size_t count, Stream* s) {
    MemoryHandle* h = as_memory(s);
    catch_up(h);
    const std::size_t got = memory_stream_read(buffer, size, count, h->memory);
    open_window(h);
    return got;
}

int mem_getc(Stream* s) {
    MemoryHandle* h = as_memory(s);
    catch_up(h);
    const int byte = memory_stream_getc(h->memory);
    open_window(h);
    return byte;
}

int mem_eof(Stream* s) {
    MemoryHandle* h = as_memory(s);
    catch_up(h);
    return memory_stream_eof(h->memory);
}

std::size_t mem_write(const void* buffer, std::size_t size, std::size_t count, Stream* s) {
    MemoryHandle* h = as_memory(s);
    catch_up(h);
    const std::size_t written = memory_stream_write(buffer, size, count, h->memory);
    if (written != count) h->write_failed = true;
    open_window(h);
    return written;
}

int mem_putc(int value, Stream* s) {
    MemoryHandle* h = as_memory(s);
    catch_up(h);
    const int result = memory_stream_putc(value, h->memory);
    if (result == -1) h->write_failed = true;
    open_window(h);
    return result;
}

int mem_hand_back(void* output_argument, Stream* s) {
    MemoryHandle* h = as_memory(s);
    catch_up(h);
    unsigned char* copy = memory_stream_gather(h->memory);
    if (!copy) return -1;
    auto* buffer = static_cast<MemoryBuffer*>(output_argument);
    buffer->data = copy;
    buffer->size = h->memory->length;
    return 1;
}

int mem_close(Stream* s) {
    MemoryHandle* h = as_memory(s);
    memory_stream_destroy(h->memory);
    delete h;
    return 0;
}

const StreamOps MEMORY_OPS = {mem_read, mem_getc,      mem_eof,  mem_write,
                              mem_putc, mem_hand_back, mem_close};

}  // namespace

Stream* memory_handle_open(const MemoryBuffer* buffer, bool output) {
    // An output always starts empty, even when the caller's descriptor still holds an earlier
    // buffer: the hand-back must carry exactly the bytes written.
    static const MemoryBuffer empty{nullptr, 0, nullptr};
    auto* h = new (std::nothrow) MemoryHandle;
    if (!h) return nullptr;
    h->memory = memory_stream_create(output ? &empty : buffer);
    if (!h->memory) {
        delete h;
        return nullptr;
    }
    h->ops = &MEMORY_OPS;
    h->write_failed = false;
    h->output = output;
    open_window(h);
    return h;
}

static Stream* open_stream(int32_t location, const void* argument, bool output) {
    if (!argument) return nullptr;
    if (location == LOCATION_FILE)
        return file_stream_open(static_cast<const char*>(argument), output);
    if (location == LOCATION_MEMORY)
        return memory_handle_open(static_cast<const MemoryBuffer*>(argument), output);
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
