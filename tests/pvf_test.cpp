// PVF through the exports: which headers are accepted, how every sample form maps to and from
// the internal value, and text samples alike on files and memory.
#include <gtest/gtest.h>

#include "support.h"

namespace {

// Fixture for PVF conversions through the exported functions. LIN output serves as the window on
// what the PVF reader produced, since the internal samples cannot be seen from here.
class Pvf : public ApiTest {
protected:
    // PVF to 16-bit signed LIN shows every sample as v = s >> 8, low byte first.
    Outcome to_lin16(const Bytes& pvf, Where in = Where::File, Where out = Where::File) {
        // The LIN format is set on each call, so a test does not depend on parameters left by an
        // earlier conversion.
        api.SetLinParameters(1, 1, 8000);
        return convert(api, api.PvfToLin, pvf, in, out);
    }
};

// Accepted headers have 1 to 32 channels, a speed from 0 to 50000 and the magic with its line
// feed. Fields that the line does not give keep their defaults, among them 32 bits. In the empty
// text line case 4660 is therefore read as s = 0x1234, and s >> 8 leaves 0x12, stored as 12 00. An
// 8-bit sample of 1 becomes 0x10000 and shows as 00 01.
TEST_F(Pvf, HeaderAcceptance) {
    struct Case {
        const char* name;
        std::string pvf;  // header, then the samples to read
        int32_t code;
        std::string lin;  // 16-bit signed LIN that the samples give
    } cases[] = {
        {"binary 16", "PVF1\n1 8000 16\n\x34\x12", CONVERT_OK, "\x34\x12"},
        {"binary 16 low clamp", "PVF1\n1 8000 16\n\x00\x80"s, CONVERT_OK, "\x00\x80"s},
        {"empty text line keeps 32-bit default", "PVF2\n\n4660\n", CONVERT_OK, "\x12\x00"s},
        {"two numbers keep bits 32", "PVF1\n2 11025\n\x00\x34\x12\x00"s, CONVERT_OK, "\x34\x12"},
        {"channels 32, speed 0", "PVF1\n32 0 8\n\x01", CONVERT_OK, "\x00\x01"s},
        {"speed 50000", "PVF1\n1 50000 8\n\x01", CONVERT_OK, "\x00\x01"s},
        {"signs and tabs", "PVF1\n+1\t+8000  +16\r\n\x34\x12", CONVERT_OK, "\x34\x12"},
        {"commas stop the parse", "PVF1\n1,8000,16\n\x00\x34\x12\x00"s, CONVERT_OK, "\x34\x12"},
        {"NUL ends the line text", "PVF1\n1\0 8000 16\n\x00\x34\x12\x00"s, CONVERT_OK, "\x34\x12"},
        {"channels 0", "PVF1\n0 8000 16\n", ERR_PVF_HEADER_READ, ""},
        {"channels 33", "PVF1\n33 8000 16\n", ERR_PVF_HEADER_READ, ""},
        {"speed -1", "PVF1\n1 -1 16\n", ERR_PVF_HEADER_READ, ""},
        {"speed 50001", "PVF1\n1 50001 16\n", ERR_PVF_HEADER_READ, ""},
        {"bits 24", "PVF1\n1 8000 24\n", ERR_PVF_HEADER_READ, ""},
        {"magic PVF3", "PVF3\n1 8000 16\n", ERR_PVF_HEADER_READ, ""},
        {"magic without line feed", "PVF1 1 8000 16\n", ERR_PVF_HEADER_READ, ""},
        {"four bytes", "PVF1", ERR_PVF_HEADER_READ, ""},
        {"empty input", "", ERR_PVF_HEADER_READ, ""},
        {"line ends with the input", "PVF1\n1 8000 16", ERR_PVF_HEADER_READ, ""},
        // Numbers beyond 32 bits saturate; a channel count of 2^32 + 1 does not wrap to 1.
        {"channels beyond 32 bits", "PVF1\n4294967297 8000 16\n", ERR_PVF_HEADER_READ, ""},
        {"speed below -2^31", "PVF1\n1 -99999999999 16\n", ERR_PVF_HEADER_READ, ""},
    };
    for (const Case& t : cases) {
        // Both kinds of input have to give the same verdict on the header and the same samples.
        for (Where in : {Where::File, Where::Memory}) {
            const Outcome r = to_lin16(bytes_of(t.pvf), in, Where::File);
            EXPECT_EQ(r.code, t.code) << t.name << " from " << where_name(in);
            if (t.code == CONVERT_OK) {
                EXPECT_EQ(hex(r.output), hex(bytes_of(t.lin))) << t.name;
            } else {
                // The header is checked before the output is opened, so a refused one must leave
                // no file at all, not even an empty one.
                EXPECT_FALSE(r.produced) << t.name << ": output created for a rejected header";
            }
        }
    }
}

TEST_F(Pvf, OverlongHeaderLineLeavesTheRestAsSamples) {
    // 256 bytes without a line feed are the whole header text; what follows is sample data.
    std::string line = "1 8000 8";
    // The padding is blanks, which the number parser skips, so the line still means one channel,
    // speed 8000 and 8 bits. Its 256 bytes use up the limit exactly.
    line.resize(256, ' ');
    const Outcome r = to_lin16(bytes_of("PVF1\n" + line + "AB\n"));
    ASSERT_EQ(r.code, CONVERT_OK);
    // The literal is split because a hex escape takes every hex digit that follows: "\x00A" would
    // be the single byte 0x0A. The final line feed of the input counts as a sample too. The s
    // suffix applies to the joined literal and keeps its NUL bytes.
    EXPECT_EQ(hex(r.output), hex(bytes_of("\x00"
                                          "A"
                                          "\x00"
                                          "B"
                                          "\x00"
                                          "\n"s)));
}

TEST_F(Pvf, WritersAtEveryWidthAndForm) {
    // 16-bit signed LIN in gives s = v * 256 for v = 0x1234, -1, 0x7FFF, -0x8000, 0x0080.
    const Bytes lin = {0x34, 0x12, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x80, 0x80, 0x00};
    // The samples show what each width drops. 0x1234 becomes s = 0x123400, written as 18 at 8
    // bits, 4660 at 16 and 1192960 at 32. 0x0080 becomes s = 0x8000, which is 0 at 8 bits because
    // the shift by 16 leaves nothing.
    struct Case {
        int32_t ascii, bits;
        std::string out;
    } cases[] = {
        {0, 8, "PVF1\n1 8000 8\n\x12\xFF\x7F\x80\x00"s},
        {0, 16, "PVF1\n1 8000 16\n\x34\x12\xFF\xFF\xFF\x7F\x00\x80\x80\x00"s},
        {0, 32,
         "PVF1\n1 8000 32\n\x00\x34\x12\x00\x00\xFF\xFF\xFF\x00\xFF\x7F\x00\x00\x00\x80\xFF"
         "\x00\x80\x00\x00"s},
        {1, 8, "PVF2\n1 8000 8\n18\n-1\n127\n-128\n0\n"},
        {1, 16, "PVF2\n1 8000 16\n4660\n-1\n32767\n-32768\n128\n"},
        {1, 32, "PVF2\n1 8000 32\n1192960\n-256\n8388352\n-8388608\n32768\n"},
    };
    for (const Case& t : cases) {
        // SetPvfParameters chooses the form being written, so it has to come before the conversion
        // in each pass.
        api.SetPvfParameters(t.ascii, t.bits);
        api.SetLinParameters(1, 1, 8000);
        const Outcome r = convert_everywhere(api, api.LinToPvf, lin);
        EXPECT_EQ(r.code, CONVERT_OK);
        EXPECT_EQ(hex(r.output), hex(bytes_of(t.out))) << t.ascii << " " << t.bits;
    }
}

TEST_F(Pvf, ReadersAtEveryWidthAndForm) {
    // Text is clamped to its declared width before it is scaled: 200 at 8 bits becomes 127, then
    // 0x7F0000, and shows as 00 7F. Text at 32 bits saturates at the 32-bit range, and the LIN
    // writer then clamps to 0x7FFF or -0x8000.
    struct Case {
        const char* name;
        std::string pvf;
        std::string lin;
    } cases[] = {
        {"binary 8 is signed", "PVF1\n1 8000 8\n\x80\xFF\x7F\x01",
         "\x00\x80\x00\xFF\x00\x7F\x00\x01"s},
        {"binary 16 odd byte count", "PVF1\n1 8000 16\n\x34\x12\x56", "\x34\x12"},
        {"binary 32 keeps -1", "PVF1\n1 8000 32\n\xFF\xFF\xFF\xFF\x00\x01\x00\x00"s,
         "\xFF\xFF\x01\x00"s},
        {"text 8 clamps before scaling", "PVF2\n1 8000 8\n200\n-200\n1\n",
         "\x00\x7F\x00\x80\x00\x01"s},
        {"text 16 clamps", "PVF2\n1 8000 16\n40000 -40000 -1", "\xFF\x7F\x00\x80\xFF\xFF"s},
        // A real sample of -1 is not the end of the input.
        {"text 32 keeps -1", "PVF2\n1 8000 32\n-1\n256\n", "\xFF\xFF\x01\x00"s},
        {"text 32 saturates", "PVF2\n1 8000 32\n99999999999\n-99999999999\n", "\xFF\x7F\x00\x80"s},
        // A sign directly after a number starts the next one.
        {"text signs split numbers", "PVF2\n1 8000 16\n12-5+7", "\x0C\x00\xFB\xFF\x07\x00"s},
        {"text stops at a non-number", "PVF2\n1 8000 16\n1 2 x 3", "\x01\x00\x02\x00"s},
        {"text lone sign stops", "PVF2\n1 8000 16\n1 - 3", "\x01\x00"s},
    };
    for (const Case& t : cases) {
        api.SetLinParameters(1, 1, 8000);
        const Outcome r = convert_everywhere(api, api.PvfToLin, bytes_of(t.pvf));
        // Input that breaks off is no error. A leftover byte of a 16-bit sample, a lone sign or a
        // non-number just ends the samples, and those before it are kept: "1 2 x 3" gives 1 and 2.
        EXPECT_EQ(r.code, CONVERT_OK) << t.name;
        EXPECT_EQ(hex(r.output), hex(bytes_of(t.lin))) << t.name;
    }
}

TEST_F(Pvf, RoundTripThroughEveryForm) {
    Bytes lin;
    for (int i = 0; i < 3000; ++i) {
        // 7919 is odd and so shares no factor with 65536, which makes all 3000 values distinct and
        // spreads them over the signed 16-bit range. It starts at -32768, then -24849. The largest
        // product, 2999 * 7919, fits an int.
        const int v = (i * 7919) % 65536 - 32768;
        const Bytes b = le16(v);
        lin.insert(lin.end(), b.begin(), b.end());
    }
    for (int32_t ascii : {0, 1}) {
        // 8 bits is left out because it loses the low byte: 0x1234 would come back as 0x1200. At
        // 16 and 32 bits s = v * 256 survives whole, so v returns exactly.
        for (int32_t bits : {16, 32}) {
            api.SetPvfParameters(ascii, bits);
            // These settings describe the LIN input of the first conversion and the LIN output of
            // the second, so both sides of the comparison have one layout.
            api.SetLinParameters(1, 1, 8000);
            const Outcome pvf = convert_everywhere(api, api.LinToPvf, lin);
            ASSERT_EQ(pvf.code, CONVERT_OK);
            const Outcome back = convert_everywhere(api, api.PvfToLin, pvf.output);
            ASSERT_EQ(back.code, CONVERT_OK);
            EXPECT_EQ(back.output, lin) << "ascii " << ascii << " bits " << bits;
        }
    }
}

}  // namespace
