// US Robotics GSM framing over libgsm: the record encoder, the decoder with its layout search,
// and the stream loops over them.
#include "rmd/usr_gsm.h"

#include <gsm.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <utility>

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

class UsrGsmEncoder final : public SampleEncoder {
public:
    explicit UsrGsmEncoder(gsm codec) : codec_(codec) {}
    explicit UsrGsmEncoder(std::unique_ptr<GsmFrameCoder> coder) : coder_(std::move(coder)) {}
    ~UsrGsmEncoder() override {
        if (codec_) gsm_destroy(codec_);
    }
    UsrGsmEncoder(const UsrGsmEncoder&) = delete;
    UsrGsmEncoder& operator=(const UsrGsmEncoder&) = delete;

    std::size_t max_bytes(std::size_t samples) const override {
        return (samples / GSM_FRAME_SAMPLES + 1) * USR_RECORD_BYTES;
    }

    std::size_t encode(const CodecSample* samples, std::size_t count,
                       unsigned char* bytes) override {
        std::size_t n = 0;
        for (std::size_t i = 0; i < count; ++i) {
            frame_[filled_++] = static_cast<gsm_signal>(narrow_to_16(samples[i]));
            if (filled_ == GSM_FRAME_SAMPLES) n += record(bytes + n);
        }
        return n;
    }

    std::size_t flush(unsigned char* bytes) override {
        if (filled_ == 0) return 0;
        while (filled_ < GSM_FRAME_SAMPLES) frame_[filled_++] = 0;
        return record(bytes);
    }

private:
    std::size_t record(unsigned char* bytes) {
        std::memcpy(bytes, USR_LEAD, LEAD_BYTES);
        if (coder_)
            coder_->code(frame_, bytes + LEAD_BYTES);
        else
            gsm_encode(codec_, frame_, bytes + LEAD_BYTES);
        std::memcpy(bytes + LEAD_BYTES + GSM_FRAME_BYTES, USR_TRAIL, TRAIL_BYTES);
        filled_ = 0;
        return USR_RECORD_BYTES;
    }

    gsm codec_ = nullptr;
    std::unique_ptr<GsmFrameCoder> coder_;  // in place of libgsm's encoder, when given
    gsm_signal frame_[GSM_FRAME_SAMPLES];
    int filled_ = 0;
};

// The smallest i in 1..31 where the trail occupies unit[i-1..i+1], or 0 when the unit holds none.
int find_trail(const unsigned char* unit) {
    for (int i = 1; i <= GSM_FRAME_BYTES - 2; ++i)
        if (unit[i - 1] == USR_TRAIL[0] && unit[i] == USR_TRAIL[1] && unit[i + 1] == USR_TRAIL[2])
            return i;
    return 0;
}

struct Layout {
    int unit_bytes;  // bytes per unit after the first
    int frame_at;    // where the frame lies inside a unit
};

// The most bytes the layout search reads: per try a unit and at most a unit after its trail,
// then the end of a record.
constexpr std::size_t SEARCH_BYTES =
    USR_SYNC_TRIES * 2 * GSM_FRAME_BYTES + (USR_RECORD_BYTES - GSM_FRAME_BYTES);

// The first bytes of the data, read front to back by the layout search.
struct SearchBytes {
    const unsigned char* bytes;
    std::size_t size;
    std::size_t at = 0;
    bool take(unsigned char* into, int count) {
        if (size - at < static_cast<std::size_t>(count)) return false;
        std::memcpy(into, bytes + at, static_cast<std::size_t>(count));
        at += static_cast<std::size_t>(count);
        return true;
    }
};

// Looks for a trail followed by a valid lead in the first USR_SYNC_TRIES units. On success
// `unit` holds the first unit to decode. False when the bytes ran out first.
bool find_layout(SearchBytes& in, unsigned char (&unit)[USR_RECORD_BYTES], Layout& layout) {
    for (int tries = 0; tries < USR_SYNC_TRIES; ++tries) {
        if (!in.take(unit, GSM_FRAME_BYTES)) return false;
        const int i = find_trail(unit);
        if (i == 0) continue;

        // The 33 bytes after the trail: what is left of this unit, then fresh bytes.
        unsigned char after[GSM_FRAME_BYTES];
        const int kept = GSM_FRAME_BYTES - (i + 2);
        std::memcpy(after, unit + i + 2, static_cast<std::size_t>(kept));
        if (!in.take(after + kept, i + 2)) return false;
        std::memcpy(unit, after, GSM_FRAME_BYTES);

        if (unit[0] == unit[1] && (unit[0] == USR_LEAD[0] || unit[0] == USR_LEAD_ALTERNATE)) {
            // Records: complete this one with the end of its frame and its trail.
            if (!in.take(unit + GSM_FRAME_BYTES, USR_RECORD_BYTES - GSM_FRAME_BYTES)) return false;
            layout = {USR_RECORD_BYTES, LEAD_BYTES};
            return true;
        }
    }
    // No records found: plain frames, starting with the last 33 bytes placed in the unit.
    layout = {GSM_FRAME_BYTES, 0};
    return true;
}

// The first bytes are kept until the layout search has what it reads (or the data ends); units
// then follow one another, each decoded once whole.
class UsrGsmDecoder final : public SampleDecoder {
public:
    explicit UsrGsmDecoder(gsm codec) : codec_(codec) {}
    ~UsrGsmDecoder() override { gsm_destroy(codec_); }
    UsrGsmDecoder(const UsrGsmDecoder&) = delete;
    UsrGsmDecoder& operator=(const UsrGsmDecoder&) = delete;

    std::size_t max_samples(std::size_t bytes) const override {
        return ((bytes + SEARCH_BYTES) / GSM_FRAME_BYTES + 2) * GSM_FRAME_SAMPLES;
    }

