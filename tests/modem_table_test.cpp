// The modem table held against what the exported conversions accept and refuse: for every modem
// setting, every compression and every rate, PvfToRmd and RmdToPvf succeed exactly where the
// table says and fail with the code that names the refused value elsewhere.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "rmd/modems.h"
#include "support.h"

namespace {

using mv::ModemRow;

class ModemTable : public ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        api.SetInputLocation(LOCATION_MEMORY);
        api.SetOutputLocation(LOCATION_MEMORY);
    }

    // One memory-to-memory conversion; the output, if handed back, lands in `output`.
    int32_t run(ConvertFn fn, Bytes input, Bytes* output = nullptr,
                const Bytes* rmd_header = nullptr) {
        MemoryBuffer in{input.data(), static_cast<uint32_t>(input.size()),
                        rmd_header ? rmd_header->data() : nullptr};
        MemoryBuffer out{nullptr, 0, nullptr};
        const int32_t code = fn(&in, &out);
        if (out.data) {
            if (output) output->assign(out.data, out.data + out.size);
            release_buffer(out.data);
        }
        return code;
    }
};

Bytes pvf_header_only(int32_t rate) {
    return bytes_of("PVF1\n1 " + std::to_string(rate) + " 16\n");
}

// A 32-byte RMD header with the given modem name, compression and speed, and one data byte.
Bytes rmd_file(const char* name, int32_t compression, int32_t speed) {
    Bytes h = bytes_of("RMD1");
    Bytes field(16, 0);
    std::memcpy(field.data(), name, std::strlen(name));
    h = concat(concat(concat(h, field), le16(compression)), le16(speed));
    h.resize(32, 0);
    h.push_back(0x5A);
    return h;
}

TEST_F(ModemTable, RowsAreConsistent) {
    ASSERT_FALSE(mv::modem_table().empty());
    for (const ModemRow& m : mv::modem_table()) {
        EXPECT_EQ(mv::modem_by_index(m.index), &m);
        char field[mv::RMD_MODEM_BYTES] = {};
        ASSERT_LT(std::strlen(m.name), sizeof field);
        std::memcpy(field, m.name, std::strlen(m.name));
        EXPECT_EQ(mv::modem_by_name(field), &m);
        // Bytes after the terminator do not matter; a field without one names nothing.
        std::memset(field + std::strlen(m.name) + 1, 'x', sizeof field - std::strlen(m.name) - 1);
        EXPECT_EQ(mv::modem_by_name(field), &m);
        std::memset(field, 'x', sizeof field);
        EXPECT_EQ(mv::modem_by_name(field), nullptr);
        EXPECT_TRUE(mv::modem_takes_compression(m, m.default_compression)) << m.word;
        EXPECT_FALSE(m.rates.empty()) << m.word;
        EXPECT_TRUE(m.encode && m.decode) << m.word;
    }
}

TEST_F(ModemTable, EveryModemSettingOutsideTheTableIsRefused) {
    // The setting keeps 16 bits; every one of them that names no row is ERR_MODEM_TYPE.
    for (int32_t modem = INT16_MIN; modem <= INT16_MAX; ++modem) {
        if (mv::modem_by_index(modem)) continue;
        api.SetRmdParameters(modem, 4);
        ASSERT_EQ(run(api.PvfToRmd, pvf_header_only(9600)), ERR_MODEM_TYPE) << modem;
    }
}

TEST_F(ModemTable, PvfToRmdTakesExactlyTheTablesCompressionsAndRates) {
    for (const ModemRow& m : mv::modem_table()) {
        // Only the low 8 bits of the compression count, as a signed number.
        for (int32_t c = -128; c <= 127; ++c) {
            api.SetRmdParameters(m.index, c);
            Bytes out;
            const int32_t expected =
                mv::modem_takes_compression(m, c) ? CONVERT_OK : ERR_COMPRESSION;
            ASSERT_EQ(run(api.PvfToRmd, pvf_header_only(m.default_rate), &out), expected)
                << m.word << " compression " << c;
            if (expected != CONVERT_OK) continue;
            // The header names the modem as the table does.
            ASSERT_EQ(out.size(), 32u);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(&out[4])), m.name);
            EXPECT_EQ(out[20], c);
        }
        api.SetRmdParameters(m.index, m.default_compression);
        for (int32_t rate = 1; rate <= 50000; ++rate) {
            const int32_t expected = mv::modem_takes_rate(m, rate) ? CONVERT_OK : ERR_SPEED;
            ASSERT_EQ(run(api.PvfToRmd, pvf_header_only(rate)), expected)
                << m.word << " rate " << rate;
        }
    }
}

TEST_F(ModemTable, RmdToPvfTakesExactlyTheTablesCompressions) {
    for (const ModemRow& m : mv::modem_table()) {
        for (int32_t c = INT16_MIN; c <= INT16_MAX; ++c) {
            const int32_t expected =
                mv::modem_takes_compression(m, c) ? CONVERT_OK : ERR_COMPRESSION;
            ASSERT_EQ(run(api.RmdToPvf, rmd_file(m.name, c, 7200)), expected)
                << m.word << " compression " << c;
        }
        // A header's speed 0 stands for the row's default rate.
        Bytes out;
        ASSERT_EQ(run(api.RmdToPvf, rmd_file(m.name, m.default_compression, 0), &out), CONVERT_OK);
        const std::string line = "PVF1\n1 " + std::to_string(m.default_rate) + " 8\n";
        EXPECT_EQ(std::string(out.begin(), out.begin() + line.size()), line) << m.word;
    }
}

TEST_F(ModemTable, RmdToPvfRefusesNamesOutsideTheTable) {
    // Near misses of the rows' names: another case, a character more or less.
    for (const ModemRow& m : mv::modem_table()) {
        std::string upper = m.name, longer = std::string(m.name) + "0";
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        const std::string shorter(m.name, std::strlen(m.name) - 1);
        for (const std::string& name : {upper, longer, shorter, std::string()}) {
            char field[mv::RMD_MODEM_BYTES] = {};
            std::memcpy(field, name.data(), name.size());
            ASSERT_EQ(mv::modem_by_name(field), nullptr) << name;
            EXPECT_EQ(run(api.RmdToPvf, rmd_file(name.c_str(), m.default_compression, 8000)),
                      ERR_COMPRESSION)
                << name;
            EXPECT_EQ(run(api.RmdToPvf, rmd_file(name.c_str(), m.default_compression, 0)),
                      ERR_MODEM_TYPE)
                << name;
        }
    }
}

}  // namespace
