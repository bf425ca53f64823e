// The RMD header and the two drivers between PVF and RMD; which modem, compression and speed go
// together, and which codec handles the samples, is the modem table's.
#include "rmd/rmd.h"

#include <cstring>

#include "core/byte_order.h"

namespace mv {

// Converts between PVF and RMD by handing run_conversion an object whose steps read one header,
// write the other and then run the modem's codec. The steps pass state to each other through
// members: reading the input header sets the compression and speed that the later steps check and
// use, so it has to come first. The RMD header is packed and unpacked byte by byte at fixed
// offsets, independent of the host's byte order. A setting the modem does not take ends the
// conversion with an error code before the codec runs.
const RmdHeader RMD_DEFAULT_HEADER = {{'R', 'M', 'D', '1'}, {}, 0, 0, 0, {}};

namespace {

constexpr char RMD_MAGIC[4] = {'R', 'M', 'D', '1'};

class PvfToRmd final : public FromPvfSteps {
public:
    PvfToRmd(const ModemRow& modem, int16_t compression_setting)
        : FromPvfSteps(ERR_PVF_TO_RMD), modem_(modem), compression_setting_(compression_setting) {
        // Copies the NUL too, which modem_by_name needs to find the name again. The rest of the
        // field is already zero from RMD_DEFAULT_HEADER.
        std::memcpy(rmd_.modem, modem.name, std::strlen(modem.name) + 1);
    }

    // A setting of 0x0104 counts as 4 and 0x00FF as -1. Nothing is refused here;
    // write_output_header checks the result against the modem.
    int32_t after_pvf_header() override {
        // Only the low 8 bits of the setting count, as a signed number.
        compression_ = static_cast<int8_t>(static_cast<uint8_t>(compression_setting_ & 0xFF));
        rmd_.compression = static_cast<int16_t>(compression_);
        // The field has 16 bits while a PVF speed may reach 50000, so 40000 would turn into
        // -25536. Such a header is not written, because write_output_header checks the full
        // pvf_.speed against the modem's rates first.
        rmd_.speed = static_cast<int16_t>(static_cast<uint16_t>(pvf_.speed & 0xFFFF));
        rmd_.bits = static_cast<int8_t>(compression_);
        return CONVERT_OK;
    }

    // Both checks come before the write, so a refused setting leaves no header in the output. If
    // both are wrong, the compression is the one reported.
    int32_t write_output_header(Stream* out) override {
        if (!modem_takes_compression(modem_, compression_)) return ERR_COMPRESSION;
        if (!modem_takes_rate(modem_, pvf_.speed)) return ERR_SPEED;
        return rmd_write_header(out, rmd_) ? CONVERT_OK : ERR_RMD_HEADER_WRITE;
    }

    int32_t body(Stream* in, Stream* out) override {
        return modem_.encode(in, out, compression_, pvf_) ? CONVERT_OK : ERR_PVF_TO_RMD;
    }

    // ERR_PVF_TO_RMD has two sources, a codec that could not run and the write-failure code given
    // to the base class. ERR_SPEED and a failed header write are not in the set.
    bool hands_back(int32_t result) const override {
        return result == CONVERT_OK || result == ERR_COMPRESSION || result == ERR_PVF_TO_RMD;
    }

private:
    const ModemRow& modem_;
    int16_t compression_setting_;
    int32_t compression_ = 0;
    RmdHeader rmd_ = RMD_DEFAULT_HEADER;
};

class RmdToPvf final : public ToPvfSteps {
public:
    RmdToPvf(const PvfForm& pvf, const unsigned char* separate_header)
        : ToPvfSteps(ERR_RMD_TO_PVF, pvf), separate_header_(separate_header) {}

