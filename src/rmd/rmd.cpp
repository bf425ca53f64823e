// The RMD header and modem table, and the two drivers between PVF and RMD: which modem,
// compression and speed go together, and which codec handles the samples.
#include "rmd/rmd.h"

#include <cstring>

#include "core/byte_order.h"
#include "rmd/usr_gsm.h"
#include "rmd/zyxel.h"

namespace mv {

const RmdHeader RMD_DEFAULT_HEADER = {{'R', 'M', 'D', '1'}, {}, 0, 0, 0, {}};

const char* const ModemNames[MODEM_COUNT] = {"US Robotics", "ZyXEL 1496", "ZyXEL 2864"};

// Reading accepts a compression per modem; writing also the speed of the PVF input.
bool rmd_compression_accepted(int32_t modem, int32_t compression) {
    if (modem == MODEM_US_ROBOTICS) return compression == 1;
    return compression == 2 || compression == 4;
}

bool rmd_speed_accepted(int32_t modem, int32_t speed) {
    switch (modem) {
        case MODEM_US_ROBOTICS:
            return speed == 8000;
        case MODEM_ZYXEL_1496:
            return speed == 9600;
        default:
            return speed == 7200 || speed == 8000 || speed == 9600 || speed == 11025;
    }
}

int32_t rmd_default_speed(int32_t modem) { return modem == MODEM_US_ROBOTICS ? 8000 : 9600; }

namespace {

constexpr char RMD_MAGIC[4] = {'R', 'M', 'D', '1'};

class PvfToRmd final : public FromPvfSteps {
public:
    PvfToRmd(int32_t modem, int16_t compression_setting)
        : FromPvfSteps(ERR_PVF_TO_RMD), modem_(modem), compression_setting_(compression_setting) {
        std::memcpy(rmd_.modem, ModemNames[modem], std::strlen(ModemNames[modem]) + 1);
    }

    int32_t after_pvf_header() override {
        // Only the low 8 bits of the setting count, as a signed number.
        compression_ = static_cast<int8_t>(static_cast<uint8_t>(compression_setting_ & 0xFF));
        rmd_.compression = static_cast<int16_t>(compression_);
        rmd_.speed = static_cast<int16_t>(static_cast<uint16_t>(pvf_.speed & 0xFFFF));
        rmd_.bits = static_cast<int8_t>(compression_);
        return CONVERT_OK;
    }

    int32_t write_output_header(Stream* out) override {
        if (!rmd_compression_accepted(modem_, compression_)) return ERR_COMPRESSION;
        if (!rmd_speed_accepted(modem_, pvf_.speed)) return ERR_SPEED;
        return rmd_write_header(out, rmd_) == 0 ? CONVERT_OK : ERR_RMD_HEADER_WRITE;
    }

    int32_t body(Stream* in, Stream* out) override {
        const int result = modem_ == MODEM_US_ROBOTICS ? usr_gsm_encode(in, out, pvf_)
                                                       : zyxel_encode(in, out, compression_, pvf_);
        return result == 0 ? CONVERT_OK : ERR_PVF_TO_RMD;
    }

    bool hands_back(int32_t result) const override {
        return result == CONVERT_OK || result == ERR_COMPRESSION || result == ERR_PVF_TO_RMD;
    }

private:
    int32_t modem_;
    int16_t compression_setting_;
    int32_t compression_ = 0;
    RmdHeader rmd_ = RMD_DEFAULT_HEADER;
};

class RmdToPvf final : public ToPvfSteps {
public:
    RmdToPvf(const PvfForm& pvf, const unsigned char* separate_header)
        : ToPvfSteps(ERR_RMD_TO_PVF, pvf), separate_header_(separate_header) {}

