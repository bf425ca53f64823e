// Streams through their handle, on files and in memory: mixed byte and element operations across
// buffer and block edges, the look-ahead byte given back at an edge, the two end-of-input tests,
// and what a failed write leaves in the stream's state.
#include "stream/stream.h"

#include <gtest/gtest.h>

#include <string>

#include "internal_support.h"
#include "platform/global_memory.h"
#include "stream/memory_stream.h"
#include "support.h"

namespace {

using namespace mv;

// Longer than a file buffer and a memory block several times over, and not a multiple of 2 or 4.
constexpr std::size_t LENGTH = 3 * MEMORY_BLOCK_SIZE + 70001;

Bytes pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 7919) >> 3);
    return b;
}

// One input of either kind over `data`, kept open for the fixture's life.
class Input {
public:
    Input(int32_t location, const Bytes& data) : data_(data) {
        if (location == LOCATION_FILE) {
            write_file(path_ = dir_.path("in"), data_);
            stream_ = open_input_stream(LOCATION_FILE, path_.c_str());
        } else {
            buffer_ = {data_.data(), static_cast<uint32_t>(data_.size()), nullptr};
            stream_ = open_input_stream(LOCATION_MEMORY, &buffer_);
        }
    }
    ~Input() {
        if (stream_) close_input_stream(stream_);
    }
    Stream* get() const { return stream_; }

private:
    TempDir dir_;
    std::string path_;
    Bytes data_;
    MemoryBuffer buffer_{};
    Stream* stream_ = nullptr;
};

class StreamKinds : public ::testing::TestWithParam<int32_t> {
protected:
    void TearDown() override { global_alloc_fail_after(-1); }
};

TEST_P(StreamKinds, MixedReadsDeliverEveryByteInOrder) {
    const Bytes data = pattern(LENGTH);
    Input in(GetParam(), data);
    ASSERT_NE(in.get(), nullptr);
    Bytes got;
    // A repeating mix of element sizes, with a look-ahead byte given back now and then, so that
    // elements and the given-back byte fall on every kind of edge.
    const std::size_t sizes[] = {1, 2, 4, 3, 1, 33, 2, 38, 4};
    for (std::size_t step = 0;; ++step) {
        const std::size_t size = sizes[step % std::size(sizes)];
        if (size == 1) {
            const int c = stream_getc(in.get());
            if (c < 0) break;
            if (step % 5 == 0) {
                stream_ungetc(c, in.get());
                ASSERT_EQ(stream_getc(in.get()), c);
            }
            got.push_back(static_cast<uint8_t>(c));
        } else {
            unsigned char element[64];
            if (stream_read(element, size, 1, in.get()) != 1) break;
            got.insert(got.end(), element, element + size);
        }
    }
    // Whatever the last short element took is consumed but not counted.
    ASSERT_LE(got.size(), data.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin()));
    EXPECT_GT(got.size() + 38, data.size());
    EXPECT_NE(stream_eof(in.get()), 0);
    EXPECT_EQ(stream_getc(in.get()), -1);
}

TEST_P(StreamKinds, EndOfInputIsSeenAsTheKindPromises) {
    const Bytes data = bytes_of("ab");
    Input in(GetParam(), data);
    ASSERT_NE(in.get(), nullptr);
    EXPECT_EQ(stream_eof(in.get()), 0);
    EXPECT_EQ(stream_getc(in.get()), 'a');
    EXPECT_EQ(stream_getc(in.get()), 'b');
    // Memory knows its end once the last byte is read; a file only after a read went past it.
    EXPECT_EQ(stream_eof(in.get()) != 0, GetParam() == LOCATION_MEMORY);
    EXPECT_EQ(stream_getc(in.get()), -1);
    EXPECT_NE(stream_eof(in.get()), 0);
    // The end given back is no byte.
    stream_ungetc(-1, in.get());
    EXPECT_EQ(stream_getc(in.get()), -1);
}

TEST_P(StreamKinds, PartialLastElementIsConsumedButNotCounted) {
    const Bytes data = bytes_of("0123456789");
    Input in(GetParam(), data);
    ASSERT_NE(in.get(), nullptr);
    unsigned char element[4 * 3] = {};
    EXPECT_EQ(stream_read(element, 4, 3, in.get()), 2u);
    EXPECT_EQ(Bytes(element, element + 10), data);
    EXPECT_EQ(stream_getc(in.get()), -1);
}

