// The block objects of the codec layer: blocks of any size give what one whole block gives and
// what the stream loops give, the explicit ends, and the refused settings.
#include "core/codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "codec_support.h"
#include "lin/lin.h"
#include "rmd/usr_gsm.h"
#include "rmd/zyxel.h"
#include "support.h"
#include "wav/wav.h"

namespace {

using namespace mv;

// Block sizes from 1 up to `largest`, at random: splits that land anywhere in a unit.
std::vector<std::size_t> random_splits(std::size_t total, std::size_t largest, uint32_t seed) {
    // The fixed seed makes a split repeat on each run with the same standard library, so a failing
    // case can be run again.
    std::mt19937 rng(seed);
    std::vector<std::size_t> sizes;
    for (std::size_t at = 0; at < total;) {
        std::size_t n = std::uniform_int_distribution<std::size_t>(1, largest)(rng);
        // The last draw is cut to what is left, so the sizes add up to exactly total: with 10
        // bytes and draws of 7 and 5, the list is 7, 3. A total of 0 gives an empty list.
        if (n > total - at) n = total - at;
        sizes.push_back(n);
        at += n;
    }
    return sizes;
}

// Feeds the blocks to one decoder in order, then calls finish, and joins what each call returns.
// The sizes must add up to no more than bytes.size(), as nothing here checks it; bytes past their
// sum are not fed.
Samples decode_blocks(SampleDecoder& d, const Bytes& bytes, const std::vector<std::size_t>& sizes) {
    Samples out;
    std::size_t at = 0;
    for (std::size_t n : sizes) {
        // decode gets a bare pointer with no capacity, so the room is made from max_samples first
        // and then shrunk to the count returned. A decoder that writes more than it announced
        // would overrun this vector.
        Samples block(d.max_samples(n));
        block.resize(d.decode(bytes.data() + at, n, block.data()));
        out.insert(out.end(), block.begin(), block.end());
        at += n;
    }
    // finish can still yield samples held back from the last block. The extra element keeps the
    // vector non-empty, so finish gets a real pointer even where max_samples(0) is 0.
    Samples last(d.max_samples(0) + 1);
    last.resize(d.finish(last.data()));
    out.insert(out.end(), last.begin(), last.end());
    return out;
}

// The encoding twin of decode_blocks: one encoder takes the blocks in order, and flush then gives
// the bits or samples still held. The sizes must not add up to more than samples.size().
Bytes encode_blocks(SampleEncoder& e, const Samples& samples,
                    const std::vector<std::size_t>& sizes) {
    Bytes out;
    std::size_t at = 0;
    for (std::size_t n : sizes) {
        Bytes block(e.max_bytes(n));
        block.resize(e.encode(samples.data() + at, n, block.data()));
        out.insert(out.end(), block.begin(), block.end());
        at += n;
    }
    // max_bytes(0) has to cover what flush writes, since no new samples come with it.
    Bytes last(e.max_bytes(0));
    last.resize(e.flush(last.data()));
    out.insert(out.end(), last.begin(), last.end());
    return out;
}

Bytes random_bytes(std::size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& c : b) c = static_cast<uint8_t>(rng());
    return b;
}

// Speech-like samples at the library's scale, some beyond full scale.
Samples random_samples(std::size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Samples s(n);
    int32_t x = 0;
    for (auto& v : s) {
        // The remainder is made signed before the subtraction, so a step runs from -200000 to
        // 200000 instead of wrapping as unsigned.
        x += static_cast<int32_t>(rng() % 400001) - 200000;
        // Halving pulls the walk back once it passes the bound: 9,500,000 becomes 4,750,000.
        // Values therefore stay within 0x900000 either way and the sum cannot overflow.
        if (x > 0x900000 || x < -0x900000) x /= 2;
        v = x;
    }
    return s;
}

