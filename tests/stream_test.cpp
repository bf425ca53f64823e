// Streams through their handle, on files and in memory: mixed byte and element operations across
// buffer and block edges, the look-ahead byte given back at an edge, the two end-of-input tests,
// and what a failed write leaves in the stream's state.
#include "stream/stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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

// Caller functions as a pipe gives bytes: a few at a time in uneven pieces, then 0 whenever
// asked again. As an output it keeps everything it is given.
struct Pipe {
    const Bytes* data = nullptr;
    std::size_t at = 0, reads = 0;
    Bytes taken;

    static int64_t read(void* user, void* buffer, int64_t bytes) {
        auto* p = static_cast<Pipe*>(user);
        const std::size_t pieces[] = {1, 7, 4096, 3, 65537, 100};
        std::size_t n = pieces[p->reads++ % std::size(pieces)];
        n = std::min({n, static_cast<std::size_t>(bytes), p->data->size() - p->at});
        std::memcpy(buffer, p->data->data() + p->at, n);
        p->at += n;
        return static_cast<int64_t>(n);
    }
    static int64_t write(void* user, const void* buffer, int64_t bytes) {
        auto* p = static_cast<Pipe*>(user);
        const auto* b = static_cast<const uint8_t*>(buffer);
        p->taken.insert(p->taken.end(), b, b + bytes);
        return bytes;
    }
    StreamCallbacks callbacks() { return {read, write, this}; }
};

// One input of any kind over `data`, kept open for the fixture's life.
class Input {
public:
    Input(int32_t location, const Bytes& data) : data_(data) {
        if (location == LOCATION_FILE) {
            write_file(path_ = dir_.path("in"), data_);
            stream_ = open_input_stream(LOCATION_FILE, path_.c_str());
        } else if (location == LOCATION_CALLBACKS) {
            pipe_.data = &data_;
            callbacks_ = pipe_.callbacks();
            stream_ = open_input_stream(LOCATION_CALLBACKS, &callbacks_);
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
    Pipe pipe_;
    StreamCallbacks callbacks_{};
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
    // Memory knows its end once the last byte is read; a file or a pipe only after a read went
    // past it.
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
    Pipe pipe;
    StreamCallbacks callbacks = pipe.callbacks();
    const bool memory = GetParam() == LOCATION_MEMORY;
    void* argument = GetParam() == LOCATION_FILE        ? const_cast<char*>(path.c_str())
                     : GetParam() == LOCATION_CALLBACKS ? static_cast<void*>(&callbacks)
                                                        : &buffer;
    Stream* out = open_output_stream(GetParam(), argument);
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
    EXPECT_EQ(hand_back_output(&buffer, out), memory ? 1 : 0);
    EXPECT_EQ(close_output_stream(out), 0);
    const Bytes written = memory ? Bytes(buffer.data, buffer.data + buffer.size)
                          : GetParam() == LOCATION_FILE ? read_file(path)
                                                        : pipe.taken;
    if (memory) global_free(buffer.data);
    EXPECT_EQ(written, data);
}

INSTANTIATE_TEST_SUITE_P(Locations, StreamKinds,
                         ::testing::Values(LOCATION_FILE, LOCATION_MEMORY, LOCATION_CALLBACKS),
                         [](const auto& info) {
                             return std::string(info.param == LOCATION_FILE     ? "File"
                                                : info.param == LOCATION_MEMORY ? "Memory"
                                                                                : "Callbacks");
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

TEST(StreamFailures, CallbackFailuresEndTheInputAndFailTheOutput) {
    // A read that fails ends the input without being its end; a write that takes less than it
    // was given fails the output, at the write that reaches it or at the close.
    StreamCallbacks failing{[](void*, void*, int64_t) -> int64_t { return -1; },
                            [](void*, const void*, int64_t bytes) { return bytes - 1; }, nullptr};
    Stream* in = open_input_stream(LOCATION_CALLBACKS, &failing);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(stream_getc(in), -1);
    EXPECT_EQ(stream_eof(in), 0);
    close_input_stream(in);

    Stream* out = open_output_stream(LOCATION_CALLBACKS, &failing);
    ASSERT_NE(out, nullptr);
    stream_puts("PVF1\n", out);
    EXPECT_FALSE(stream_write_failed(out));
    EXPECT_NE(close_output_stream(out), 0);
    out = open_output_stream(LOCATION_CALLBACKS, &failing);
    const Bytes big = pattern(1 << 17);
    EXPECT_EQ(stream_write(big.data(), 1, big.size(), out), big.size() - 1);
    EXPECT_TRUE(stream_write_failed(out));
    close_output_stream(out);
}

TEST(StreamOpening, UnknownLocationAndMissingArgumentOpenNothing) {
    const Bytes data = bytes_of("x");
    MemoryBuffer in{const_cast<uint8_t*>(data.data()), 1, nullptr};
    EXPECT_EQ(open_input_stream(LOCATION_CALLBACKS + 1, &in), nullptr);
    EXPECT_EQ(open_input_stream(0, &in), nullptr);
    EXPECT_EQ(open_input_stream(LOCATION_MEMORY, nullptr), nullptr);
    EXPECT_EQ(open_output_stream(LOCATION_FILE, nullptr), nullptr);
    // Callbacks without the function of the direction.
    StreamCallbacks read_only{[](void*, void*, int64_t) -> int64_t { return 0; }, nullptr, nullptr};
    EXPECT_EQ(open_output_stream(LOCATION_CALLBACKS, &read_only), nullptr);
    StreamCallbacks write_only{nullptr, [](void*, const void*, int64_t n) { return n; }, nullptr};
    EXPECT_EQ(open_input_stream(LOCATION_CALLBACKS, &write_only), nullptr);
}

}  // namespace
