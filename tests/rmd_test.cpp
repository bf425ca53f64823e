// PVF to RMD and RMD to PVF through the exports: the header written and read, the modem,
// compression and speed rules with what each failure leaves behind, default speeds, the
// separate header of a memory input, and file and memory locations agreeing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "rmd/modems.h"
#include "support.h"

namespace {

class Rmd : public ApiTest {};

// A 32-byte RMD header; `modem` is placed into the 16-byte name field as given (NUL-padded, so
// it may carry bytes after its own terminator, or fill all 16).
Bytes rmd_header(const std::string& modem, int compression, int speed,
                 const std::string& magic = "RMD1") {
    Bytes h = bytes_of(magic);
    Bytes name(16, 0);
    std::copy(modem.begin(), modem.begin() + std::min<std::size_t>(modem.size(), 16), name.begin());
    h = concat(h, name);
    h = concat(h, le16(compression));
    h = concat(h, le16(speed));
    h.push_back(static_cast<uint8_t>(compression));
    h.resize(32, 0);
    return h;
}

Bytes pvf16(int speed, const std::vector<int>& samples) {
    Bytes b = bytes_of("PVF1\n1 " + std::to_string(speed) + " 16\n");
    for (int s : samples) {
        const Bytes v = le16(s);
        b.insert(b.end(), v.begin(), v.end());
    }
    return b;
}

std::vector<int> tone(int n) {
    std::vector<int> s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<int>(12000 * std::sin(i / 5.0)));
    return s;
}

Bytes first(const Bytes& b, std::size_t n) {
    return Bytes(b.begin(), b.begin() + std::min(n, b.size()));
}

constexpr int US_ROBOTICS = 0, ZYXEL_1496 = 1, ZYXEL_2864 = 2;
// Settings just outside the modem table, on either side.
const int FIRST_UNKNOWN_MODEM = static_cast<int>(mv::modem_table().size()),
          LAST_UNKNOWN_MODEM = -1;

TEST_F(Rmd, PvfToRmdRules) {
    struct Case {
        int modem, compression, speed;
        int32_t code;
        bool file_created, handed_back;
    } cases[] = {
        {FIRST_UNKNOWN_MODEM, 2, 9600, ERR_MODEM_TYPE, false, false},
        {LAST_UNKNOWN_MODEM, 2, 9600, ERR_MODEM_TYPE, false, false},
        {ZYXEL_2864, 3, 9600, ERR_COMPRESSION, true, true},
        {ZYXEL_2864, 1, 9600, ERR_COMPRESSION, true, true},
        {ZYXEL_1496, 0x1FE, 9600, ERR_COMPRESSION, true, true},  // low byte 0xFE is -2
        {US_ROBOTICS, 2, 8000, ERR_COMPRESSION, true, true},
        {ZYXEL_1496, 4, 8000, ERR_SPEED, true, false},
        {ZYXEL_2864, 2, 22050, ERR_SPEED, true, false},
        {ZYXEL_2864, 4, 0, ERR_SPEED, true, false},
        {US_ROBOTICS, 1, 9600, ERR_SPEED, true, false},
        {ZYXEL_1496, 2, 9600, CONVERT_OK, true, true},
        {ZYXEL_1496, 4, 9600, CONVERT_OK, true, true},
        {ZYXEL_2864, 4, 7200, CONVERT_OK, true, true},
        {ZYXEL_2864, 2, 8000, CONVERT_OK, true, true},
        {ZYXEL_2864, 4, 9600, CONVERT_OK, true, true},
        {ZYXEL_2864, 4, 11025, CONVERT_OK, true, true},
        {ZYXEL_2864, 0x104, 11025, CONVERT_OK, true, true},  // acts as 4
    };
    for (const Case& t : cases) {
        api.SetRmdParameters(t.modem, t.compression);
        const Bytes input = pvf16(t.speed, tone(9));
        const Outcome file = convert(api, api.PvfToRmd, input, Where::File, Where::File);
        const Outcome memory = convert(api, api.PvfToRmd, input, Where::File, Where::Memory);
        const std::string what = "modem " + std::to_string(t.modem) + " compression " +
                                 std::to_string(t.compression) + " speed " +
                                 std::to_string(t.speed);
        EXPECT_EQ(file.code, t.code) << what;
        EXPECT_EQ(memory.code, t.code) << what;
        EXPECT_EQ(file.produced, t.file_created) << what;
        EXPECT_EQ(memory.produced, t.handed_back) << what;
        if (t.code == CONVERT_OK) {
            // The header, then five bytes of 4-bit codes or three of 2-bit codes.
            const int width = (t.compression & 0xFF) == 4 ? 4 : 2;
            EXPECT_EQ(file.output.size(), 32u + (9 * width + 7) / 8) << what;
            EXPECT_EQ(hex(memory.output), hex(file.output)) << what;
        } else {
            // Nothing is written before the compression and speed have been accepted.
            EXPECT_TRUE(file.output.empty()) << what;
            EXPECT_TRUE(memory.output.empty()) << what;
        }
    }
}

