// US Robotics GSM framing over libgsm: the record writer and the decoder's layout search and
// decode loop.
#include "rmd/usr_gsm.h"

#include <gsm.h>

#include <cstring>
#include <initializer_list>

#include "core/arith.h"
#include "core/report.h"

namespace mv {

namespace {

constexpr int LEAD_BYTES = 2, TRAIL_BYTES = 3;
constexpr unsigned char USR_LEAD[LEAD_BYTES] = {0xFE, 0xFE};
constexpr unsigned char USR_LEAD_ALTERNATE = 0xB6;
constexpr unsigned char USR_TRAIL[TRAIL_BYTES] = {0x00, 0xA5, 0xA5};
// Frames start with the magic nibble 0xD; the decoder forces its bits 0xD0 on, so a first
// byte with bit 0x20 set still fails.
constexpr unsigned char FRAME_MAGIC_BITS = 0xD0;

static_assert(LEAD_BYTES + GSM_FRAME_BYTES + TRAIL_BYTES == USR_RECORD_BYTES);
static_assert(sizeof(gsm_frame) == GSM_FRAME_BYTES);

// A new codec state with the given options set to 0; null (reported) when it cannot be made.
gsm create_codec(std::initializer_list<int> options) {
    gsm codec = gsm_create();
    if (!codec) {
        report("gsm_create", true);
        return nullptr;
    }
    for (int option : options) {
        int value = 0;
        gsm_option(codec, option, &value);
    }
    return codec;
}

bool read_exactly(unsigned char* buffer, int bytes, Stream* in) {
    return stream_read(buffer, static_cast<std::size_t>(bytes), 1, in) == 1;
}

// The smallest i in 1..31 where the trail occupies unit[i-1..i+1], or 0 when the unit holds none.
int find_trail(const unsigned char* unit) {
    for (int i = 1; i <= GSM_FRAME_BYTES - 2; ++i)
        if (unit[i - 1] == USR_TRAIL[0] && unit[i] == USR_TRAIL[1] && unit[i + 1] == USR_TRAIL[2])
            return i;
    return 0;
}

struct Layout {
    int unit_bytes;  // bytes read per unit in the decode loop
    int frame_at;    // where the frame lies inside a unit
};

// Looks for a trail followed by a valid lead in the first USR_SYNC_TRIES units. On success
// `unit` holds the first unit to decode. False when the data ended first.
bool find_layout(Stream* in, unsigned char (&unit)[USR_RECORD_BYTES], Layout& layout) {
    for (int tries = 0; tries < USR_SYNC_TRIES; ++tries) {
        if (!read_exactly(unit, GSM_FRAME_BYTES, in)) return false;
        const int i = find_trail(unit);
        if (i == 0) continue;

        // The 33 bytes after the trail: what is left of this unit, then fresh bytes.
        unsigned char after[GSM_FRAME_BYTES];
        const int kept = GSM_FRAME_BYTES - (i + 2);
        std::memcpy(after, unit + i + 2, static_cast<std::size_t>(kept));
        if (!read_exactly(after + kept, i + 2, in)) return false;
        std::memcpy(unit, after, GSM_FRAME_BYTES);

        if (unit[0] == unit[1] && (unit[0] == USR_LEAD[0] || unit[0] == USR_LEAD_ALTERNATE)) {
            // Records: complete this one with the end of its frame and its trail.
            if (!read_exactly(unit + GSM_FRAME_BYTES, USR_RECORD_BYTES - GSM_FRAME_BYTES, in))
                return false;
            layout = {USR_RECORD_BYTES, LEAD_BYTES};
            return true;
        }
    }
    // No records found: plain frames, starting with the last 33 bytes placed in the unit.
    layout = {GSM_FRAME_BYTES, 0};
    return true;
}

}  // namespace

bool usr_gsm_encode(Stream* in, Stream* out, const PvfHeader& header) {
    gsm codec = create_codec({GSM_OPT_FAST, GSM_OPT_VERBOSE, GSM_OPT_LTP_CUT});
    if (!codec) return false;

    PvfSample block[GSM_FRAME_SAMPLES];
    gsm_signal samples[GSM_FRAME_SAMPLES];
    // Lead and trail stay in place; each frame is coded between them and the record written whole.
    unsigned char record[USR_RECORD_BYTES];
    std::memcpy(record, USR_LEAD, LEAD_BYTES);
    std::memcpy(record + LEAD_BYTES + GSM_FRAME_BYTES, USR_TRAIL, TRAIL_BYTES);
    for (;;) {
        const std::size_t filled = pvf_read_block(in, header, block, GSM_FRAME_SAMPLES);
        if (filled == 0) break;
        for (std::size_t k = 0; k < GSM_FRAME_SAMPLES; ++k)
            samples[k] = k < filled ? static_cast<gsm_signal>(narrow_to_16(block[k])) : 0;
        gsm_encode(codec, samples, record + LEAD_BYTES);
        stream_write(record, USR_RECORD_BYTES, 1, out);
        if (filled < GSM_FRAME_SAMPLES) break;
    }

    gsm_destroy(codec);
    return true;
}

void usr_gsm_record(const unsigned char* frame, unsigned char* record) {
    std::memcpy(record, USR_LEAD, LEAD_BYTES);
    std::memcpy(record + LEAD_BYTES, frame, GSM_FRAME_BYTES);
    std::memcpy(record + LEAD_BYTES + GSM_FRAME_BYTES, USR_TRAIL, TRAIL_BYTES);
}

bool usr_gsm_decode(Stream* in, Stream* out, const PvfHeader& header) {
    gsm codec = create_codec({GSM_OPT_FAST, GSM_OPT_VERBOSE});
    if (!codec) return false;

    unsigned char unit[USR_RECORD_BYTES];
    Layout layout{};
    if (find_layout(in, unit, layout)) {
        gsm_signal samples[GSM_FRAME_SAMPLES];
        PvfSample block[GSM_FRAME_SAMPLES];
        do {
            gsm_byte* frame = unit + layout.frame_at;
            frame[0] |= FRAME_MAGIC_BITS;
            if (gsm_decode(codec, frame, samples) != 0) break;
            for (int k = 0; k < GSM_FRAME_SAMPLES; ++k) block[k] = samples[k] * 256;
            pvf_write_block(out, header, block, GSM_FRAME_SAMPLES);
        } while (read_exactly(unit, layout.unit_bytes, in));
    }

    gsm_destroy(codec);
    return true;
}

}  // namespace mv