TEST(ZyxelBlocks, AnySplitGivesTheStreamLoopsOutput) {
    const PvfHeader h = binary32();
    for (int32_t width : {2, 3, 4}) {
        const Bytes codes = random_bytes(1001, 3 + width);
        // The stream loop's output is the reference; the block objects are held to it and not to
        // stored values.
        const CodecRun stream = run_on_memory(
            codes, [&](Stream* in, Stream* out) { return zyxel_decode(in, out, width, h); });
        const Samples expected = from_binary32(stream.output);
        // Only whole codes count: 8008 bits give 4004 samples at width 2, 2002 at width 4, and
        // 2669 at width 3 with one bit left over.
        ASSERT_EQ(expected.size(), 1001u * 8 / width);
        for (std::size_t largest : {1, 2, 7, 300}) {
            // A decoder carries its model state and leftover bits from block to block and ends
            // with finish, so each split needs a new one.
            auto d = zyxel_decoder(width);
            EXPECT_EQ(decode_blocks(*d, codes, random_splits(codes.size(), largest, width)),
                      expected)
                << width << " " << largest;
        }

        // 1003 samples: every width ends in a partial byte.
        const Samples samples = random_samples(1003, width);
        const CodecRun coded = run_on_memory(as_binary32(samples), [&](Stream* in, Stream* out) {
            zyxel_encode(in, out, width, h);
            return true;
        });
        // The bits are rounded up to whole bytes: 2006 bits make 251 bytes, 3009 make 377 and 4012
        // make 502.
        ASSERT_EQ(coded.output.size(), (1003u * width + 7) / 8);
        for (std::size_t largest : {1, 3, 5, 2000}) {
            auto e = zyxel_encoder(width);
            EXPECT_EQ(hex(encode_blocks(*e, samples, random_splits(1003, largest, 9 + width))),
                      hex(coded.output))
                << width << " " << largest;
        }
    }
}

TEST(ZyxelBlocks, ExplicitEnds) {
    // A last partial byte has its low bits zero, and comes once.
    auto e = zyxel_encoder(3);
    unsigned char bytes[8];
    const Samples one = {0x400000};
    // One 3-bit code does not fill a byte, so nothing comes out yet and the code waits in the
    // encoder for flush.
    EXPECT_EQ(e->encode(one.data(), 1, bytes), 0u);
    ASSERT_EQ(e->flush(bytes), 1u);
    // The code sits in the top three bits; the mask covers the five bits of padding below it.
    EXPECT_EQ(bytes[0] & 0x1F, 0);
    EXPECT_EQ(e->flush(bytes), 0u);

    // Bits too few for a code are no sample; after the end, nothing more is decoded.
    auto d = zyxel_decoder(3);
    CodecSample samples[16];
    const unsigned char two[2] = {0xFF, 0xFF};
    // Sixteen bits hold five 3-bit codes and one spare bit. The spare bit is kept, as a further
    // block could complete it, until finish drops it.
    EXPECT_EQ(d->decode(two, 2, samples), 5u);
    EXPECT_FALSE(d->ended());
    EXPECT_EQ(d->finish(samples), 0u);
    EXPECT_TRUE(d->ended());
    EXPECT_EQ(d->decode(two, 2, samples), 0u);
}

TEST(ZyxelBlocks, WidthsTaken) {
    for (int32_t width : {0, 1, 5, 8, 29, 31, -2}) {
        // A refused width is reported by a null pointer, so a caller must test the result before
        // using it.
        EXPECT_EQ(zyxel_decoder(width), nullptr) << width;
        EXPECT_EQ(zyxel_encoder(width), nullptr) << width;
    }
    // 30 names the 3-bit coding in data that is read.
    const Bytes codes = random_bytes(50, 1);
    EXPECT_EQ(decode_blocks(*zyxel_decoder(30), codes, {50}),
              decode_blocks(*zyxel_decoder(3), codes, {50}));
    // The encoder takes only the plain width, so code that passes a width from read data on to the
    // encoder must turn 30 into 3 first.
    EXPECT_EQ(zyxel_encoder(30), nullptr);
}