TEST_F(Rmd, PvfToRmdOpensNothingForABadModem) {
    TempDir dir;
    const std::string out = dir.path("out.rmd");
    api.SetRmdParameters(FIRST_UNKNOWN_MODEM + 2, 2);
    // The input does not exist either: the modem is refused first.
    EXPECT_EQ(api.PvfToRmd(dir.path("missing.pvf").c_str(), const_cast<char*>(out.c_str())),
              ERR_MODEM_TYPE);
    EXPECT_FALSE(file_exists(out));
}

TEST_F(Rmd, OpenAndHeaderFailures) {
    TempDir dir;
    const std::string pvf = dir.path("in.pvf"), rmd = dir.path("in.rmd");
    const std::string out = dir.path("out"), unreachable = dir.path("no/such/dir/out");
    write_file(pvf, pvf16(9600, tone(4)));
    write_file(rmd, concat(rmd_header("ZyXEL 2864", 4, 9600), {0x12, 0x34}));
    api.SetRmdParameters(ZYXEL_2864, 4);

    EXPECT_EQ(api.PvfToRmd(dir.path("missing").c_str(), const_cast<char*>(out.c_str())),
              ERR_OPEN_INPUT);
    EXPECT_EQ(api.RmdToPvf(dir.path("missing").c_str(), const_cast<char*>(out.c_str())),
              ERR_OPEN_INPUT);
    EXPECT_FALSE(file_exists(out));
    EXPECT_EQ(api.PvfToRmd(pvf.c_str(), const_cast<char*>(unreachable.c_str())), ERR_OPEN_OUTPUT);
    EXPECT_EQ(api.RmdToPvf(rmd.c_str(), const_cast<char*>(unreachable.c_str())), ERR_OPEN_OUTPUT);

    // A PVF header that is refused opens no output.
    for (Where w : {Where::File, Where::Memory}) {
        const Outcome r = convert(api, api.PvfToRmd, bytes_of("PVF3\n1 9600 16\n"), Where::File, w);
        EXPECT_EQ(r.code, ERR_PVF_HEADER_READ);
        EXPECT_FALSE(r.produced);
    }
}

TEST_F(Rmd, HeaderBytes) {
    api.SetRmdParameters(ZYXEL_2864, 2);
    Outcome r = convert(api, api.PvfToRmd, pvf16(11025, tone(8)), Where::File, Where::Memory);
    ASSERT_EQ(r.code, CONVERT_OK);
    EXPECT_EQ(hex(first(r.output, 32)),
              "52 4D 44 31 5A 79 58 45 4C 20 32 38 36 34 00 00 00 00 00 00 "
              "02 00 11 2B 02 00 00 00 00 00 00 00");
    // 258 keeps only its low byte: compression 2, recorded as 2, with the same codes.
    api.SetRmdParameters(ZYXEL_2864, 258);
    const Outcome r258 =
        convert(api, api.PvfToRmd, pvf16(11025, tone(8)), Where::File, Where::File);
    EXPECT_EQ(r258.code, CONVERT_OK);
    EXPECT_EQ(hex(r258.output), hex(r.output));

    // No samples: the GSM coder adds nothing to the header.
    api.SetRmdParameters(US_ROBOTICS, 1);
    r = convert(api, api.PvfToRmd, pvf16(8000, {}), Where::File, Where::File);
    EXPECT_EQ(r.code, CONVERT_OK);
    EXPECT_EQ(hex(r.output),
              "52 4D 44 31 55 53 20 52 6F 62 6F 74 69 63 73 00 00 00 00 00 "
              "01 00 40 1F 01 00 00 00 00 00 00 00");
}

