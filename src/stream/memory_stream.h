// The memory stream: an input over one copy of the caller's bytes, an output as a chain of
// MEMORY_BLOCK_SIZE blocks, gathered into one buffer when it is handed back. Its window is the
// current block's unread bytes (input) or free room (output).
#pragma once

#include <cstdint>

#include "modemvoice.h"
#include "stream/stream.h"

namespace mv {

constexpr uint32_t MEMORY_BLOCK_SIZE = 100000;

struct MemoryBlock {
    MemoryBlock* next;
    unsigned char* data;
    uint32_t used;  // bytes written, once the block is no longer the current one
};

struct MemoryStream : Stream {
    MemoryBlock* head;
    MemoryBlock* current;
    uint32_t before;  // output: the bytes in the blocks before the current one
    bool output;
};

// An input over a copy of the descriptor's bytes; an output that starts empty (also when the
// descriptor still holds an earlier buffer). Null when the record or the first block cannot be
// allocated.
Stream* memory_stream_open(const MemoryBuffer* buffer, bool output);

// The bytes an output holds so far.
inline uint32_t memory_stream_length(const MemoryStream* s) {
    return s->before + static_cast<uint32_t>(s->pos - s->current->data);
}

}  // namespace mv