    // With a separate header nothing is read from the stream, which then starts at the first
    // sample byte, and the magic is not compared.
    int32_t read_input_header(Stream* in) override {
        RmdHeader rmd;
        if (separate_header_)
            rmd = rmd_header_from_bytes(separate_header_);
        else if (!rmd_read_header(in, rmd))
            return ERR_RMD_HEADER_READ;

        // An unknown name gives null and is no error yet. It matters here only if the speed is 0;
        // otherwise body refuses it after the output header step.
        modem_ = modem_by_name(rmd.modem);
        compression_ = rmd.compression;
        pvf_.speed = rmd.speed;
        // Speed 0 needs a known modem to supply a rate: 8000 for the US Robotics, 9600 for either
        // ZyXEL. This must be settled here because the inherited output step writes pvf_.speed
        // into the PVF header.
        if (pvf_.speed == 0) {
            if (!modem_) return ERR_MODEM_TYPE;
            pvf_.speed = modem_->default_rate;
        }
        return CONVERT_OK;
    }

    int32_t body(Stream* in, Stream* out) override {
        // An unknown modem is refused like a compression it does not take.
        if (!modem_ || !modem_takes_compression(*modem_, compression_)) return ERR_COMPRESSION;
        // The decoder writes through pvf_, whose writer and coding were chosen when
        // write_output_header ran, so the header step must come before this one.
        return modem_->decode(in, out, compression_, pvf_) ? CONVERT_OK : ERR_RMD_TO_PVF;
    }

    bool hands_back(int32_t result) const override {
        return result == CONVERT_OK || result == ERR_COMPRESSION || result == ERR_RMD_TO_PVF;
    }

private:
    const unsigned char* separate_header_;
    const ModemRow* modem_ = nullptr;
    int32_t compression_ = 0;
};

}  // namespace

// The 16-bit fields are assembled low byte first and then sign-extended: bytes 0x40 0x1F at offset
// 22 give 0x1F40, a speed of 8000.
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

// The casts to uint16_t keep the bit pattern of negative values, so rmd_header_from_bytes gets the
// same numbers back.
void rmd_header_to_bytes(const RmdHeader& header, unsigned char* bytes) {
    std::memcpy(bytes, header.magic, sizeof header.magic);
    std::memcpy(bytes + 4, header.modem, sizeof header.modem);
    store_le16(bytes + 20, static_cast<uint16_t>(header.compression));
    store_le16(bytes + 22, static_cast<uint16_t>(header.speed));
    bytes[24] = static_cast<unsigned char>(header.bits);
    std::memcpy(bytes + 25, header.reserved, sizeof header.reserved);
}

bool rmd_read_header(Stream* in, RmdHeader& header) {
    unsigned char bytes[RMD_HEADER_BYTES];
    if (stream_read(bytes, RMD_HEADER_BYTES, 1, in) != 1) return false;
    // The header is filled before the magic is compared, so after a false result it may hold
    // rejected data; a short read leaves it unchanged.
    header = rmd_header_from_bytes(bytes);
    return std::memcmp(header.magic, RMD_MAGIC, sizeof RMD_MAGIC) == 0;
}

bool rmd_write_header(Stream* out, const RmdHeader& header) {
    unsigned char bytes[RMD_HEADER_BYTES];
    rmd_header_to_bytes(header, bytes);
    return stream_write(bytes, RMD_HEADER_BYTES, 1, out) == 1;
}

int32_t pvf_to_rmd(const Locations& where, const void* input, void* output, const RmdForm& rmd) {
    // The modem is checked before anything is opened.
    const ModemRow* modem = modem_by_index(rmd.modem);
    if (!modem) return ERR_MODEM_TYPE;
    // The object keeps a reference to the row, which is valid throughout because the table is
    // constant static data.
    PvfToRmd steps(*modem, rmd.compression);
    return run_conversion(where, input, output, steps);
}

int32_t rmd_to_pvf(const Locations& where, const void* input, void* output, const PvfForm& pvf,
                   const unsigned char* separate_header) {
    // No modem check is possible up front, as the modem is known only once the header has been
    // read.
    RmdToPvf steps(pvf, separate_header);
    return run_conversion(where, input, output, steps);
}

}  // namespace mv
