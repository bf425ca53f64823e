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

// A memory output with a look at its block chain.
struct OutputStream {
    MemoryBuffer descriptor{nullptr, 0, nullptr};
    Stream* stream = open_output_stream(LOCATION_MEMORY, &descriptor);
    MemoryStream* memory = static_cast<MemoryStream*>(stream);
    ~OutputStream() { close_output_stream(stream); }
    Bytes gathered() {
        MemoryBuffer back{nullptr, 0, nullptr};
        EXPECT_EQ(hand_back_output(&back, stream), 1);
        Bytes b(back.data, back.data + back.size);
        global_free(back.data);
        return b;
    }
    int blocks() const {
        int n = 0;
        for (const MemoryBlock* b = memory->head; b; b = b->next) ++n;
        return n;
    }
    uint32_t length() const { return memory_stream_length(memory); }
};

// A memory input over a copy of `data`.
struct InputStream {
    explicit InputStream(const Bytes& data)
        : bytes(data), descriptor{bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr} {}
    ~InputStream() { close_input_stream(stream); }
    Bytes bytes;
    MemoryBuffer descriptor;
    Stream* stream = open_input_stream(LOCATION_MEMORY, &descriptor);
};

Bytes pattern(std::size_t n, int seed = 1) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 131 + seed);
    return b;
}

TEST(MemoryStream, OneByteBeyondABlockStartsTheNext) {
    OutputStream out;
    const Bytes data = pattern(MEMORY_BLOCK_SIZE + 1);
    ASSERT_EQ(stream_write(data.data(), 1, MEMORY_BLOCK_SIZE, out.stream), MEMORY_BLOCK_SIZE);
    EXPECT_EQ(out.blocks(), 1);
    EXPECT_EQ(stream_putc(data.back(), out.stream), data.back());
    EXPECT_EQ(out.blocks(), 2);
    EXPECT_EQ(out.length(), MEMORY_BLOCK_SIZE + 1);
    EXPECT_EQ(out.gathered(), data);
}

TEST(MemoryStream, ElementsSpanBlocksWithoutGaps) {
    OutputStream out;
    const Bytes head = pattern(MEMORY_BLOCK_SIZE - 1);
    ASSERT_EQ(stream_write(head.data(), 1, head.size(), out.stream), head.size());
    // Two 4-byte elements in one call: the first puts 1 byte in the first block and 3 in the
    // second, the second follows directly.
    const uint8_t elements[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(stream_write(elements, 4, 2, out.stream), 2u);
    EXPECT_EQ(out.blocks(), 2);
    EXPECT_EQ(out.length(), MEMORY_BLOCK_SIZE + 7);
    // An element longer than a block runs on through as many blocks as it needs.
    const Bytes huge = pattern(2 * MEMORY_BLOCK_SIZE + 3, 5);
    EXPECT_EQ(stream_write(huge.data(), huge.size(), 1, out.stream), 1u);
    EXPECT_EQ(out.blocks(), 4);
    EXPECT_EQ(out.gathered(), concat(concat(head, Bytes(elements, elements + 8)), huge));
}

TEST(MemoryStream, ManyElementsInOneCallMatchOneAtATime) {
    // A call moving many elements across several block edges stores and delivers the same
    // bytes and counts as the same elements moved one call each.
    for (std::size_t size : {1, 3, 4, 7}) {
        const std::size_t count = (2 * MEMORY_BLOCK_SIZE + 12345) / size;
        const Bytes data = pattern(size * count, static_cast<int>(size));
        OutputStream together, apart;
        ASSERT_EQ(stream_write(data.data(), size, count, together.stream), count) << size;
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(stream_write(data.data() + i * size, size, 1, apart.stream), 1u);
        EXPECT_EQ(together.length(), data.size()) << size;
        EXPECT_EQ(together.blocks(), apart.blocks()) << size;
        EXPECT_EQ(together.gathered(), data) << size;
        EXPECT_EQ(apart.gathered(), data) << size;

        // Reading back: all whole elements in one call, then the stray bytes of a partial one.
        InputStream in(concat(data, pattern(size - 1, 9)));
        Bytes back(data.size());
        EXPECT_EQ(stream_read(back.data(), size, count, in.stream), count) << size;
        EXPECT_EQ(back, data) << size;
        Bytes rest(size + 1);
        EXPECT_EQ(stream_read(rest.data(), size + 1, 1, in.stream), 0u) << size;
        EXPECT_NE(stream_eof(in.stream), 0) << size;
    }
    // Elements of no bytes always fit and move nothing.
    OutputStream empty;
    EXPECT_EQ(stream_write("x", 0, 5, empty.stream), 5u);
    EXPECT_EQ(empty.length(), 0u);
}

TEST(MemoryStream, OutputStopsAtTheLargestSizeItCanHandBack) {
    // A MemoryBuffer's size is 32 bits: an output that would pass it fails its writes instead of
    // wrapping its length. The stream is placed 2 bytes short of it, its window as it then is.
    OutputStream out;
    out.memory->before = UINT32_MAX - 2;
    out.memory->end = out.memory->pos + 2;
    const uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(stream_write(bytes, 4, 1, out.stream), 0u);
    EXPECT_EQ(stream_write(bytes, 1, 4, out.stream), 2u);
    EXPECT_EQ(stream_putc(7, out.stream), -1);
    EXPECT_EQ(out.length(), UINT32_MAX);
    EXPECT_TRUE(stream_write_failed(out.stream));
}

TEST(MemoryStream, PartialElementIsDeliveredButNotCounted) {
    const Bytes data = pattern(10);
    InputStream in(data);
    uint8_t buffer[12] = {};
    EXPECT_EQ(stream_read(buffer, 4, 3, in.stream), 2u);
    EXPECT_EQ(Bytes(buffer, buffer + 10), data);
    EXPECT_NE(stream_eof(in.stream), 0);
    EXPECT_EQ(stream_read(buffer, 1, 1, in.stream), 0u);
}

TEST(MemoryStream, EndOfInputIsKnownBeforeAReadFails) {
    InputStream in({7, 8});
    EXPECT_EQ(stream_getc(in.stream), 7);
    EXPECT_EQ(stream_eof(in.stream), 0);
    EXPECT_EQ(stream_getc(in.stream), 8);
    EXPECT_NE(stream_eof(in.stream), 0);
    EXPECT_EQ(stream_getc(in.stream), -1);
}

TEST(MemoryStream, EmptyInputs) {
    uint8_t byte = 0x55;
    for (MemoryBuffer in : {MemoryBuffer{&byte, 0, nullptr}, MemoryBuffer{nullptr, 5, nullptr}}) {
        Stream* s = open_input_stream(LOCATION_MEMORY, &in);
        ASSERT_NE(s, nullptr);
        uint8_t buffer[4];
        EXPECT_NE(stream_eof(s), 0);
        EXPECT_EQ(stream_read(buffer, 1, 4, s), 0u);
        EXPECT_EQ(stream_getc(s), -1);
        close_input_stream(s);
    }
}

TEST(MemoryStream, PutsWritesNoTerminator) {
    OutputStream out;
    EXPECT_EQ(stream_puts("RIFF", out.stream), 4);
    EXPECT_EQ(stream_puts("", out.stream), 0);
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