    int32_t read_input_header(Stream* in) override {
        RmdHeader rmd;
        if (separate_header_)
            rmd = rmd_header_from_bytes(separate_header_);
        else if (rmd_read_header(in, &rmd) != 0)
            return ERR_RMD_HEADER_READ;

        modem_ = rmd_modem_index(rmd.modem);
        compression_ = rmd.compression;
        pvf_.speed = rmd.speed;
        if (pvf_.speed == 0) {
            if (modem_ < 0) return ERR_MODEM_TYPE;
            pvf_.speed = rmd_default_speed(modem_);
        }
        return CONVERT_OK;
    }

    int32_t body(Stream* in, Stream* out) override {
        // An unknown modem is refused like a compression it does not take.
        if (modem_ < 0 || !rmd_compression_accepted(modem_, compression_)) return ERR_COMPRESSION;
        const int result = modem_ == MODEM_US_ROBOTICS ? usr_gsm_decode(in, out, pvf_)
                                                       : zyxel_decode(in, out, compression_, pvf_);
        return result == 0 ? CONVERT_OK : ERR_RMD_TO_PVF;
    }

    bool hands_back(int32_t result) const override {
        return result == CONVERT_OK || result == ERR_COMPRESSION || result == ERR_RMD_TO_PVF;
    }

private:
    const unsigned char* separate_header_;
    int32_t modem_ = -1;
    int32_t compression_ = 0;
};

}  // namespace

int32_t rmd_modem_index(const char (&modem)[RMD_MODEM_BYTES]) {
    if (!std::memchr(modem, '\0', RMD_MODEM_BYTES)) return -1;
    for (int32_t i = 0; i < MODEM_COUNT; ++i)
        if (std::strcmp(modem, ModemNames[i]) == 0) return i;
    return -1;
}

RmdHeader rmd_header_from_bytes(const unsigned char* bytes) {
    RmdHeader h;
    std::memcpy(h.magic, bytes, sizeof h.magic);
    std::memcpy(h.modem, bytes + 4, sizeof h.modem);
    h.compression = static_cast<int16_t>(sign_extend16(load_le16(bytes + 20)));
    h.speed = static_cast<int16_t>(sign_extend16(load_le16(bytes + 22)));
    h.bits = static_cast<int8_t>(bytes[24]);
    std::memcpy(h.reserved, bytes + 25, sizeof h.reserved);
    return h;
}

void rmd_header_to_bytes(const RmdHeader& header, unsigned char* bytes) {
    std::memcpy(bytes, header.magic, sizeof header.magic);
    std::memcpy(bytes + 4, header.modem, sizeof header.modem);
    store_le16(bytes + 20, static_cast<uint16_t>(header.compression));
    store_le16(bytes + 22, static_cast<uint16_t>(header.speed));
    bytes[24] = static_cast<unsigned char>(header.bits);
    std::memcpy(bytes + 25, header.reserved, sizeof header.reserved);
}

int rmd_read_header(Stream* in, RmdHeader* header) {
    unsigned char bytes[RMD_HEADER_BYTES];
    if (stream_read(bytes, RMD_HEADER_BYTES, 1, in) != 1) return 1;
    *header = rmd_header_from_bytes(bytes);
    return std::memcmp(header->magic, RMD_MAGIC, sizeof RMD_MAGIC) == 0 ? 0 : 1;
}

int rmd_write_header(Stream* out, const RmdHeader& header) {
    unsigned char bytes[RMD_HEADER_BYTES];
    rmd_header_to_bytes(header, bytes);
    return stream_write(bytes, RMD_HEADER_BYTES, 1, out) == 1 ? 0 : 1;
}

int32_t pvf_to_rmd(const Locations& where, const void* input, void* output, const RmdForm& rmd) {
    // The modem is checked before anything is opened.
    const int32_t modem = rmd.modem;
    if (modem < 0 || modem >= MODEM_COUNT) return ERR_MODEM_TYPE;
    PvfToRmd steps(modem, rmd.compression);
    return run_conversion(where, input, output, steps);
}

int32_t rmd_to_pvf(const Locations& where, const void* input, void* output, const PvfForm& pvf,
                   const unsigned char* separate_header) {
    RmdToPvf steps(pvf, separate_header);
    return run_conversion(where, input, output, steps);
}

}  // namespace mv
