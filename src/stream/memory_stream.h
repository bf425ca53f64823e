// Memory streams: an input over one copy of caller memory, an output as a growing chain of
// MEMORY_BLOCK_SIZE blocks, read and written element by element across block edges.
#pragma once

#include <cstddef>
#include <cstdint>

#include "modemvoice.h"

namespace mv {

constexpr uint32_t MEMORY_BLOCK_SIZE = 100000;

struct MemoryBlock {
    unsigned char* data;
    uint32_t capacity;
    uint32_t used;  // bytes of this block already read (input) or written (output)
    MemoryBlock* next;
};

struct MemoryStream {
    uint32_t length;    // input: the caller's size; output: bytes written so far
    uint32_t position;  // bytes read or written so far
    MemoryBlock* head;
    MemoryBlock* current;
};

// A descriptor with data makes a stream holding a copy of it; one without makes an empty stream
// with room to write. Null when the record or the first block cannot be allocated.
MemoryStream* memory_stream_create(const MemoryBuffer* buffer);
int memory_stream_destroy(MemoryStream* stream);

std::size_t memory_stream_read(void* buffer, std::size_t size, std::size_t count,
                               MemoryStream* stream);
int memory_stream_getc(MemoryStream* stream);
int memory_stream_eof(const MemoryStream* stream);
std::size_t memory_stream_write(const void* buffer, std::size_t size, std::size_t count,
                                MemoryStream* stream);
int memory_stream_putc(int value, MemoryStream* stream);
int memory_stream_puts(const char* text, MemoryStream* stream);

// Gives a block a successor if it has none; false when that needs memory that cannot be had.
bool memory_block_append(MemoryBlock* block);

// Copies the whole output into one new global-memory buffer of exactly `length` bytes (at least
// one byte is allocated); null when it cannot be allocated.
unsigned char* memory_stream_gather(const MemoryStream* stream);

}  // namespace mv