// An encoder that predicts the decoder (the searching one) runs the model code by code.
TEST(ZyxelBlocks, TheModelIsTheDecoder) {
    const Bytes codes = random_bytes(64, 5);
    const Samples decoded = decode_blocks(*zyxel_decoder(4), codes, {64});
    ZyxelState s;
    Samples modelled;
    for (uint8_t byte : codes) {
        // The high four bits are the earlier code: byte 0xA3 gives code 10, then 3. Both calls
        // advance the same state, so swapping them would change the samples that follow.
        modelled.push_back(zyxel_decode_code<4>(s, byte >> 4));
        modelled.push_back(zyxel_decode_code<4>(s, byte & 15));
    }
    EXPECT_EQ(modelled, decoded);

    // The packer writes codes as the decoder reads them.
    ZyxelPacker<3> packer;
    Bytes packed(4);
    std::size_t n = 0;
    // push returns how many bytes it wrote, often 0, and that count moves the write position.
    // Eight codes fill three bytes; the ninth leaves three bits, which flush turns into the fourth
    // byte.
    for (int32_t code : {1, 2, 3, 4, 5, 6, 7, 0, 1}) n += packer.push(code, packed.data() + n);
    n += packer.flush(packed.data() + n);
    ASSERT_EQ(n, 4u);
    // The model starts from a fresh state, as the new decoder below does; reusing the state from
    // above would give other samples.
    ZyxelState a;
    Samples from_codes;
    for (int32_t code : {1, 2, 3, 4, 5, 6, 7, 0, 1})
        from_codes.push_back(zyxel_decode_code<3>(a, code));
    Samples from_bytes = decode_blocks(*zyxel_decoder(3), packed, {4});
    from_bytes.resize(9);  // the zero bits of the last byte are a tenth code
    EXPECT_EQ(from_bytes, from_codes);
}

// Gives the reference for the GSM cases. Success is expected for the damaged inputs too: a refused
// frame or a cut unit ends the output early but is no failure of the stream loop.
Samples gsm_stream_decode(const Bytes& data) {
    const PvfHeader h = binary32();
    const CodecRun r =
        run_on_memory(data, [&](Stream* in, Stream* out) { return usr_gsm_decode(in, out, h); });
    EXPECT_TRUE(r.result);
    return from_binary32(r.output);
}

TEST(UsrGsmBlocks, AnySplitGivesTheStreamLoopsOutput) {
    const PvfHeader h = binary32();
    // Twelve whole frames and 77 samples over: the remainder still has to come out as a full
    // thirteenth record.
    const Samples samples = random_samples(160 * 12 + 77, 11);
    const CodecRun coded = run_on_memory(
        as_binary32(samples), [&](Stream* in, Stream* out) { return usr_gsm_encode(in, out, h); });
    ASSERT_EQ(coded.output.size(), 13u * USR_RECORD_BYTES);
    for (std::size_t largest : {1, 37, 161, 5000}) {
        auto e = usr_gsm_encoder();
        EXPECT_EQ(hex(encode_blocks(*e, samples, random_splits(samples.size(), largest, 4))),
                  hex(coded.output))
            << largest;
    }

    // Records; records after junk that the search steps over; plain frames after junk; a
    // frame the codec refuses; a last unit cut short.
    const Bytes& records = coded.output;
    Bytes plain;
    // Takes the 33 bytes of the GSM frame out of each record, leaving out the two bytes before it
    // and those after it.
    for (std::size_t at = 0; at < records.size(); at += USR_RECORD_BYTES)
        plain.insert(plain.end(), records.begin() + at + 2, records.begin() + at + 35);
    Bytes refused = records;
    // Spoils the first frame byte of the sixth record. A GSM full-rate frame has 0xD in the high
    // four bits of that byte, and 0x20 does not.
    refused[5 * USR_RECORD_BYTES + 2] = 0x20;
    // 45 is a multiple of neither the 33-byte frame nor the 38-byte record, so the data after the
    // junk starts out of step with units counted from the beginning.
    const Bytes junk = random_bytes(45, 8);
    // The cut cases leave 21 bytes of the last record, three plain frames and one byte, and 20
    // bytes that make no whole unit.
    const Bytes cases[] = {records,
                           concat(junk, records),
                           concat(junk, plain),
                           plain,
                           refused,
                           Bytes(records.begin(), records.end() - 17),
                           Bytes(plain.begin(), plain.begin() + 100),
                           Bytes(records.begin(), records.begin() + 20)};
    for (const Bytes& data : cases) {
        const Samples expected = gsm_stream_decode(data);
        for (std::size_t largest : {1, 2, 33, 39, 400, 10000}) {
            // The search for the unit form is part of the decoder's state, and with small blocks
            // it has to go on across several decode calls.
            auto d = usr_gsm_decoder();
            EXPECT_EQ(decode_blocks(*d, data, random_splits(data.size(), largest, 6)), expected)
                << data.size() << " " << largest;
        }
    }
    // The search finds the first trail in the second unit read: the first record is passed
    // over; decoding stops at the refused frame.
    EXPECT_EQ(gsm_stream_decode(records).size(), 12u * GSM_FRAME_SAMPLES);
    // Counting from 0, record 0 is passed over, records 1 to 4 are decoded and record 5 is
    // refused, which leaves four frames.
    EXPECT_EQ(gsm_stream_decode(refused).size(), 4u * GSM_FRAME_SAMPLES);
}

