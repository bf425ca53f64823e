// Memory streams on their own: block edges, elements that span two blocks, partial reads, the
// end-of-input test, and the hand-back.
#include "stream/memory_stream.h"

#include <gtest/gtest.h>

#include <cstring>

#include "internal_support.h"
#include "platform/global_memory.h"
#include "stream/stream.h"
#include "support.h"

namespace {

using namespace mv;

struct OutputStream {
    MemoryBuffer descriptor{nullptr, 0, nullptr};
    MemoryStream* stream = memory_stream_create(&descriptor);
    ~OutputStream() { memory_stream_destroy(stream); }
    Bytes gathered() const {
        unsigned char* copy = memory_stream_gather(stream);
        Bytes b(copy, copy + stream->length);
        global_free(copy);
        return b;
    }
};

Bytes pattern(std::size_t n, int seed = 1) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 131 + seed);
    return b;
}

int block_count(const MemoryStream* s) {
    int n = 0;
    for (const MemoryBlock* b = s->head; b; b = b->next) ++n;
    return n;
}

TEST(MemoryStream, OneByteBeyondABlockStartsTheNext) {
    OutputStream out;
    const Bytes data = pattern(MEMORY_BLOCK_SIZE + 1);
    ASSERT_EQ(memory_stream_write(data.data(), 1, MEMORY_BLOCK_SIZE, out.stream),
              MEMORY_BLOCK_SIZE);
    EXPECT_EQ(block_count(out.stream), 1);
    EXPECT_EQ(memory_stream_putc(data.back(), out.stream), data.back());
    EXPECT_EQ(block_count(out.stream), 2);
    EXPECT_EQ(out.stream->length, MEMORY_BLOCK_SIZE + 1);
    EXPECT_EQ(out.gathered(), data);
}

