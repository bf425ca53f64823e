// Memory streams over caller memory and over a chain of fixed-size output blocks.
#include "stream/memory_stream.h"

#include <cstring>
#include <new>

#include "platform/global_memory.h"

namespace mv {

static MemoryBlock* block_create(uint32_t capacity) {
    auto* block = new (std::nothrow) MemoryBlock{nullptr, capacity, 0, nullptr};
    if (!block) return nullptr;
    block->data = static_cast<unsigned char*>(global_alloc(capacity));
    if (!block->data) {
        delete block;
        return nullptr;
    }
    return block;
}

MemoryStream* memory_stream_create(const MemoryBuffer* buffer) {
    auto* stream = new (std::nothrow) MemoryStream{0, 0, nullptr, nullptr};
    if (!stream) return nullptr;
    const bool input = buffer->data != nullptr;
    MemoryBlock* head = block_create(input ? buffer->size : MEMORY_BLOCK_SIZE);
    if (!head) {
        delete stream;
        return nullptr;
    }
    if (input) {
        if (buffer->size) std::memcpy(head->data, buffer->data, buffer->size);
        stream->length = buffer->size;
    }
    stream->head = stream->current = head;
    return stream;
}

int memory_stream_destroy(MemoryStream* stream) {
    for (MemoryBlock* block = stream->head; block;) {
        MemoryBlock* next = block->next;
        global_free(block->data);
        delete block;
        block = next;
    }
    delete stream;
    return 0;
}

std::size_t memory_stream_read(void* buffer, std::size_t size, std::size_t count,
                               MemoryStream* stream) {
    auto* out = static_cast<unsigned char*>(buffer);
    for (std::size_t i = 0; i < count; ++i, out += size) {
        MemoryBlock* block = stream->current;
        uint32_t room = block->capacity - block->used;
        const uint32_t left = stream->length - stream->position;
        if (room > left) room = left;
        if (size <= room) {
            std::memcpy(out, block->data + block->used, size);
            block->used += static_cast<uint32_t>(size);
            stream->position += static_cast<uint32_t>(size);
            continue;
        }
        // The element runs past this block: take what is here, then go on in the next one.
        if (room) std::memcpy(out, block->data + block->used, room);
        block->used += room;
        stream->position += room;
        if (!block->next || stream->position >= stream->length) return i;
        MemoryBlock* next = block->next;
        stream->current = next;
        next->used = 0;
        const std::size_t rest = size - room;
        if (rest > next->capacity || rest > stream->length - stream->position) return i;
        std::memcpy(out + room, next->data, rest);
        next->used = static_cast<uint32_t>(rest);
        stream->position += static_cast<uint32_t>(rest);
    }
    return count;
}

int memory_stream_getc(MemoryStream* stream) {
    // The common case of one byte inside the current block, without the general path.
    MemoryBlock* block = stream->current;
    if (block->used < block->capacity && stream->position < stream->length) {
        ++stream->position;
        return block->data[block->used++];
    }
    unsigned char byte;
    return memory_stream_read(&byte, 1, 1, stream) == 1 ? byte : -1;
}

int memory_stream_eof(const MemoryStream* stream) {
    return stream->position == stream->length ? 1 : 0;
}

bool memory_block_append(MemoryBlock* block) {
    if (block->next) return true;
    block->next = block_create(MEMORY_BLOCK_SIZE);
    return block->next != nullptr;
}

std::size_t memory_stream_write(const void* buffer, std::size_t size, std::size_t count,
                                MemoryStream* stream) {
    auto* in = static_cast<const unsigned char*>(buffer);
    for (std::size_t i = 0; i < count; ++i, in += size) {
        // The length is handed back as a 32-bit size: an output cannot grow past it.
        if (size > UINT32_MAX - stream->length) return i;
        MemoryBlock* block = stream->current;
        const uint32_t room = block->capacity - block->used;
        if (size <= room) {
            std::memcpy(block->data + block->used, in, size);
            block->used += static_cast<uint32_t>(size);
            stream->length += static_cast<uint32_t>(size);
            stream->position += static_cast<uint32_t>(size);
            continue;
        }
        if (room) std::memcpy(block->data + block->used, in, room);
        block->used += room;
        stream->length += room;
        stream->position += room;
        if (!memory_block_append(block)) return i;
        MemoryBlock* next = block->next;
        stream->current = next;
        next->used = 0;
        const std::size_t rest = size - room;
        if (rest > next->capacity) return i;
        std::memcpy(next->data, in + room, rest);
        next->used = static_cast<uint32_t>(rest);
        stream->length += static_cast<uint32_t>(rest);
        stream->position += static_cast<uint32_t>(rest);
    }
    return count;
}

int memory_stream_putc(int value, MemoryStream* stream) {
    MemoryBlock* block = stream->current;
    if (block->used < block->capacity && stream->length < UINT32_MAX) {
        block->data[block->used++] = static_cast<unsigned char>(value);
        ++stream->length;
        ++stream->position;
        return value;
    }
    const unsigned char byte = static_cast<unsigned char>(value);
    return memory_stream_write(&byte, 1, 1, stream) == 1 ? value : -1;
}

int memory_stream_puts(const char* text, MemoryStream* stream) {
    const std::size_t length = std::strlen(text);
    const std::size_t written = memory_stream_write(text, 1, length, stream);
    return written == length ? static_cast<int>(written) : -1;
}

unsigned char* memory_stream_gather(const MemoryStream* stream) {
    auto* copy = static_cast<unsigned char*>(global_alloc(stream->length));
    if (!copy) return nullptr;
    unsigned char* at = copy;
    for (const MemoryBlock* block = stream->head; block; block = block->next) {
        if (block->used) std::memcpy(at, block->data, block->used);
        at += block->used;
    }
    return copy;
}

}  // namespace mv
