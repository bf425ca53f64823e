// LIN through the exports: the four sample forms in both directions, lengths, the PVF header
// that LIN to PVF writes, and the failures that leave no output behind.
#include <gtest/gtest.h>

#include "support.h"

namespace {

// Converts small inputs between LIN and PVF and compares the resulting bytes with hand-worked
// ones. Each test first stores the LIN and PVF settings it depends on, or leaves the defaults, and
// then converts through files, memory or both. The two tables check each direction alone, with
// 32-bit PVF exposing the full sample, and the round trip then joins them. The remaining tests
// cover lengths, header values, and what becomes of the output and the caller's input.
class Lin : public ApiTest {};

// A binary 32-bit PVF carries PvfSamples unchanged.
Bytes pvf32(std::initializer_list<int32_t> samples) {
    Bytes b = bytes_of("PVF1\n1 8000 32\n");
    for (int32_t s : samples) b = concat(b, le32(static_cast<uint32_t>(s)));
    return b;
}

struct Form {
    int32_t is_16bit, is_signed;
};

// A sample has 24 significant bits, and LIN takes the top 8 or 16 of them. Unsigned forms first
// add half the range: 0x123456 + 0x800000 is 0x923456, whose top byte is 0x92. Signed 16-bit LIN
// takes 0x1234 and stores it low byte first. Samples beyond the range are clipped, so 0x900000
// gives 0x7FFF instead of wrapping to a negative value. The shift keeps the sign, so -1 stays -1
// and does not become 0.
TEST_F(Lin, PvfToLinForms) {
    struct Case {
        Form form;
        int32_t sample;
        Bytes lin;
    } cases[] = {
        {{0, 0}, 0, {0x80}},
        {{0, 0}, 0x7FFFFF, {0xFF}},
        {{0, 0}, -0x800000, {0x00}},
        {{0, 0}, 0x123456, {0x92}},
        {{1, 1}, 0x123456, {0x34, 0x12}},
        {{1, 1}, -1, {0xFF, 0xFF}},
        {{1, 1}, -256, {0xFF, 0xFF}},
        {{1, 1}, 0x900000, {0xFF, 0x7F}},
        {{1, 1}, -0x900000, {0x00, 0x80}},
        {{1, 0}, 0, {0x00, 0x80}},
        {{1, 0}, -0x800000, {0x00, 0x00}},
        {{0, 1}, -0x800000, {0x80}},
        {{0, 1}, 0x7F0000, {0x7F}},
        {{0, 1}, 0x7FFF, {0x00}},  // the low bits are dropped, not rounded
    };
    for (const Case& t : cases) {
        api.SetLinParameters(t.form.is_16bit, t.form.is_signed, 8000);
        const Outcome r = convert(api, api.PvfToLin, pvf32({t.sample}), Where::File, Where::File);
        EXPECT_EQ(r.code, CONVERT_OK);
        EXPECT_EQ(hex(r.output), hex(t.lin)) << "16-bit " << t.form.is_16bit << " signed "
                                             << t.form.is_signed << " sample " << t.sample;
    }
}

// The way back fills the dropped low bits with zeros, so unsigned 0xFF becomes (0xFF - 0x80) << 16
// = 0x7F0000 and not the 0x7FFFFF that also maps to 0xFF.
TEST_F(Lin, LinToPvfForms) {
    struct Case {
        Form form;
        Bytes lin;
        int32_t sample;
    } cases[] = {
        {{0, 0}, {0x80}, 0},
        {{0, 0}, {0x00}, -0x800000},
        {{0, 0}, {0xFF}, 0x7F0000},
        {{0, 1}, {0x80}, -0x800000},
        {{0, 1}, {0x7F}, 0x7F0000},
        {{1, 1}, {0x00, 0x80}, -0x800000},
        {{1, 1}, {0xFF, 0x7F}, 0x7FFF00},
        {{1, 0}, {0x00, 0x80}, 0},
        {{1, 0}, {0xFF, 0xFF}, 0x7FFF00},
    };
    // At 32 bits the PVF shows the whole sample; a narrower one would drop the low bits being
    // checked.
    api.SetPvfParameters(0, 32);
    for (const Case& t : cases) {
        api.SetLinParameters(t.form.is_16bit, t.form.is_signed, 8000);
        const Outcome r = convert(api, api.LinToPvf, t.lin, Where::File, Where::File);
        EXPECT_EQ(r.code, CONVERT_OK);
        EXPECT_EQ(hex(r.output), hex(pvf32({t.sample})))
            << "16-bit " << t.form.is_16bit << " signed " << t.form.is_signed;
    }
}

TEST_F(Lin, DefaultsWriteAnEightBitPvf) {
    const Outcome r = convert_everywhere(api, api.LinToPvf, {0x80, 0x00, 0xFF, 0x81});
    EXPECT_EQ(r.code, CONVERT_OK);
    // The s suffix makes a std::string with its full length, so the zero byte that 0x80 turns into
    // stays in the expected text.
    EXPECT_EQ(hex(r.output), hex(bytes_of("PVF1\n1 8000 8\n\x00\x80\x7F\x01"s)));
}

TEST_F(Lin, LengthsAndIncompleteSamples) {
    // 16-bit LIN of odd length: the last byte makes no sample.
    api.SetLinParameters(1, 1, 8000);
    api.SetPvfParameters(0, 16);
    Outcome r = convert_everywhere(api, api.LinToPvf, {0x34, 0x12, 0x56});
    EXPECT_EQ(r.code, CONVERT_OK);
    EXPECT_EQ(hex(r.output), hex(bytes_of("PVF1\n1 8000 16\n\x34\x12")));

    // An empty LIN gives the header alone; a PVF without samples gives an empty LIN, which a
    // memory output still hands back.
    r = convert_everywhere(api, api.LinToPvf, {});
    EXPECT_EQ(hex(r.output), hex(bytes_of("PVF1\n1 8000 16\n")));
    // Every pair of locations is converted separately here, so that `produced` is checked for each
    // of them.
    for (Where in : {Where::File, Where::Memory}) {
        for (Where out : {Where::File, Where::Memory}) {
            r = convert(api, api.PvfToLin, bytes_of("PVF1\n1 8000 16\n"), in, out);
            EXPECT_EQ(r.code, CONVERT_OK);
            EXPECT_TRUE(r.produced);
            EXPECT_TRUE(r.output.empty());
        }
    }

    // N samples of PVF give N LIN samples at either width.
    Bytes pvf = bytes_of("PVF1\n1 8000 8\n");
    // The cast wraps after 255, so the samples run through every byte value.
    for (int i = 0; i < 1000; ++i) pvf.push_back(static_cast<uint8_t>(i));
    for (int32_t is_16bit : {0, 1}) {
        api.SetLinParameters(is_16bit, 0, 8000);
        r = convert_everywhere(api, api.PvfToLin, pvf);
        EXPECT_EQ(r.output.size(), is_16bit ? 2000u : 1000u);
    }
}

TEST_F(Lin, SpeedAndBitsGoIntoThePvfHeaderUnchecked) {
    api.SetLinParameters(0, 0, 60000);
    Outcome r = convert_everywhere(api, api.LinToPvf, {0x80});
    EXPECT_EQ(r.code, CONVERT_OK);
    EXPECT_EQ(hex(r.output), hex(bytes_of("PVF1\n1 60000 8\n\x00"s)));
    // ...which the PVF reader then refuses.
    r = convert(api, api.PvfToLin, r.output, Where::File, Where::File);
    EXPECT_EQ(r.code, ERR_PVF_HEADER_READ);

    api.SetLinParameters(0, 0, 8000);
    // The setter accepts 12, so the bad width only comes to light when the conversion writes the
    // header.
    api.SetPvfParameters(0, 12);
    r = convert(api, api.LinToPvf, {0x80}, Where::File, Where::File);
    EXPECT_EQ(r.code, ERR_PVF_HEADER_WRITE);
    EXPECT_TRUE(r.produced) << "the output is opened before the header fails";
    EXPECT_TRUE(r.output.empty());
    // A file exists as soon as it is opened, but a memory output reaches the caller only through
    // the hand-back at the end, so the same failure leaves nothing here.
    r = convert(api, api.LinToPvf, {0x80}, Where::Memory, Where::Memory);
    EXPECT_EQ(r.code, ERR_PVF_HEADER_WRITE);
    EXPECT_FALSE(r.produced) << "no hand-back after a failed header";
}

TEST_F(Lin, RoundTripKeepsTheBytes) {
    Bytes lin;
    // 37 is odd, so each run of 256 steps produces every byte value once. The even length leaves
    // no half sample in the 16-bit forms.
    for (int i = 0; i < 512; ++i) lin.push_back(static_cast<uint8_t>(i * 37));
    for (Form form : {Form{0, 0}, Form{0, 1}, Form{1, 0}, Form{1, 1}}) {
        for (int32_t bits : {8, 16, 32}) {
            if (bits == 8 && form.is_16bit) continue;  // 8-bit PVF cannot hold 16-bit LIN
            api.SetLinParameters(form.is_16bit, form.is_signed, 8000);
            // The first PVF setting is 1 only at 16 bits, so the loop covers both of its values.
            api.SetPvfParameters(bits == 16, bits);
            const Outcome pvf = convert(api, api.LinToPvf, lin, Where::Memory, Where::Memory);
            // The way back takes this output as its input, so there is no point in going on after
            // a failure.
            ASSERT_EQ(pvf.code, CONVERT_OK);
            const Outcome back = convert(api, api.PvfToLin, pvf.output, Where::Memory, Where::File);
            EXPECT_EQ(back.output, lin) << "bits " << bits;
        }
    }
}

TEST_F(Lin, FailuresBeforeTheOutputCreateNoFile) {
    TempDir dir;
    std::string out = dir.path("out");
    const std::string missing = dir.path("missing");
    EXPECT_EQ(api.PvfToLin(missing.c_str(), out.data()), ERR_OPEN_INPUT);
    EXPECT_EQ(api.LinToPvf(missing.c_str(), out.data()), ERR_OPEN_INPUT);
    EXPECT_FALSE(file_exists(out));

    const std::string bad = dir.path("bad.pvf");
    // Only the first line is wrong, and the input header is read before the output is opened, so
    // no file may appear.
    write_file(bad, bytes_of("PVF9\n1 8000 8\n\x01"));
    EXPECT_EQ(api.PvfToLin(bad.c_str(), out.data()), ERR_PVF_HEADER_READ);
    EXPECT_FALSE(file_exists(out));

    const std::string good = dir.path("good.pvf");
    write_file(good, bytes_of("PVF1\n1 8000 8\n\x01"));
    // The parent directory does not exist, so opening the output fails although the input opens.
    // For LinToPvf the PVF file serves as plain LIN bytes, since that input has no header to
    // check.
    std::string unwritable = dir.path("no-such-dir/out");
    EXPECT_EQ(api.PvfToLin(good.c_str(), unwritable.data()), ERR_OPEN_OUTPUT);
    EXPECT_EQ(api.LinToPvf(good.c_str(), unwritable.data()), ERR_OPEN_OUTPUT);
}

TEST_F(Lin, MemoryInputIsCopiedAndLeftAlone) {
    Bytes lin = {0x10, 0x20, 0x30};
    const Bytes original = lin;
    MemoryBuffer in{lin.data(), 3, nullptr};
    MemoryBuffer out{nullptr, 0, nullptr};
    api.SetInputLocation(LOCATION_MEMORY);
    api.SetOutputLocation(LOCATION_MEMORY);
    ASSERT_EQ(api.LinToPvf(&in, &out), CONVERT_OK);
    EXPECT_EQ(lin, original);
    EXPECT_EQ(in.data, lin.data());
    EXPECT_EQ(in.size, 3u);
    ASSERT_NE(out.data, nullptr);
    // The header "PVF1\n1 8000 8\n" takes 14 bytes and the three 8-bit samples one each.
    EXPECT_EQ(out.size, 17u);
    release_buffer(out.data);
}

}  // namespace