TEST_P(StreamKinds, MixedWritesStoreEveryByteInOrder) {
    TempDir dir;
    const std::string path = dir.path("out");
    MemoryBuffer buffer{nullptr, 0, nullptr};
    const bool file = GetParam() == LOCATION_FILE;
    Stream* out = file ? open_output_stream(LOCATION_FILE, const_cast<char*>(path.c_str()))
                       : open_output_stream(LOCATION_MEMORY, &buffer);
    ASSERT_NE(out, nullptr);
    const Bytes data = pattern(LENGTH);
    const std::size_t sizes[] = {1, 2, 4, 38, 1, 3};
    std::size_t at = 0;
    for (std::size_t step = 0; at < data.size(); ++step) {
        std::size_t size = sizes[step % std::size(sizes)];
        if (size > data.size() - at) size = 1;
        if (size == 1)
            EXPECT_EQ(stream_putc(data[at], out), data[at]);
        else if (size == 3) {
            const std::string text(data.begin() + static_cast<std::ptrdiff_t>(at),
                                   data.begin() + static_cast<std::ptrdiff_t>(at + 3));
            if (text.find('\0') != std::string::npos) {
                size = 1;
                stream_putc(data[at], out);
            } else {
                EXPECT_EQ(stream_puts(text.c_str(), out), 3);
            }
        } else
            EXPECT_EQ(stream_write(data.data() + at, size, 1, out), 1u);
        at += size;
    }
    EXPECT_FALSE(stream_write_failed(out));
    EXPECT_EQ(hand_back_output(&buffer, out), file ? 0 : 1);
    EXPECT_EQ(close_output_stream(out), 0);
    const Bytes written = file ? read_file(path) : Bytes(buffer.data, buffer.data + buffer.size);
    if (!file) global_free(buffer.data);
    EXPECT_EQ(written, data);
}

INSTANTIATE_TEST_SUITE_P(Locations, StreamKinds, ::testing::Values(LOCATION_FILE, LOCATION_MEMORY),
                         [](const auto& info) {
                             return std::string(info.param == LOCATION_FILE ? "File" : "Memory");
                         });

TEST(StreamFailures, LostMemoryBlockIsRememberedAndTheRestKept) {
    MemoryBuffer buffer{nullptr, 0, nullptr};
    Stream* out = open_output_stream(LOCATION_MEMORY, &buffer);
    ASSERT_NE(out, nullptr);
    const Bytes head = pattern(MEMORY_BLOCK_SIZE - 1);
    ASSERT_EQ(stream_write(head.data(), 1, head.size(), out), head.size());
    // The element spans into a block that cannot be had: its first byte stays stored.
    global_alloc_fail_after(0, true);
    const unsigned char element[2] = {0xAB, 0xCD};
    EXPECT_EQ(stream_write(element, 2, 1, out), 0u);
    EXPECT_TRUE(stream_write_failed(out));
    // The next write gets its block.
    EXPECT_EQ(stream_putc(0x11, out), 0x11);
    ASSERT_EQ(hand_back_output(&buffer, out), 1);
    close_output_stream(out);
    Bytes expected = concat(head, {0xAB, 0x11});
    EXPECT_EQ(Bytes(buffer.data, buffer.data + buffer.size), expected);
    global_free(buffer.data);
}

TEST(StreamFailures, FullDeviceIsReportedWhenTheBufferReachesIt) {
    char* full = full_device();
    if (!full) GTEST_SKIP() << "no device here on which every write fails";
    Stream* out = open_output_stream(LOCATION_FILE, full);
    ASSERT_NE(out, nullptr);
    // A few bytes wait in the buffer; only the close tells.
    stream_puts("PVF1\n", out);
    EXPECT_FALSE(stream_write_failed(out));
    EXPECT_NE(close_output_stream(out), 0);

    // Many bytes reach the device during the writes.
    out = open_output_stream(LOCATION_FILE, full);
    ASSERT_NE(out, nullptr);
    for (int i = 0; i < 1 << 20; ++i) stream_putc(i, out);
    EXPECT_TRUE(stream_write_failed(out));
    EXPECT_NE(close_output_stream(out), 0);
}

TEST(StreamOpening, UnknownLocationAndMissingArgumentOpenNothing) {
    const Bytes data = bytes_of("x");
    MemoryBuffer in{const_cast<uint8_t*>(data.data()), 1, nullptr};
    EXPECT_EQ(open_input_stream(3, &in), nullptr);
    EXPECT_EQ(open_input_stream(0, &in), nullptr);
    EXPECT_EQ(open_input_stream(LOCATION_MEMORY, nullptr), nullptr);
    EXPECT_EQ(open_output_stream(LOCATION_FILE, nullptr), nullptr);
}

}  // namespace