    std::size_t decode(const unsigned char* bytes, std::size_t count,
                       CodecSample* samples) override {
        if (ended_) return 0;
        std::size_t n = 0;
        if (!layout_.unit_bytes) {
            const std::size_t kept = std::min(count, SEARCH_BYTES - searched_);
            std::memcpy(search_ + searched_, bytes, kept);
            searched_ += kept;
            bytes += kept;
            count -= kept;
            if (!start(samples, n, false)) return n;
        }
        while (count > 0 && !ended_) {
            const std::size_t want = static_cast<std::size_t>(layout_.unit_bytes) - unit_filled_;
            const std::size_t take = count < want ? count : want;
            std::memcpy(unit_ + unit_filled_, bytes, take);
            unit_filled_ += take;
            bytes += take;
            count -= take;
            if (unit_filled_ == static_cast<std::size_t>(layout_.unit_bytes))
                n += decode_unit(samples + n);
        }
        return n;
    }

    std::size_t finish(CodecSample* samples) override {
        std::size_t n = 0;
        if (!ended_ && !layout_.unit_bytes) start(samples, n, true);
        ended_ = true;
        return n;
    }

    bool ended() const override { return ended_; }

private:
    // Runs the layout search over the bytes kept; once it has found one, decodes the first unit
    // and takes the bytes after those searched as the start of the next. False while it waits
    // for more bytes (or, at the end, found none: the data then gives nothing).
    bool start(CodecSample* samples, std::size_t& n, bool at_end) {
        SearchBytes in{search_, searched_};
        Layout layout{};
        if (!find_layout(in, unit_, layout)) {
            if (at_end || searched_ == SEARCH_BYTES) ended_ = true;
            return false;
        }
        layout_ = layout;
        n += decode_unit(samples + n);
        for (std::size_t at = in.at; at < searched_ && !ended_;) {
            const std::size_t take =
                std::min(searched_ - at, static_cast<std::size_t>(layout_.unit_bytes));
            std::memcpy(unit_, search_ + at, take);
            unit_filled_ = take;
            at += take;
            if (take == static_cast<std::size_t>(layout_.unit_bytes)) n += decode_unit(samples + n);
        }
        return !ended_;
    }

    std::size_t decode_unit(CodecSample* samples) {
        unit_filled_ = 0;
        gsm_byte* frame = unit_ + layout_.frame_at;
        frame[0] |= FRAME_MAGIC_BITS;
        gsm_signal decoded[GSM_FRAME_SAMPLES];
        if (gsm_decode(codec_, frame, decoded) != 0) {
            ended_ = true;
            return 0;
        }
        for (int k = 0; k < GSM_FRAME_SAMPLES; ++k) samples[k] = decoded[k] * 256;
        return GSM_FRAME_SAMPLES;
    }

    gsm codec_;
    unsigned char search_[SEARCH_BYTES];
    std::size_t searched_ = 0;
    Layout layout_{};  // unit_bytes 0 while the layout is not known
    unsigned char unit_[USR_RECORD_BYTES];
    std::size_t unit_filled_ = 0;
    bool ended_ = false;
};

}  // namespace

std::unique_ptr<SampleEncoder> usr_gsm_encoder() {
    gsm codec = create_codec({GSM_OPT_FAST, GSM_OPT_VERBOSE, GSM_OPT_LTP_CUT});
    if (!codec) return nullptr;
    return std::make_unique<UsrGsmEncoder>(codec);
}

std::unique_ptr<SampleEncoder> usr_gsm_encoder(std::unique_ptr<GsmFrameCoder> coder) {
    if (!coder) return nullptr;
    return std::make_unique<UsrGsmEncoder>(std::move(coder));
}

std::unique_ptr<SampleDecoder> usr_gsm_decoder() {
    gsm codec = create_codec({GSM_OPT_FAST, GSM_OPT_VERBOSE});
    if (!codec) return nullptr;
    return std::make_unique<UsrGsmDecoder>(codec);
}

bool usr_gsm_encode(Stream* in, Stream* out, const PvfHeader& header) {
    const auto encoder = usr_gsm_encoder();
    if (!encoder) return false;
    PvfSample block[GSM_FRAME_SAMPLES];
    unsigned char record[USR_RECORD_BYTES];
    for (;;) {
        const std::size_t filled = pvf_read_block(in, header, block, GSM_FRAME_SAMPLES);
        if (filled == 0) break;
        std::size_t n = encoder->encode(block, filled, record);
        if (filled < GSM_FRAME_SAMPLES) n += encoder->flush(record + n);
        stream_write(record, n, 1, out);
        if (filled < GSM_FRAME_SAMPLES) break;
    }
    return true;
}

bool usr_gsm_decode(Stream* in, Stream* out, const PvfHeader& header) {
    const auto decoder = usr_gsm_decoder();
    if (!decoder) return false;
    constexpr std::size_t BLOCK_BYTES = 8 * USR_RECORD_BYTES;
    unsigned char bytes[BLOCK_BYTES];
    PvfSample samples[((BLOCK_BYTES + SEARCH_BYTES) / GSM_FRAME_BYTES + 2) * GSM_FRAME_SAMPLES];
    static_assert(sizeof samples / sizeof samples[0] >=
                  (BLOCK_BYTES + SEARCH_BYTES) / GSM_FRAME_BYTES * GSM_FRAME_SAMPLES);
    for (std::size_t got; !decoder->ended() && (got = stream_read(bytes, 1, BLOCK_BYTES, in)) > 0;)
        pvf_write_block(out, header, samples, decoder->decode(bytes, got, samples));
    pvf_write_block(out, header, samples, decoder->finish(samples));
    return true;
}

}  // namespace mv