// The sample forms of LIN and WAV: their objects against the stream loops, in blocks that split
// samples.
TEST(SampleFormBlocks, AnySplitGivesTheStreamLoopsOutput) {
    const PvfHeader h = binary32();
    // The odd count leaves half a sample at the end of 16-bit data.
    const Bytes bytes = random_bytes(1001, 21);
    const Samples samples = random_samples(1001, 22);
    for (int form = 0; form < 4; ++form) {
        // The two low bits of form run through the four pairs of settings: 0 is (0, 0), 1 is (1,
        // 0), 2 is (0, 1) and 3 is (1, 1).
        const LinForm lin{form & 1, form >> 1, 8000};
        const CodecRun decoded = run_on_memory(bytes, [&](Stream* in, Stream* out) {
            lin_to_pvf_samples(in, out, h, lin);
            return true;
        });
        const CodecRun coded = run_on_memory(as_binary32(samples), [&](Stream* in, Stream* out) {
            pvf_to_lin_samples(in, out, h, lin);
            return true;
        });
        for (std::size_t largest : {1, 2, 3, 999}) {
            // One list serves both directions because there are 1001 bytes to decode and 1001
            // samples to encode.
            const auto splits = random_splits(1001, largest, 30 + form);
            EXPECT_EQ(decode_blocks(*lin_decoder(lin), bytes, splits),
                      from_binary32(decoded.output))
                << form << " " << largest;
            EXPECT_EQ(hex(encode_blocks(*lin_encoder(lin), samples, splits)), hex(coded.output))
                << form << " " << largest;
        }
    }

    // WAV: every coding read, with a data chunk that states fewer bytes than there are.
    struct Coding {
        uint16_t tag, bits;
    };
    // The tags are the standard WAVE ones: 1 is PCM, 6 is A-law and 7 is mu-law.
    for (const Coding c : {Coding{1, 16}, Coding{1, 8}, Coding{6, 8}, Coding{7, 8}}) {
        WavHeader wav{};
        wav.format_tag = c.tag;
        wav.channels = 1;
        wav.bits_per_sample = c.bits;
        wav.bytes_per_sample = c.bits / 8;
        // The last 100 of the 1001 bytes lie past the chunk and must give no samples, even when a
        // block runs across its end.
        wav.data_length = 901;
        const CodecRun decoded = run_on_memory(
            bytes, [&](Stream* in, Stream* out) { return wav_to_pvf_samples(in, out, wav, h); });
        const Samples expected = from_binary32(decoded.output);
        // At 16 bits the 901 bytes give 450 samples and the odd byte is dropped; at 8 bits they
        // give 901.
        EXPECT_EQ(expected.size(), 901u / wav.bytes_per_sample);
        for (std::size_t largest : {1, 3, 5000}) {
            auto d = wav_sample_decoder(wav);
            EXPECT_EQ(decode_blocks(*d, bytes, random_splits(1001, largest, c.tag + c.bits)),
                      expected)
                << c.tag << " " << c.bits << " " << largest;
            EXPECT_TRUE(d->ended());
        }
    }
    WavHeader wide{};
    wide.bits_per_sample = 24;
    wide.bytes_per_sample = 3;
    EXPECT_EQ(wav_sample_decoder(wide), nullptr);
    for (int32_t width : {1, 2, 4}) EXPECT_NE(wav_sample_encoder(width), nullptr);
    for (int32_t width : {0, 3, 8}) EXPECT_EQ(wav_sample_encoder(width), nullptr);
}

// The PVF sample forms: samples through the form's stream reader (after its header) and writer.
Samples pvf_stream_read(int32_t ascii, int32_t bits, const Bytes& body) {
    const std::string head =
        std::string(ascii ? "PVF2\n" : "PVF1\n") + "1 8000 " + std::to_string(bits) + "\n";
    const CodecRun r = run_on_memory(concat(bytes_of(head), body), [&](Stream* in, Stream* out) {
        PvfHeader h;
        // Reading the header first leaves the stream at the first byte of the body, where
        // pvf_read_block has to start.
        if (!pvf_read_header(in, h)) return false;
        // No form spends less than a byte on a sample, so the body's size bounds the count. The
        // one extra keeps the vector non-empty for an empty body.
        std::vector<PvfSample> samples(body.size() + 1);
        samples.resize(pvf_read_block(in, h, samples.data(), samples.size()));
        // Writing as 32-bit binary carries the samples out unchanged, so only the reading side
        // applies the form under test.
        const PvfHeader raw = binary32();
        pvf_write_block(out, raw, samples.data(), samples.size());
        return true;
    });
    EXPECT_TRUE(r.result);
    return from_binary32(r.output);
}

