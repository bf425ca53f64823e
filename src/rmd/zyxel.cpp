// ZyXEL ADPCM block objects: the decoder (bit unpacking and the model) and the library's own
// encoder (a plain quantiser), per width, and the stream loops that drive them.
#include "rmd/zyxel.h"

namespace mv {

namespace {

// Codes of 2 and 4 bits fill whole bytes; 3-bit codes straddle bytes and go through the
// pending bits.
template <int W>
constexpr int CODES_PER_BYTE = 8 % W == 0 ? 8 / W : 0;

template <int W>
class ZyxelDecoder final : public DroppingDecoder {
public:
    std::size_t max_samples(std::size_t bytes) const override { return (bytes * 8 + 7) / W; }

    std::size_t decode(const unsigned char* bytes, std::size_t count,
                       CodecSample* samples) override {
        if (ended_) return 0;
        constexpr int32_t code_mask = (1 << W) - 1;
        // The state in locals for the block, so that it stays in registers.
        ZyxelState s = state_;
        std::size_t n = 0;
        if constexpr (CODES_PER_BYTE<W> != 0) {
            for (std::size_t i = 0; i < count; ++i)
                for (int k = CODES_PER_BYTE<W> - 1; k >= 0; --k)
                    samples[n++] = zyxel_decode_code<W>(s, (bytes[i] >> (k * W)) & code_mask);
        } else {
            // Pending bits: the `bit_count` low bits of `accumulator`, older above newer; bits
            // above them are stale and always masked off.
            uint32_t accumulator = accumulator_;
            int bit_count = bit_count_;
            for (std::size_t i = 0; i < count; ++i) {
                accumulator = accumulator << 8 | bytes[i];
                for (bit_count += 8; bit_count >= W;) {
                    bit_count -= W;
                    samples[n++] = zyxel_decode_code<W>(
                        s, static_cast<int32_t>(accumulator >> bit_count) & code_mask);
                }
            }
            accumulator_ = accumulator;
            bit_count_ = bit_count;
        }
        state_ = s;
        return n;
    }
    // Bits too few for a code are no sample: the dropping end.

private:
    ZyxelState state_;
    uint32_t accumulator_ = 0;
    int bit_count_ = 0;
};

// The plain quantiser: the code whose reconstruction lies nearest below the difference, with
// the state moved on exactly as the decoder will. No jump depends on the audio: the sign and
// the magnitude come from comparisons whose results are added, not tested. The magnitude is
// the number of multiples j * S (j = 1 .. max) below a = |d|: the smallest k with
// a <= (k + 1) * S, capped. Plain 32-bit comparisons are exact here: the step is at most
// 2^31 >> 14 = 2^17 after any update (5 before the first), so j * S < 2^20; a leak below 2^19
// and a delta below 2^20 in magnitude keep |P| < 2^21, so with |x >> 10| <= 2^21, |d| < 2^22.
template <int W>
struct PlainQuantiser {
    static constexpr int32_t sign_bit = 1 << (W - 1);
    static constexpr int32_t max_magnitude = sign_bit - 1;

    ZyxelState s;

    int32_t code(CodecSample x) {
        using namespace zyxel;
        const int32_t step = s.step;
        const int32_t d = wrap_sub(x >> 10, s.prediction);
        const int32_t a = d < 0 ? wrap_neg(d) : d;
        // The magnitude bit by bit, from the top: each bit is set when a lies above the
        // multiple of S that the bits so far and this one make. `below` is m * S.
        int32_t magnitude = 0, below = 0;
#pragma GCC unroll 4
        for (int32_t bit = (max_magnitude + 1) / 2; bit > 0; bit /= 2) {
            const int32_t multiple = below + bit * step;
            const auto above = static_cast<uint32_t>(wrap_sub(multiple, a) >> 31);
            magnitude += static_cast<int32_t>(above & static_cast<uint32_t>(bit));
            below += static_cast<int32_t>(above & static_cast<uint32_t>(bit * step));
        }
        // All ones for a code with its sign set. The 4-bit coding never sends code 0, so there
        // magnitude 0 (d <= S) of either sign goes out with the sign set.
        const auto negative = static_cast<uint32_t>(wrap_sub(d, W == 4 ? step + 1 : 0) >> 31);
        // sign * (2m + 1) * S, negated without a jump.
        const auto odd = static_cast<uint32_t>(2 * below + step);
        const auto delta = static_cast<int32_t>((odd ^ negative) - negative) >> 1;
        const int32_t leak =
            wrap_add(wrap_mul(s.prediction, LEAK_FACTOR), LEAK_ROUNDING) >> LEAK_SHIFT;
        s.prediction = wrap_add(wrap_add(delta, leak), step & 1);
        const int32_t next =
            wrap_add(wrap_mul(step, StepFactors[W - 2][magnitude]), STEP_ROUNDING) >> STEP_SHIFT;
        s.step = next < ZYXEL_MIN_STEP ? ZYXEL_MIN_STEP : next;
        return static_cast<int32_t>(negative & static_cast<uint32_t>(sign_bit)) + magnitude;
    }
};

template <int W>
class ZyxelEncoder final : public SampleEncoder {
public:
    std::size_t max_bytes(std::size_t samples) const override { return (samples * W + 7) / 8 + 1; }

