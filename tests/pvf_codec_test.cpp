// The PVF sample writers and readers called directly, for values that no other format can
// produce: beyond full scale, and text numbers beyond the 32-bit range.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "core/arith.h"
#include "platform/global_memory.h"
#include "pvf/pvf.h"
#include "support.h"

namespace {

using namespace mv;

// Writes through one writer into a memory output and returns the bytes.
Bytes written(PvfSampleWriter writer, std::initializer_list<PvfSample> samples) {
    // The output starts with no data. hand_back_output fills `out` from the stream, so it has to
    // run while the stream is still open.
    MemoryBuffer out{nullptr, 0, nullptr};
    Stream* s = open_output_stream(LOCATION_MEMORY, &out);
    for (PvfSample v : samples) writer(s, v);
    hand_back_output(&out, s);
    close_output_stream(s);
    // The bytes are copied before global_free, because the handed-back block is released by this
    // function and not by the stream.
    Bytes b(out.data, out.data + out.size);
    global_free(out.data);
    return b;
}

TEST(PvfWriters, NarrowingShiftsThenClamps) {
    // The shift is arithmetic and comes before the clamp. At 8 bits 0x7FFFFF >> 16 is 127 as it
    // stands, 0x800000 >> 16 is 128 and is held to 127, and -0x800001 >> 16 is -129 and is held to
    // -128. -1 stays -1, where a division would give 0.
    const auto samples = {0x7FFFFF, 0x800000, -0x800000, -0x800001, -1, INT32_MAX, INT32_MIN};
    EXPECT_EQ(hex(written(pvf_write_binary8, samples)), "7F 7F 80 80 FF 7F 80");
    EXPECT_EQ(hex(written(pvf_write_binary16, samples)),
              "FF 7F FF 7F 00 80 00 80 FF FF FF 7F 00 80");
    EXPECT_EQ(written(pvf_write_ascii8, samples),
              bytes_of("127\n127\n-128\n-128\n-1\n127\n-128\n"));
    EXPECT_EQ(written(pvf_write_ascii16, samples),
              bytes_of("32767\n32767\n-32768\n-32768\n-1\n32767\n-32768\n"));
    // 32 bits pass the value on unchanged.
    EXPECT_EQ(written(pvf_write_ascii32, {INT32_MIN, INT32_MAX, 0}),
              bytes_of("-2147483648\n2147483647\n0\n"));
    // Stored low byte first and without a clamp, so 0x800000 comes out as 00 00 80 00.
    EXPECT_EQ(hex(written(pvf_write_binary32, {0x800000, INT32_MIN})), "00 00 80 00 00 00 00 80");
}

TEST(PvfWriters, HeaderText) {
    PvfHeader h = PVF_DEFAULT_HEADER;
    h.ascii = 1;
    h.speed = 9600;
    h.bits = 16;
    MemoryBuffer out{nullptr, 0, nullptr};
    Stream* s = open_output_stream(LOCATION_MEMORY, &out);
    EXPECT_TRUE(pvf_write_header(s, h));
    // Writing the header also picks the sample writer that fits ascii and bits and stores it in
    // `h`.
    EXPECT_EQ(h.write_sample, pvf_write_ascii16);
    h.bits = 12;
    // A width of 12 is refused before any byte goes out: the output compared below holds just the
    // first header.
    EXPECT_FALSE(pvf_write_header(s, h));
    hand_back_output(&out, s);
    close_output_stream(s);
    EXPECT_EQ(Bytes(out.data, out.data + out.size), bytes_of("PVF2\n1 9600 16\n"));
    global_free(out.data);
}

// Blanks and line feeds before a number are skipped, and a sign and leading zeros are accepted.
// The number ends at the first other character, so "  \n\t+0042x" reads as 42. Without a digit the
// read fails and stores PVF_READ_FAILED.
TEST(PvfReaders, TextNumbersSaturateAtThe32BitRange) {
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    } cases[] = {
        {"2147483647", true, INT32_MAX},
        {"2147483648", true, INT32_MAX},
        {"99999999999999999999999", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"-2147483649", true, INT32_MIN},
        {"  \n\t+0042x", true, 42},
        {"-", false, PVF_READ_FAILED},
        {"x1", false, PVF_READ_FAILED},
        {"", false, PVF_READ_FAILED},
    };
    for (const Case& t : cases) {
        const Bytes data = bytes_of(t.text);
        // data() of an empty vector may be null, so the empty text points at this byte with a size
        // of 0.
        uint8_t none = 0;
        MemoryBuffer in{data.empty() ? &none : const_cast<uint8_t*>(data.data()),
                        static_cast<uint32_t>(data.size()), nullptr};
        Stream* s = open_input_stream(LOCATION_MEMORY, &in);
        // No case expects this preset, so a reader that leaves the value untouched is caught on
        // failures too.
        PvfSample v = 12345;
        EXPECT_EQ(pvf_read_ascii32(s, &v), t.ok) << t.text;
        EXPECT_EQ(v, t.value) << t.text;
        close_input_stream(s);
    }
}

TEST(PvfBlocks, AnyLengthRoundTripsInEveryForm) {
    // More samples than one pass holds, with a partial last pass, in one call each way; each
    // sample comes back as its form narrows it.
    std::vector<PvfSample> samples(3 * PVF_BLOCK_SAMPLES + 17);
    // The values go far beyond 24-bit full scale, so the narrow forms have to clamp. For i = 1 the
    // sample is 0x4F1BBCD8, which is 20251 after >> 16 and is held to 127 at 8 bits.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<PvfSample>((i * 2654435761u) >> (i % 3 == 0 ? 8 : 1));
    for (int32_t ascii : {0, 1}) {
        for (int32_t bits : {8, 16, 32}) {
            PvfHeader h = PVF_DEFAULT_HEADER;
            h.ascii = ascii;
            h.bits = bits;
            MemoryBuffer out{nullptr, 0, nullptr};
            Stream* s = open_output_stream(LOCATION_MEMORY, &out);
            ASSERT_TRUE(pvf_write_header(s, h));
            pvf_write_block(s, h, samples.data(), samples.size());
            ASSERT_EQ(hand_back_output(&out, s), 1);
            close_output_stream(s);

            Stream* in = open_input_stream(LOCATION_MEMORY, &out);
            PvfHeader back;
            ASSERT_TRUE(pvf_read_header(in, back));
            // Asking for five samples more than were written makes the end of the input stop the
            // read, so the returned count shows what was really there.
            std::vector<PvfSample> got(samples.size() + 5);
            ASSERT_EQ(pvf_read_block(in, back, got.data(), got.size()), samples.size())
                << ascii << " " << bits;
            close_input_stream(in);
            global_free(out.data);
            for (std::size_t i = 0; i < samples.size(); ++i) {
                // Reading scales a narrow value back up by the shift that writing applied, 16 or 8
                // bits. The dropped low bits return as zeros.
                const PvfSample want = bits == 8    ? narrow_to_8(samples[i]) * 65536
                                       : bits == 16 ? narrow_to_16(samples[i]) * 256
                                                    : samples[i];
                ASSERT_EQ(got[i], want) << ascii << " " << bits << " " << i;
            }
        }
    }
}

}  // namespace