Bytes pvf_stream_write(int32_t ascii, int32_t bits, const Samples& samples) {
    PvfHeader h = PVF_DEFAULT_HEADER;
    h.ascii = ascii;
    h.bits = bits;
    // The header's length depends on the form, so it is measured by writing the header alone. The
    // same h must serve both runs, or the cut below would fall in the wrong place.
    const CodecRun header =
        run_on_memory({}, [&](Stream*, Stream* out) { return pvf_write_header(out, h); });
    const CodecRun r = run_on_memory({}, [&](Stream*, Stream* out) {
        pvf_write_header(out, h);
        pvf_write_block(out, h, samples.data(), samples.size());
        return true;
    });
    return Bytes(r.output.begin() + static_cast<std::ptrdiff_t>(header.output.size()),
                 r.output.end());
}

TEST(PvfFormBlocks, AnySplitGivesTheStreamReadersAndWritersSamples) {
    const Samples samples = random_samples(777, 40);
    for (int32_t ascii : {0, 1})
        for (int32_t bits : {8, 16, 32}) {
            const Bytes body = pvf_stream_write(ascii, bits, samples);
            for (std::size_t largest : {1, 3, 64, 100000}) {
                const auto sample_splits = random_splits(samples.size(), largest, bits + ascii);
                EXPECT_EQ(
                    hex(encode_blocks(*pvf_sample_encoder(ascii, bits), samples, sample_splits)),
                    hex(body))
                    << ascii << " " << bits << " " << largest;
                // These splits count bytes, not samples, so they can fall inside a binary sample
                // or between the digits of a number.
                const auto byte_splits = random_splits(body.size(), largest, bits + 2 * ascii);
                // The reference is the body read back, not the samples written, because 8 and 16
                // bits cannot hold these values exactly.
                EXPECT_EQ(decode_blocks(*pvf_sample_decoder(ascii, bits), body, byte_splits),
                          pvf_stream_read(ascii, bits, body))
                    << ascii << " " << bits << " " << largest;
            }
        }
    // A binary sample cut by the end is none.
    const Bytes cut = {1, 2, 3, 4, 5, 6, 7};
    // The first sample is completed by the second block; the three bytes after it are too few for
    // another and are dropped at the end.
    EXPECT_EQ(decode_blocks(*pvf_sample_decoder(0, 32), cut, {3, 4}).size(), 1u);
    EXPECT_EQ(pvf_sample_decoder(0, 12), nullptr);
    EXPECT_EQ(pvf_sample_encoder(1, 24), nullptr);
}

// Text that stops scanning, signs, values beyond the range, a value cut by a block's end.
TEST(PvfFormBlocks, TextEndsWhereTheReaderEnds) {
    const char* texts[] = {" 12 -7 +5 - 3 4",
                           "1 2 -3 +4 12-5 --6 7",
                           "99999999999 -99999999999 300 -300",
                           "  42",
                           "7x8",
                           "+",
                           "12+",
                           "\n\t-0 +0 0012\r\n",
                           "",
                           "-",
                           "5 6 7\n\n"};
    for (const char* text : texts)
        for (int32_t bits : {8, 16, 32}) {
            const Bytes body = bytes_of(text);
            const Samples expected = pvf_stream_read(1, bits, body);
            // With blocks of one byte, a sign and its digits arrive in separate calls, so the
            // decoder must carry a half-read number. In "  42" no character follows the digits, so
            // the value can be known complete only at finish. The empty text has no blocks at all
            // and goes straight to finish.
            for (std::size_t largest : {1, 2, 5, 1000}) {
                auto d = pvf_sample_decoder(1, bits);
                EXPECT_EQ(decode_blocks(*d, body, random_splits(body.size(), largest, bits)),
                          expected)
                    << '"' << text << "\" " << bits << " " << largest;
            }
        }
    // Nothing follows a value that does not scan.
    EXPECT_EQ(pvf_stream_read(1, 32, bytes_of("1 x 2")), Samples({1}));
}

}  // namespace
