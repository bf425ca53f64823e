// The entry points as a host loads them: defaults, the setters' widths, the location switch.
#include <gtest/gtest.h>

#include "support.h"

namespace {

// Writes settings through the library's exported functions and reads them back, pinning down which
// values are stored, narrowed or ignored. The settings stay in the library between calls, so the
// defaults test skips the fixture and has to run first. One of the fixture's tests also runs a
// conversion, to show that an ignored location leaves the stream kind in place.
class Exports : public ApiTest {};

TEST(ExportsAtLoad, DefaultsBeforeAnySetter) {
    // Runs before any fixture resets the settings (gtest keeps declaration order in a file).
    const Api& api = loaded_api();
    // No default is -9, so a getter that stores nothing is noticed when its variable is first
    // checked.
    int32_t a = -9, b = -9, c = -9;
    EXPECT_EQ(api.GetInputLocation(), LOCATION_FILE);
    EXPECT_EQ(api.GetOutputLocation(), LOCATION_FILE);
    api.GetPvfParameters(&a, &b);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 8);
    api.GetRmdParameters(&a, &b);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    api.GetWavParameters(&a);
    EXPECT_EQ(a, 8);
    api.GetLinParameters(&a, &b, &c);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 8000);
}

TEST_F(Exports, SettersStoreUncheckedValues) {
    int32_t a, b, c;
    api.SetPvfParameters(7, 12);
    api.GetPvfParameters(&a, &b);
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, 12);
    api.SetWavParameters(-3);
    api.GetWavParameters(&a);
    EXPECT_EQ(a, -3);
    api.SetLinParameters(2, -1, 60000);
    api.GetLinParameters(&a, &b, &c);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, -1);
    EXPECT_EQ(c, 60000);
}

// 65537 is 0x10001 and keeps 1, 32768 is 0x8000 and comes back as -32768, and 0x0001FFFE keeps
// 0xFFFE, which is -2. The 258 shows that the compression is not cut to 8 bits here, which would
// leave 2.
TEST_F(Exports, RmdSetterKeepsLow16BitsAndGetterSignExtends) {
    struct Case {
        int32_t modem, compression, want_modem, want_compression;
    } cases[] = {
        {65537, -1, 1, -1},
        {32768, 0, -32768, 0},
        {0x12345678, 0x0001FFFE, 0x5678, -2},
        {2, 258, 2, 258},
    };
    for (const Case& t : cases) {
        int32_t m = 0, c = 0;
        api.SetRmdParameters(t.modem, t.compression);
        api.GetRmdParameters(&m, &c);
        EXPECT_EQ(m, t.want_modem) << t.modem;
        EXPECT_EQ(c, t.want_compression) << t.compression;
    }
}

TEST_F(Exports, LocationSwitchIgnoresValuesOtherThanOneAndTwo) {
    // 0x102 has 2 in its low byte, so a switch comparing only that byte would accept it. Each
    // value is tried from both locations, because a fallback to the current one would go
    // unnoticed.
    for (int32_t bad : {0, 3, -1, 0x102}) {
        api.SetInputLocation(LOCATION_MEMORY);
        api.SetInputLocation(bad);
        EXPECT_EQ(api.GetInputLocation(), LOCATION_MEMORY) << bad;
        api.SetOutputLocation(LOCATION_MEMORY);
        api.SetOutputLocation(bad);
        EXPECT_EQ(api.GetOutputLocation(), LOCATION_MEMORY) << bad;
        api.SetInputLocation(LOCATION_FILE);
        api.SetInputLocation(bad);
        EXPECT_EQ(api.GetInputLocation(), LOCATION_FILE) << bad;
        api.SetOutputLocation(LOCATION_FILE);
        api.SetOutputLocation(bad);
        EXPECT_EQ(api.GetOutputLocation(), LOCATION_FILE) << bad;
    }
}

TEST_F(Exports, IgnoredLocationKeepsStreamsOfThePreviousKind) {
    // After an ignored switch the input is still read from memory: the conversion succeeds on a
    // MemoryBuffer, which as a path would not open.
    const Bytes lin = {0x80, 0x81};
    MemoryBuffer in{const_cast<uint8_t*>(lin.data()), 2, nullptr};
    MemoryBuffer out{nullptr, 0, nullptr};
    api.SetInputLocation(LOCATION_MEMORY);
    api.SetOutputLocation(LOCATION_MEMORY);
    api.SetInputLocation(3);
    api.SetOutputLocation(0);
    ASSERT_EQ(api.LinToPvf(&in, &out), CONVERT_OK);
    ASSERT_NE(out.data, nullptr);
    EXPECT_EQ(hex(Bytes(out.data, out.data + out.size)),
              hex(bytes_of("PVF1\n1 8000 8\n\x00\x01"s)));
    release_buffer(out.data);
}

TEST_F(Exports, QweDoesNothing) {
    // Neither value is a default, so a reset to 0 and 8 would show too.
    api.SetPvfParameters(1, 16);
    for (int i = 0; i < 3; ++i) api.qwe();
    int32_t a, b;
    api.GetPvfParameters(&a, &b);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 16);
    EXPECT_EQ(api.GetInputLocation(), LOCATION_FILE);
}

}  // namespace