TEST_F(Rmd, RmdToPvfRules) {
    const Bytes codes = {0x28, 0x8A, 0x20};
    struct Case {
        const char* what;
        Bytes input;
        int32_t pvf_bits;
        int32_t code;
        bool file_created, handed_back;
        std::string output;  // the PVF header, when the result leaves one
    } cases[] = {
        {"31 bytes", first(rmd_header("ZyXEL 2864", 2, 9600), 31), 8, ERR_RMD_HEADER_READ, false,
         false, ""},
        {"RMD2", concat(rmd_header("ZyXEL 2864", 2, 9600, "RMD2"), codes), 8, ERR_RMD_HEADER_READ,
         false, false, ""},
        {"rmd1", concat(rmd_header("ZyXEL 2864", 2, 9600, "rmd1"), codes), 8, ERR_RMD_HEADER_READ,
         false, false, ""},
        {"unknown modem, speed 0", concat(rmd_header("ZyXEL 9999", 2, 0), codes), 8, ERR_MODEM_TYPE,
         false, false, ""},
        {"unterminated name, speed 0", concat(rmd_header("ZyXEL 2864ABCDEF", 2, 0), codes), 8,
         ERR_MODEM_TYPE, false, false, ""},
        {"unknown modem, speed 7200", concat(rmd_header("ZyXEL 9999", 2, 7200), codes), 8,
         ERR_COMPRESSION, true, true, "PVF1\n1 7200 8\n"},
        {"unterminated name", concat(rmd_header("ZyXEL 2864ABCDEF", 2, 9600), codes), 8,
         ERR_COMPRESSION, true, true, "PVF1\n1 9600 8\n"},
        {"name in lower case", concat(rmd_header("zyxel 2864", 2, 9600), codes), 8, ERR_COMPRESSION,
         true, true, "PVF1\n1 9600 8\n"},
        {"ZyXEL compression 3", concat(rmd_header("ZyXEL 2864", 3, 9600), codes), 8,
         ERR_COMPRESSION, true, true, "PVF1\n1 9600 8\n"},
        {"ZyXEL compression 1", concat(rmd_header("ZyXEL 1496", 1, 9600), codes), 16,
         ERR_COMPRESSION, true, true, "PVF1\n1 9600 16\n"},
        {"US Robotics compression 2", concat(rmd_header("US Robotics", 2, 8000), codes), 32,
         ERR_COMPRESSION, true, true, "PVF1\n1 8000 32\n"},
        {"pvf bits 24", concat(rmd_header("ZyXEL 2864", 2, 9600), codes), 24, ERR_PVF_HEADER_WRITE,
         true, false, ""},
        {"pvf bits 12", concat(rmd_header("ZyXEL 2864", 2, 9600), codes), 12, ERR_PVF_HEADER_WRITE,
         true, false, ""},
    };
    for (const Case& t : cases) {
        api.SetPvfParameters(0, t.pvf_bits);
        for (Where in : {Where::File, Where::Memory}) {
            const Outcome file = convert(api, api.RmdToPvf, t.input, in, Where::File);
            const Outcome memory = convert(api, api.RmdToPvf, t.input, in, Where::Memory);
            const std::string what = std::string(t.what) + " from " + where_name(in);
            EXPECT_EQ(file.code, t.code) << what;
            EXPECT_EQ(memory.code, t.code) << what;
            EXPECT_EQ(file.produced, t.file_created) << what;
            EXPECT_EQ(memory.produced, t.handed_back) << what;
            EXPECT_EQ(file.output, bytes_of(t.output)) << what;
            if (memory.produced) {
                EXPECT_EQ(memory.output, bytes_of(t.output)) << what;
            }
        }
    }
}

TEST_F(Rmd, NameMatchesUpToItsTerminator) {
    // Bytes after the name's NUL do not count.
    const Bytes input = concat(rmd_header(std::string("ZyXEL 2864\0junk", 15), 4, 9600), {0x00});
    const Outcome r = convert(api, api.RmdToPvf, input, Where::File, Where::File);
    EXPECT_EQ(r.code, CONVERT_OK);
    // Codes 0, 0 at 4 bits give 2048 and 4096, 8 and 16 at 16 bits.
    api.SetPvfParameters(1, 16);
    EXPECT_EQ(convert(api, api.RmdToPvf, input, Where::File, Where::File).output,
              bytes_of("PVF2\n1 9600 16\n8\n16\n"));
}

TEST_F(Rmd, SpeedInThePvfHeader) {
    struct Case {
        const char* modem;
        int compression, speed;
        const char* line;
    } cases[] = {
        {"ZyXEL 2864", 2, 0, "1 9600 8\n"},    {"ZyXEL 1496", 4, 0, "1 9600 8\n"},
        {"US Robotics", 1, 0, "1 8000 8\n"},   {"ZyXEL 2864", 4, 0x9C40, "1 -25536 8\n"},
        {"ZyXEL 1496", 2, 1234, "1 1234 8\n"},  // not tested against the modem's speeds
        {"ZyXEL 2864", 2, 0xFFFF, "1 -1 8\n"},
    };
    for (const Case& t : cases) {
        // No data bytes: the output is the PVF header alone.
        const Outcome r = convert(api, api.RmdToPvf, rmd_header(t.modem, t.compression, t.speed),
                                  Where::File, Where::Memory);
        EXPECT_EQ(r.code, CONVERT_OK) << t.modem << " " << t.speed;
        EXPECT_EQ(r.output, bytes_of("PVF1\n"s + t.line)) << t.modem << " " << t.speed;
    }
}

