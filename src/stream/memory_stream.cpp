// The memory stream's operations: what its window cannot serve, the block chain of an output,
// and the hand-back.
#include "stream/memory_stream.h"

#include <cstring>
#include <new>

#include "platform/global_memory.h"

namespace mv {

namespace {

MemoryStream* as_memory(Stream* s) { return static_cast<MemoryStream*>(s); }

// A block of `bytes` bytes: an output's blocks from block memory, an input's copy from global
// memory. Null when either part cannot be had.
MemoryBlock* block_create(uint32_t bytes, bool output) {
    auto* block = new (std::nothrow) MemoryBlock{nullptr, nullptr, 0};
    if (!block) return nullptr;
    block->data = static_cast<unsigned char*>(output ? block_alloc(bytes) : global_alloc(bytes));
    if (!block->data) {
        delete block;
        return nullptr;
    }
    return block;
}

// The output window over the current block from `pos` on: its free room, never past the 32-bit
// length a MemoryBuffer hands back.
void open_output_window(MemoryStream* m, unsigned char* pos) {
    const uint32_t used = static_cast<uint32_t>(pos - m->current->data);
    uint32_t room = MEMORY_BLOCK_SIZE - used;
    if (room > UINT32_MAX - m->before - used) room = UINT32_MAX - m->before - used;
    m->begin = m->current->data;
    m->pos = pos;
    m->end = pos + room;
}

// Moves an output on to a new block once the current one is full; false (the stream marked
// failed, the window left full so that the next write tries again) when the 32-bit length is
// reached or no block can be had.
bool next_block(MemoryStream* m) {
    if (memory_stream_length(m) == UINT32_MAX) {
        m->write_failed = true;
        return false;
    }
    MemoryBlock* block = block_create(MEMORY_BLOCK_SIZE, true);
    if (!block) {
        m->write_failed = true;
        return false;
    }
    m->current->used = static_cast<uint32_t>(m->pos - m->current->data);
    m->before += m->current->used;
    m->current->next = block;
    m->current = block;
    open_output_window(m, block->data);
    return true;
}

// ---- input: one block, the window over its unread bytes ------------------------------------

std::size_t mem_read(void* buffer, std::size_t size, std::size_t count, Stream* s) {
    if (size == 0) return count;  // elements of no bytes always fit
    auto* out = static_cast<unsigned char*>(buffer);
    const auto left = static_cast<std::size_t>(s->end - s->pos);
    std::size_t whole = left / size;
    if (whole > count) whole = count;
    // A partial last element is delivered, but not counted.
    const std::size_t bytes = whole < count ? left : whole * size;
    if (bytes) std::memcpy(out, s->pos, bytes);
    s->pos += bytes;
    return whole;
}

int mem_getc(Stream* s) { return s->pos < s->end ? *s->pos++ : -1; }

int mem_eof(Stream* s) { return s->pos == s->end ? 1 : 0; }

// ---- output: the chain of blocks ------------------------------------------------------------

std::size_t mem_write(const void* buffer, std::size_t size, std::size_t count, Stream* s) {
    MemoryStream* m = as_memory(s);
    if (size == 0) return count;  // elements of no bytes always fit
    const auto* in = static_cast<const unsigned char*>(buffer);
    for (std::size_t i = 0; i < count;) {
        if (size > UINT32_MAX - memory_stream_length(m)) {
            m->write_failed = true;
            return i;
        }
        // As many whole elements as the window holds, in one copy.
        std::size_t whole = static_cast<std::size_t>(m->end - m->pos) / size;
        if (whole > count - i) whole = count - i;
        if (whole) {
            std::memcpy(m->pos, in, whole * size);
            m->pos += whole * size;
            in += whole * size;
            i += whole;
            continue;
        }
        // One element across the end of the block: what fits stays, even when the next block
        // cannot be had. (The buffered file stream has the same inner loop over its buffer; the
        // two differ in what "the next room" is, a new block here, a flush there.)
        for (std::size_t left = size; left;) {
            if (m->pos == m->end && !next_block(m)) return i;
            std::size_t n = static_cast<std::size_t>(m->end - m->pos);
            if (n > left) n = left;
            std::memcpy(m->pos, in, n);
            m->pos += n;
            in += n;
            left -= n;
        }
        ++i;
    }
    return count;
}

int mem_putc(int value, Stream* s) {
    MemoryStream* m = as_memory(s);
    if (m->pos == m->end && !next_block(m)) return -1;
    *m->pos++ = static_cast<unsigned char>(value);
    return value;
}

std::size_t no_write(const void*, std::size_t, std::size_t, Stream* s) {
    s->write_failed = true;
    return 0;
}
int no_putc(int, Stream* s) {
    s->write_failed = true;
    return -1;
}
std::size_t no_read(void*, std::size_t, std::size_t, Stream*) { return 0; }
int no_getc(Stream*) { return -1; }
int no_eof(Stream*) { return 1; }

// Copies everything written into one new global-memory buffer of exactly the output's length
// (at least one byte is allocated) and stores it in the caller's descriptor.
int mem_hand_back(void* output_argument, Stream* s) {
    MemoryStream* m = as_memory(s);
    m->current->used = static_cast<uint32_t>(m->pos - m->current->data);
    const uint32_t length = memory_stream_length(m);
    auto* copy = static_cast<unsigned char*>(global_alloc(length));
    if (!copy) return -1;
    unsigned char* at = copy;
    for (const MemoryBlock* block = m->head; block; block = block->next) {
        if (block->used) std::memcpy(at, block->data, block->used);
        at += block->used;
    }
    auto* buffer = static_cast<MemoryBuffer*>(output_argument);
    buffer->data = copy;
    buffer->size = length;
    return 1;
}

int no_hand_back(void*, Stream*) { return 0; }

int mem_close(Stream* s) {
    MemoryStream* m = as_memory(s);
    for (MemoryBlock* block = m->head; block;) {
        MemoryBlock* next = block->next;
        if (m->output)
            block_free(block->data, MEMORY_BLOCK_SIZE);
        else
            global_free(block->data);
        delete block;
        block = next;
    }
    delete m;
    return 0;
}

const StreamOps INPUT_OPS = {mem_read, mem_getc,     mem_eof,  no_write,
                             no_putc,  no_hand_back, mem_close};
const StreamOps OUTPUT_OPS = {no_read,  no_getc,       no_eof,   mem_write,
                              mem_putc, mem_hand_back, mem_close};

}  // namespace

Stream* memory_stream_open(const MemoryBuffer* buffer, bool output) {
    auto* m = new (std::nothrow) MemoryStream;
    if (!m) return nullptr;
    const uint32_t size = output || !buffer->data ? 0 : buffer->size;
    m->head = m->current = block_create(output ? MEMORY_BLOCK_SIZE : size, output);
    if (!m->head) {
        delete m;
        return nullptr;
    }
    m->ops = output ? &OUTPUT_OPS : &INPUT_OPS;
    m->write_failed = false;
    m->before = 0;
    m->output = output;
    if (output) {
        open_output_window(m, m->head->data);
    } else {
        if (size) std::memcpy(m->head->data, buffer->data, size);
        m->begin = m->pos = m->head->data;
        m->end = m->head->data + size;
    }
    return m;
}

}  // namespace mv
