// The RMD header reader and writer on memory streams: the stored field layout, and a header
// write that the output cannot take.
#include <gtest/gtest.h>

#include <cstring>

#include "internal_support.h"
#include "platform/global_memory.h"
#include "rmd/rmd.h"
#include "stream/memory_stream.h"
#include "support.h"

namespace {

using namespace mv;

class RmdHeaderIo : public ::testing::Test {
protected:
    void TearDown() override { global_alloc_fail_after(-1); }
};

TEST_F(RmdHeaderIo, FieldsAreStoredLittleEndianAtTheirOffsets) {
    RmdHeader h = RMD_DEFAULT_HEADER;
    std::memcpy(h.modem, "ZyXEL 1496", 11);
    h.compression = -2;
    h.speed = -25536;
    h.bits = -3;
    MemoryBuffer out{nullptr, 0, nullptr};
    Stream* s = open_output_stream(LOCATION_MEMORY, &out);
    ASSERT_TRUE(rmd_write_header(s, h));
    hand_back_output(&out, s);
    close_output_stream(s);
    const Bytes written(out.data, out.data + out.size);
    global_free(out.data);
    EXPECT_EQ(hex(written),
              "52 4D 44 31 5A 79 58 45 4C 20 31 34 39 36 00 00 00 00 00 00 "
              "FE FF 40 9C FD 00 00 00 00 00 00 00");

    // Read back, and the input stands after the 32 bytes.
    Bytes input = concat(written, {0x77});
    MemoryBuffer in{input.data(), static_cast<uint32_t>(input.size()), nullptr};
    Stream* r = open_input_stream(LOCATION_MEMORY, &in);
    RmdHeader back{};
    ASSERT_TRUE(rmd_read_header(r, back));
    EXPECT_EQ(back.compression, -2);
    EXPECT_EQ(back.speed, -25536);
    EXPECT_EQ(modem_by_name(back.modem), modem_by_index(1));
    EXPECT_EQ(stream_getc(r), 0x77);
    close_input_stream(r);
}

TEST_F(RmdHeaderIo, WriteThatDoesNotFitFails) {
    // Fill the first block to 10 bytes short of its end; the header then needs a second block,
    // which cannot be had.
    MemoryBuffer out{nullptr, 0, nullptr};
    Stream* s = open_output_stream(LOCATION_MEMORY, &out);
    const Bytes filler(MEMORY_BLOCK_SIZE - 10, 0);
    ASSERT_EQ(stream_write(filler.data(), filler.size(), 1, s), 1u);
    global_alloc_fail_after(0);
    EXPECT_FALSE(rmd_write_header(s, RMD_DEFAULT_HEADER));
    global_alloc_fail_after(-1);
    close_output_stream(s);
}

}  // namespace