TEST_F(Rmd, SeparateHeaderOfAMemoryInput) {
    api.SetPvfParameters(0, 32);
    const Bytes codes = {0x28, 0x8A, 0x20};
    Bytes expected = bytes_of("PVF1\n1 9600 32\n");
    // Every data byte is decoded: twelve 2-bit codes.
    for (int v : {3, 1, -1, 2, 0, 3, 1, -1, 2, 0, 3, 6})
        expected = concat(expected, le32(static_cast<uint32_t>(v * 1024)));

    const Bytes header = rmd_header("ZyXEL 2864", 2, 9600);
    for (Where out : {Where::File, Where::Memory}) {
        Outcome r = convert(api, api.RmdToPvf, codes, Where::Memory, out, &header);
        EXPECT_EQ(r.code, CONVERT_OK);
        EXPECT_EQ(hex(r.output), hex(expected));
        // The same as the header in front of the data in a file.
        r = convert(api, api.RmdToPvf, concat(header, codes), Where::File, out);
        EXPECT_EQ(hex(r.output), hex(expected));
    }
    // The separate header's magic is not looked at.
    const Bytes other_magic = rmd_header("ZyXEL 2864", 2, 9600, "XYZ!");
    Outcome r = convert(api, api.RmdToPvf, codes, Where::Memory, Where::Memory, &other_magic);
    EXPECT_EQ(r.code, CONVERT_OK);
    EXPECT_EQ(hex(r.output), hex(expected));

    // Without one, the data's first 32 bytes are the header.
    r = convert(api, api.RmdToPvf, codes, Where::Memory, Where::Memory);
    EXPECT_EQ(r.code, ERR_RMD_HEADER_READ);
    EXPECT_FALSE(r.produced);
    r = convert(api, api.RmdToPvf, concat(header, codes), Where::Memory, Where::Memory);
    EXPECT_EQ(r.code, CONVERT_OK);
    EXPECT_EQ(hex(r.output), hex(expected));
}

TEST_F(Rmd, LocationsAgree) {
    api.SetPvfParameters(0, 16);
    // Odd and even sample counts, so that the last 4-bit byte is half filled or full.
    for (int n : {0, 1, 2, 1001}) {
        for (int32_t compression : mv::modem_by_index(ZYXEL_2864)->compressions) {
            api.SetRmdParameters(ZYXEL_2864, compression);
            const Outcome rmd = convert_everywhere(api, api.PvfToRmd, pvf16(8000, tone(n)));
            ASSERT_EQ(rmd.code, CONVERT_OK);
            // Exactly one code per sample.
            const std::size_t data = (static_cast<std::size_t>(n) * compression + 7) / 8;
            EXPECT_EQ(rmd.output.size(), 32 + data) << n << " " << compression;

            const Outcome pvf = convert_everywhere(api, api.RmdToPvf, rmd.output);
            ASSERT_EQ(pvf.code, CONVERT_OK);
            const Bytes line = bytes_of("PVF1\n1 8000 16\n");
            EXPECT_EQ(first(pvf.output, line.size()), line);
            EXPECT_EQ(pvf.output.size(), line.size() + 2 * (data * 8 / compression));
        }
    }
}

TEST_F(Rmd, FullDeviceIsReported) {
    char* full = full_device();
    if (!full) GTEST_SKIP() << "no device here on which every write fails";
    TempDir dir;
    const std::string pvf = dir.path("in.pvf"), rmd = dir.path("in.rmd");
    // Small outputs fail at the final flush, large ones inside the sample loop.
    for (int n : {2, 100000}) {
        write_file(pvf, pvf16(9600, tone(n)));
        write_file(rmd, concat(rmd_header("ZyXEL 2864", 4, 9600), Bytes(n / 2, 0x5A)));
        api.SetRmdParameters(ZYXEL_2864, 4);
        EXPECT_EQ(api.PvfToRmd(pvf.c_str(), full), ERR_PVF_TO_RMD) << n;
        EXPECT_EQ(api.RmdToPvf(rmd.c_str(), full), ERR_RMD_TO_PVF) << n;
    }
}

}  // namespace