TEST(MemoryStream, ElementsSpanTwoBlocksWithoutGaps) {
    OutputStream out;
    const Bytes head = pattern(MEMORY_BLOCK_SIZE - 1);
    ASSERT_EQ(memory_stream_write(head.data(), 1, head.size(), out.stream), head.size());
    // Two 4-byte elements in one call: the first puts 1 byte in the first block and 3 in the
    // second, the second follows directly.
    const uint8_t elements[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(memory_stream_write(elements, 4, 2, out.stream), 2u);
    EXPECT_EQ(out.stream->head->used, MEMORY_BLOCK_SIZE);
    EXPECT_EQ(out.stream->current->used, 7u);
    EXPECT_EQ(out.gathered(), concat(head, Bytes(elements, elements + 8)));

    // An element whose part beyond the block is larger than a block cannot be stored.
    const Bytes huge(2 * MEMORY_BLOCK_SIZE, 0xAB);
    EXPECT_EQ(memory_stream_write(huge.data(), huge.size(), 1, out.stream), 0u);
}

TEST(MemoryStream, OutputStopsAtTheLargestSizeItCanHandBack) {
    // A MemoryBuffer's size is 32 bits: an output that would pass it fails its writes instead of
    // wrapping its length.
    OutputStream out;
    out.stream->length = out.stream->position = UINT32_MAX - 2;
    const uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(memory_stream_write(bytes, 4, 1, out.stream), 0u);
    EXPECT_EQ(memory_stream_write(bytes, 1, 4, out.stream), 2u);
    EXPECT_EQ(memory_stream_putc(7, out.stream), -1);
    EXPECT_EQ(out.stream->length, UINT32_MAX);
}

TEST(MemoryStream, PartialElementIsDeliveredButNotCounted) {
    const Bytes data = pattern(10);
    MemoryBuffer in{const_cast<uint8_t*>(data.data()), 10, nullptr};
    MemoryStream* s = memory_stream_create(&in);
    uint8_t buffer[12] = {};
    EXPECT_EQ(memory_stream_read(buffer, 4, 3, s), 2u);
    EXPECT_EQ(Bytes(buffer, buffer + 10), data);
    EXPECT_EQ(memory_stream_eof(s), 1);
    EXPECT_EQ(memory_stream_read(buffer, 1, 1, s), 0u);
    memory_stream_destroy(s);
}

TEST(MemoryStream, EndOfInputIsKnownBeforeAReadFails) {
    const Bytes data = {7, 8};
    MemoryBuffer in{const_cast<uint8_t*>(data.data()), 2, nullptr};
    MemoryStream* s = memory_stream_create(&in);
    EXPECT_EQ(memory_stream_getc(s), 7);
    EXPECT_EQ(memory_stream_eof(s), 0);
    EXPECT_EQ(memory_stream_getc(s), 8);
    EXPECT_EQ(memory_stream_eof(s), 1);
    EXPECT_EQ(memory_stream_getc(s), -1);
    memory_stream_destroy(s);
}

TEST(MemoryStream, EmptyInputs) {
    uint8_t byte = 0x55;
    for (MemoryBuffer in : {MemoryBuffer{&byte, 0, nullptr}, MemoryBuffer{nullptr, 5, nullptr}}) {
        MemoryStream* s = memory_stream_create(&in);
        uint8_t buffer[4];
        EXPECT_EQ(memory_stream_eof(s), 1);
        EXPECT_EQ(memory_stream_read(buffer, 1, 4, s), 0u);
        EXPECT_EQ(memory_stream_getc(s), -1);
        memory_stream_destroy(s);
    }
}

TEST(MemoryStream, PutsWritesNoTerminator) {
    OutputStream out;
    EXPECT_EQ(memory_stream_puts("RIFF", out.stream), 4);
    EXPECT_EQ(memory_stream_puts("", out.stream), 0);
    EXPECT_EQ(out.gathered(), bytes_of("RIFF"));
}

class HandBack : public ::testing::Test {
protected:
    void TearDown() override { global_alloc_fail_after(-1); }
};

TEST_F(HandBack, FileOutputLeavesTheArgumentAlone) {
    TempDir dir;
    std::string path = dir.path("out");
    Stream* s = open_output_stream(LOCATION_FILE, path.data());
    ASSERT_NE(s, nullptr);
    const std::string before = path;
    EXPECT_EQ(hand_back_output(path.data(), s), 0);
    EXPECT_EQ(path, before);
    close_output_stream(s);
}

TEST_F(HandBack, EmptyOutputIsHandedBackWithAnAddress) {
    MemoryBuffer out{nullptr, 77, nullptr};
    Stream* s = open_output_stream(LOCATION_MEMORY, &out);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(hand_back_output(&out, s), 1);
    close_output_stream(s);
    ASSERT_NE(out.data, nullptr);
    EXPECT_EQ(out.size, 0u);
    global_free(out.data);
}

TEST_F(HandBack, OutputDescriptorHoldingAnEarlierBufferStartsEmpty) {
    uint8_t earlier[5] = {9, 9, 9, 9, 9};
    MemoryBuffer out{earlier, 5, nullptr};
    Stream* s = open_output_stream(LOCATION_MEMORY, &out);
    ASSERT_NE(s, nullptr);
    stream_puts("ab", s);
    EXPECT_EQ(hand_back_output(&out, s), 1);
    close_output_stream(s);
    ASSERT_NE(out.data, earlier);
    EXPECT_EQ(Bytes(out.data, out.data + out.size), bytes_of("ab"));
    global_free(out.data);
}

TEST_F(HandBack, FailedAllocationLeavesTheBufferAlone) {
    MemoryBuffer out{nullptr, 77, nullptr};
    Stream* s = open_output_stream(LOCATION_MEMORY, &out);
    ASSERT_NE(s, nullptr);
    stream_puts("abc", s);
    global_alloc_fail_after(0);
    EXPECT_EQ(hand_back_output(&out, s), -1);
    global_alloc_fail_after(-1);
    close_output_stream(s);
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(out.size, 77u);
}

TEST_F(HandBack, TextLookAheadIsGivenBackOnBothKinds) {
    // stream_ungetc must make the next read see the byte again, on files as in memory.
    TempDir dir;
    const std::string path = dir.path("in");
    write_file(path, bytes_of("xy"));
    const Bytes data = bytes_of("xy");
    MemoryBuffer in{const_cast<uint8_t*>(data.data()), 2, nullptr};
    for (int32_t location : {LOCATION_FILE, LOCATION_MEMORY}) {
        Stream* s = open_input_stream(
            location, location == LOCATION_FILE ? static_cast<const void*>(path.c_str()) : &in);
        ASSERT_NE(s, nullptr);
        int c = stream_getc(s);
        EXPECT_EQ(c, 'x');
        stream_ungetc(c, s);
        EXPECT_EQ(stream_getc(s), 'x');
        EXPECT_EQ(stream_getc(s), 'y');
        EXPECT_EQ(stream_getc(s), -1);
        EXPECT_NE(stream_eof(s), 0);
        close_input_stream(s);
    }
}

}  // namespace