    std::size_t encode(const CodecSample* samples, std::size_t count,
                       unsigned char* bytes) override {
        PlainQuantiser<W> q = quantiser_;
        std::size_t n = 0, i = 0;
        if constexpr (CODES_PER_BYTE<W> != 0) {
            // Up to a byte boundary, then whole bytes gathered in a local, out of the state's
            // chain, then what is left of the block.
            for (; i < count && packer_.pending_bits() != 0; ++i)
                n += packer_.push(q.code(samples[i]), bytes + n);
            for (; i + CODES_PER_BYTE<W> <= count; i += CODES_PER_BYTE<W>) {
                uint32_t byte = 0;
                for (int k = 0; k < CODES_PER_BYTE<W>; ++k)
                    byte = byte << W | static_cast<uint32_t>(q.code(samples[i + k]));
                bytes[n++] = static_cast<unsigned char>(byte);
            }
        }
        for (; i < count; ++i) n += packer_.push(q.code(samples[i]), bytes + n);
        quantiser_ = q;
        return n;
    }

    std::size_t flush(unsigned char* bytes) override { return packer_.flush(bytes); }

private:
    PlainQuantiser<W> quantiser_;
    ZyxelPacker<W> packer_;
};

template <template <int> class Object, class Base>
std::unique_ptr<Base> of_width(int32_t width) {
    switch (width) {
        case 2:
            return std::make_unique<Object<2>>();
        case 3:
            return std::make_unique<Object<3>>();
        case 4:
            return std::make_unique<Object<4>>();
        default:
            return nullptr;
    }
}

// Bytes per block: their samples (at most four a byte) fill at most one block of samples.
constexpr std::size_t CODE_BYTES = PVF_BLOCK_SAMPLES / 4;

// A block of bytes is read, decoded into a block of samples and written; the input ends
// exactly where a byte is missing.
template <int W>
void decode_codes(Stream* in, Stream* out, const PvfHeader& header) {
    ZyxelDecoder<W> decoder;
    unsigned char bytes[CODE_BYTES];
    PvfSample samples[PVF_BLOCK_SAMPLES];
    for (std::size_t got; (got = stream_read(bytes, 1, CODE_BYTES, in)) > 0;)
        pvf_write_block(out, header, samples, decoder.decode(bytes, got, samples));
}

// A block of samples is read, coded into a block of bytes and written; after the last one
// (the first that is short), the last partial byte.
template <int W>
void encode_samples(Stream* in, Stream* out, const PvfHeader& header) {
    ZyxelEncoder<W> encoder;
    PvfSample samples[PVF_BLOCK_SAMPLES];
    unsigned char bytes[PVF_BLOCK_SAMPLES];
    for (;;) {
        const std::size_t got = pvf_read_block(in, header, samples, PVF_BLOCK_SAMPLES);
        std::size_t n = encoder.encode(samples, got, bytes);
        if (got < PVF_BLOCK_SAMPLES) n += encoder.flush(bytes + n);
        stream_write(bytes, 1, n, out);
        if (got < PVF_BLOCK_SAMPLES) return;
    }
}

}  // namespace

std::unique_ptr<SampleDecoder> zyxel_decoder(int32_t width) {
    return of_width<ZyxelDecoder, SampleDecoder>(zyxel_width(width));
}

std::unique_ptr<SampleEncoder> zyxel_encoder(int32_t width) {
    // 30 names the 3-bit coding only in what is read.
    return width == 30 ? nullptr : of_width<ZyxelEncoder, SampleEncoder>(width);
}

bool zyxel_decode(Stream* in, Stream* out, int32_t width, const PvfHeader& header) {
    switch (zyxel_width(width)) {
        case 2:
            decode_codes<2>(in, out, header);
            return true;
        case 3:
            decode_codes<3>(in, out, header);
            return true;
        case 4:
            decode_codes<4>(in, out, header);
            return true;
        default:
            return false;
    }
}

void zyxel_encode(Stream* in, Stream* out, int32_t width, const PvfHeader& header) {
    switch (width) {
        case 2:
            return encode_samples<2>(in, out, header);
        case 3:
            return encode_samples<3>(in, out, header);
        case 4:
            return encode_samples<4>(in, out, header);
        default:
            return;
    }
}

}  // namespace mv
