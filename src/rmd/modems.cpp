// The rows of the modem table and its look-ups.
#include "rmd/modems.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "rmd/usr_gsm.h"
#include "rmd/zyxel.h"

namespace mv {

namespace {

constexpr int32_t GSM_COMPRESSIONS[] = {1};
constexpr ModemCoding GSM_CODINGS[] = {{"GSM 06.10", "gsm"}};
constexpr int32_t ADPCM_COMPRESSIONS[] = {2, 4};
constexpr ModemCoding ADPCM_CODINGS[] = {{"2-bit ZyXEL ADPCM", "adpcm2"},
                                         {"4-bit ZyXEL ADPCM", "adpcm4"}};
constexpr int32_t USR_RATES[] = {8000};
constexpr int32_t ZYXEL_1496_RATES[] = {9600};
constexpr int32_t ZYXEL_2864_RATES[] = {7200, 8000, 9600, 11025};
#ifdef MODEMVOICE_TEST_MODEM
constexpr int32_t TEST_MODEM_RATES[] = {8000, 16000};
#endif

// The US Robotics data has one coding, GSM 06.10 framed in records.
bool usr_encode(Stream* in, Stream* out, int32_t, const PvfHeader& pvf) {
    return usr_gsm_encode(in, out, pvf);
}
bool usr_decode(Stream* in, Stream* out, int32_t, const PvfHeader& pvf) {
    return usr_gsm_decode(in, out, pvf);
}
// ZyXEL data is ADPCM whose code width is the compression.
bool zyxel_encode_row(Stream* in, Stream* out, int32_t compression, const PvfHeader& pvf) {
    zyxel_encode(in, out, compression, pvf);
    return true;
}
bool zyxel_decode_row(Stream* in, Stream* out, int32_t compression, const PvfHeader& pvf) {
    return zyxel_decode(in, out, compression, pvf);
}
std::unique_ptr<SampleEncoder> usr_encoder(int32_t) { return usr_gsm_encoder(); }
std::unique_ptr<SampleDecoder> usr_decoder(int32_t) { return usr_gsm_decoder(); }

constexpr ModemRow MODEMS[] = {
    {0, "US Robotics", "usr", GSM_COMPRESSIONS, USR_RATES, 8000, 1, usr_encode, usr_decode,
     usr_encoder, usr_decoder, GSM_CODINGS},
    {1, "ZyXEL 1496", "zyxel1496", ADPCM_COMPRESSIONS, ZYXEL_1496_RATES, 9600, 4, zyxel_encode_row,
     zyxel_decode_row, zyxel_encoder, zyxel_decoder, ADPCM_CODINGS},
    {2, "ZyXEL 2864", "zyxel2864", ADPCM_COMPRESSIONS, ZYXEL_2864_RATES, 9600, 4, zyxel_encode_row,
     zyxel_decode_row, zyxel_encoder, zyxel_decoder, ADPCM_CODINGS},
#ifdef MODEMVOICE_TEST_MODEM
    // A made-up modem for the test build (-DMODEMVOICE_TEST_MODEM=ON) only: ZyXEL's codec at
    // rates no real row has, to show that every list and check follows the table.
    {3, "Test ADPCM", "testadpcm", ADPCM_COMPRESSIONS, TEST_MODEM_RATES, 8000, 2, zyxel_encode_row,
     zyxel_decode_row, zyxel_encoder, zyxel_decoder, ADPCM_CODINGS},
#endif
};

// The row contract that the compiler can check: places in order, names that fit the header's
// field, ascending rates that hold the default, a coding per compression and the default
// among them.
constexpr bool holds(std::span<const int32_t> values, int32_t value) {
    for (int32_t v : values)
        if (v == value) return true;
    return false;
}

constexpr bool ascending(std::span<const int32_t> values) {
    for (std::size_t i = 1; i < values.size(); ++i)
        if (values[i - 1] >= values[i]) return false;
    return !values.empty();
}

constexpr bool rows_keep_the_contract() {
    for (std::size_t i = 0; i < std::size(MODEMS); ++i) {
        const ModemRow& m = MODEMS[i];
        if (m.index != static_cast<int32_t>(i)) return false;
        if (std::char_traits<char>::length(m.name) >= RMD_MODEM_BYTES) return false;
        if (!ascending(m.rates) || !holds(m.rates, m.default_rate)) return false;
        if (m.codings.size() != m.compressions.size()) return false;
        if (!holds(m.compressions, m.default_compression)) return false;
    }
    return true;
}
static_assert(rows_keep_the_contract());

}  // namespace

std::span<const ModemRow> modem_table() { return MODEMS; }

const ModemRow* modem_by_index(int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= std::size(MODEMS)) return nullptr;
    return &MODEMS[index];
}

const ModemRow* modem_by_name(const char (&field)[RMD_MODEM_BYTES]) {
    // Without a NUL inside the field, strcmp would read past its end.
    if (!std::memchr(field, '\0', RMD_MODEM_BYTES)) return nullptr;
    for (const ModemRow& row : MODEMS)
        if (std::strcmp(field, row.name) == 0) return &row;
    return nullptr;
}

bool modem_takes_compression(const ModemRow& modem, int32_t compression) {
    return std::ranges::find(modem.compressions, compression) != modem.compressions.end();
}

// Only exact rates match: 8500 is refused even though 8000 and 9600 are listed for the ZyXEL 2864.
bool modem_takes_rate(const ModemRow& modem, int32_t rate) {
    return std::ranges::binary_search(modem.rates, rate);
}

}  // namespace mv
