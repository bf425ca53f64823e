// WAV through the exports: the header and samples that PVF to WAV writes, the chunk walk and
// refusals of WAV to PVF with their messages, and the sample mappings in both directions.
#include <gtest/gtest.h>

#include <climits>

#include "support.h"

namespace {

// Builds PVF and WAV inputs byte by byte, runs them through the exports and compares return code,
// output bytes and error text with values written out in tables. The builders nest: fmt_body fills
// a chunk, chunks go into riff, and wav joins the usual two, while refusal cases assemble broken
// files from the same parts. Tests set the output parameters on the api object before converting.
// Most results are compared as hex so that a failure shows the bytes.
void append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

class Wav : public ApiTest {};

// A binary 32-bit PVF carries PvfSamples unchanged.
Bytes pvf32(const std::vector<int32_t>& samples, const std::string& line = "1 8000 32") {
    // The body always has four bytes per sample, so a caller's own header line has to end in 32 to
    // describe it. The line's channel count is not checked against the number of samples.
    Bytes b = bytes_of("PVF1\n" + line + "\n");
    for (int32_t s : samples) append(b, le32(static_cast<uint32_t>(s)));
    return b;
}

// One RIFF chunk; `pad` adds the byte that follows an odd-length body.
Bytes chunk(const std::string& id, const Bytes& body, bool pad = false) {
    // The length field counts the body without the pad byte: a padded body of 3 bytes is announced
    // as 3 and takes up 4.
    Bytes b = concat(bytes_of(id), le32(static_cast<uint32_t>(body.size())));
    append(b, body);
    if (pad) b.push_back(0);
    return b;
}

// The defaults describe 8-bit mono PCM at 8000 Hz, so a case names only what it changes.
// Designated initializers must follow the order of declaration here, so moving a field breaks the
// cases that name several.
struct Fmt {
    int tag = 1, channels = 1;
    uint32_t rate = 8000;
    int bits = 8;
};

// The 16 bytes of a format chunk's body; the byte rate and block align are never used.
Bytes fmt_body(const Fmt& f) {
    // Rounds up to whole bytes: 12 bits take 2 bytes, 17 take 3, and 0 take none.
    const int bytes = (f.bits + 7) / 8;
    Bytes b = concat(le16(f.tag), le16(f.channels));
    append(b, le32(f.rate));
    append(b, le32(f.rate * static_cast<uint32_t>(f.channels * bytes)));
    append(b, le16(f.channels * bytes));
    return concat(b, le16(f.bits));
}

// The RIFF size leaves out its own 8 leading bytes but includes the 4 of the WAVE identifier,
// hence the added 4.
Bytes riff(const Bytes& chunks) {
    return concat(concat(bytes_of("RIFF"), le32(static_cast<uint32_t>(chunks.size() + 4))),
                  concat(bytes_of("WAVE"), chunks));
}

// A canonical 44-byte header followed by `data`.
Bytes wav(const Fmt& f, const Bytes& data) {
    // An odd-length data chunk gets no pad byte here, so such a file ends directly after its last
    // sample.
    return riff(concat(chunk("fmt ", fmt_body(f)), chunk("data", data)));
}

// The 44-byte header that PVF to WAV writes, from the values a reader would expect.
Bytes wav_header(int channels, uint32_t rate, uint32_t byte_rate, int block_align, int bits,
                 uint32_t data_length) {
    // 36 is the 44-byte header less the 8 bytes of the RIFF identifier and size: 3 bytes of data
    // give a RIFF size of 39.
    Bytes b = concat(bytes_of("RIFF"), le32(data_length + 36));
    append(b, bytes_of("WAVEfmt "));
    append(b, le32(16));
    append(b, concat(le16(1), le16(channels)));
    append(b, concat(le32(rate), le32(byte_rate)));
    append(b, concat(le16(block_align), le16(bits)));
    append(b, bytes_of("data"));
    return concat(b, le32(data_length));
}

// One conversion with the standard error stream captured.
struct Captured {
    // Pairs the converter's result with the text it printed, because the refusal tests check both
    // for the same run.
    Outcome outcome;
    std::string message;
};

Captured run_captured(const Api& api, ConvertFn fn, const Bytes& input, Where in, Where out) {
    // The capture belongs to the whole process and cannot be nested, so it has to be ended after
    // the conversion, before another one starts.
    testing::internal::CaptureStderr();
    Captured r;
    r.outcome = convert(api, fn, input, in, out);
    r.message = testing::internal::GetCapturedStderr();
    return r;
}

// ---- PVF to WAV -------------------------------------------------------------------------

TEST_F(Wav, WriterHeaders) {
    // The samples field counts values over all channels. Requested widths that are not whole bytes
    // are rounded up, and the header shows the rounded width: 1 becomes 8, 12 becomes 16 and 25
    // becomes 32. For 25 bits, two channels at 22050 Hz make a block of 8 bytes and a byte rate of
    // 176400. A rate of zero is accepted and gives a byte rate of zero.
    struct Case {
        int32_t wav_bits;
        std::string pvf_line;
        std::size_t samples;
        Bytes header;
    } cases[] = {
        {8, "1 8000 32", 0, wav_header(1, 8000, 8000, 1, 8, 0)},
        {8, "1 8000 32", 3, wav_header(1, 8000, 8000, 1, 8, 3)},
        {1, "1 8000 32", 3, wav_header(1, 8000, 8000, 1, 8, 3)},
        {16, "2 11025 32", 4, wav_header(2, 11025, 44100, 4, 16, 8)},
        {12, "1 9600 32", 2, wav_header(1, 9600, 19200, 2, 16, 4)},
        {32, "1 8000 32", 1, wav_header(1, 8000, 32000, 4, 32, 4)},
        {25, "2 22050 32", 2, wav_header(2, 22050, 176400, 8, 32, 8)},
        {16, "1 0 32", 2, wav_header(1, 0, 0, 2, 16, 4)},
    };
    for (const Case& t : cases) {
        api.SetWavParameters(t.wav_bits);
        const Outcome r = convert_everywhere(api, api.PvfToWav,
                                             pvf32(std::vector<int32_t>(t.samples, 0), t.pvf_line));
        ASSERT_EQ(r.code, CONVERT_OK) << t.wav_bits << " " << t.pvf_line;
        // Guards the 44-byte slice below against a shorter output.
        ASSERT_GE(r.output.size(), 44u);
        EXPECT_EQ(hex(Bytes(r.output.begin(), r.output.begin() + 44)), hex(t.header))
            << t.wav_bits << " " << t.pvf_line;
        // Nothing follows the data, also when its length is odd.
        const uint32_t bytes = t.wav_bits <= 8 ? 1 : t.wav_bits <= 16 ? 2 : 4;
        // Three 8-bit samples give 47 bytes in total, not 48.
        EXPECT_EQ(r.output.size(), 44 + t.samples * bytes) << t.wav_bits << " " << t.pvf_line;
    }
}

// At 8 bits the sample is shifted right by 16, clamped to -128..127 and moved up by 128: 0x12FFFF
// gives 0x12 and is stored as 0x92. At 16 bits the shift is 8, and 0x900000 is clamped to 0x7FFF.
// At 32 bits the value is stored as it is, so PVF full scale 0x7FFFFF fills only the lower three
// bytes.
TEST_F(Wav, WriterSampleEncodings) {
    struct Case {
        int32_t wav_bits;
        int32_t sample;
        Bytes stored;
    } cases[] = {
        {8, 0, {0x80}},
        {8, 0x7FFFFF, {0xFF}},
        {8, 0x800000, {0xFF}},
        {8, INT32_MAX, {0xFF}},
        {8, -0x800000, {0x00}},
        {8, -0x800001, {0x00}},
        {8, -1, {0x7F}},  // the shift rounds toward minus infinity
        {8, 0x12FFFF, {0x92}},
        {16, 0x123456, {0x34, 0x12}},
        {16, -1, {0xFF, 0xFF}},
        {16, 0x7FFFFF, {0xFF, 0x7F}},
        {16, 0x900000, {0xFF, 0x7F}},
        {16, -0x800001, {0x00, 0x80}},
        {16, INT32_MIN, {0x00, 0x80}},
        {32, 0x7FFFFF, {0xFF, 0xFF, 0x7F, 0x00}},
        {32, -2, {0xFE, 0xFF, 0xFF, 0xFF}},
        {32, INT32_MIN, {0x00, 0x00, 0x00, 0x80}},
    };
    for (const Case& t : cases) {
        api.SetWavParameters(t.wav_bits);
        const Outcome r = convert(api, api.PvfToWav, pvf32({t.sample}), Where::File, Where::File);
        ASSERT_EQ(r.code, CONVERT_OK);
        // Comparing everything after the header also proves that a single sample leaves no extra
        // bytes behind.
        EXPECT_EQ(hex(Bytes(r.output.begin() + 44, r.output.end())), hex(t.stored))
            << t.wav_bits << " bits, sample " << t.sample;
    }
}

// Five values in two channels leave the last frame half filled. The writer stores them all the
// same, and the data length is 10 although the block align is 4.
TEST_F(Wav, WriterKeepsTheOrderOfInterleavedSamples) {
    api.SetWavParameters(16);
    const Outcome r = convert_everywhere(api, api.PvfToWav,
                                         bytes_of("PVF2\n2 11025 16\n1\n-2\n300\n-32768\n32767\n"));
    ASSERT_EQ(r.code, CONVERT_OK);
    EXPECT_EQ(hex(r.output),
              hex(concat(wav_header(2, 11025, 44100, 4, 16, 10),
                         {0x01, 0x00, 0xFE, 0xFF, 0x2C, 0x01, 0x00, 0x80, 0xFF, 0x7F})));
}

TEST_F(Wav, WriterRefusesWidthsOtherThanOneTwoOrFourBytes) {
    // These round up to a byte count other than 1, 2 or 4: 17 and 24 bits need 3 bytes, and 33
    // need 5. Zero, negative and extreme values check that the rounding itself lets nothing
    // through.
    for (int32_t bits : {24, 17, 33, 0, -1, -7, INT32_MAX, INT32_MIN}) {
        api.SetWavParameters(bits);
        for (Where out : {Where::File, Where::Memory}) {
            const Captured r = run_captured(api, api.PvfToWav, pvf32({1, 2}), Where::Memory, out);
            EXPECT_EQ(r.outcome.code, ERR_PVF_TO_WAV) << bits;
            // The text is compared whole, so a trailing newline would fail the test.
            EXPECT_EQ(r.message, "sorry, don't understand .wav size") << bits;
            // A refused width leaves an empty file behind, whereas a memory output is not handed
            // over at all.
            EXPECT_EQ(r.outcome.produced, out == Where::File) << bits;
            EXPECT_TRUE(r.outcome.output.empty()) << bits;
        }
    }
}

TEST_F(Wav, WriterGathersInputsLargerThanOneGrowthStep) {
    // 70000 samples make the buffer grow twice.
    std::vector<int32_t> samples(70000);
    // 7919 is odd, so each run of 256 samples goes through all 256 byte values, and neighbours
    // always differ; a lost or doubled sample at a growth step would shift the rest visibly.
    // Shifting by 16 puts the value into the bits that the 8-bit writer keeps.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int32_t>((i * 7919) % 256 - 128) << 16;
    api.SetWavParameters(8);
    const Outcome r = convert_everywhere(api, api.PvfToWav, pvf32(samples));
    ASSERT_EQ(r.code, CONVERT_OK);
    ASSERT_EQ(r.output.size(), 44u + 70000u);
    EXPECT_EQ(hex(Bytes(r.output.begin(), r.output.begin() + 44)),
              hex(wav_header(1, 8000, 8000, 1, 8, 70000)));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // An assertion rather than an expectation, so that a shifted buffer reports its first
        // wrong index and not tens of thousands.
        ASSERT_EQ(r.output[44 + i], static_cast<uint8_t>((samples[i] >> 16) + 128)) << i;
    }
}

// The unsupported 24 in the PVF header is refused before the output is opened, so even a file
// output does not appear. This differs from a refused WAV width, which leaves an empty file.
TEST_F(Wav, WriterRefusedPvfCreatesNoOutput) {
    for (Where out : {Where::File, Where::Memory}) {
        const Outcome r =
            convert(api, api.PvfToWav, bytes_of("PVF1\n1 8000 24\n\x01"), Where::File, out);
        EXPECT_EQ(r.code, ERR_PVF_HEADER_READ);
        EXPECT_FALSE(r.produced);
    }
}

// ---- WAV to PVF -------------------------------------------------------------------------

TEST_F(Wav, ReaderCanonicalEightBitFile) {
    // No PVF parameters are set here, and the output is binary at 8 bits. Unsigned WAV bytes
    // become signed by subtracting 128: 0x80 turns into 0x00, 0xFF into 0x7F and 0x00 into 0x80.
    const Outcome r = convert_everywhere(api, api.WavToPvf, wav(Fmt{}, {0x80, 0xFF, 0x00}));
    ASSERT_EQ(r.code, CONVERT_OK);
    // The s suffix makes a std::string that keeps the zero byte; a plain literal would end there.
    EXPECT_EQ(hex(r.output), hex(bytes_of("PVF1\n1 8000 8\n\x00\x7F\x80"s)));
}

TEST_F(Wav, ReaderSampleMappings) {
    // 32-bit output shows the PvfSamples without any further scaling.
    api.SetPvfParameters(0, 32);
    struct Case {
        int bits;
        Bytes data;
        std::vector<int32_t> samples;
    } cases[] = {
        {8, {0x80, 0x00, 0xFF, 0x81}, {0, -0x800000, 0x7F0000, 0x10000}},
        {16,
         {0x34, 0x12, 0x00, 0x80, 0xFF, 0x7F, 0xFF, 0xFF},
         {0x123400, -0x800000, 0x7FFF00, -256}},
    };
    for (const Case& t : cases) {
        const Outcome r = convert_everywhere(api, api.WavToPvf, wav(Fmt{.bits = t.bits}, t.data));
        ASSERT_EQ(r.code, CONVERT_OK);
        EXPECT_EQ(hex(r.output), hex(pvf32(t.samples))) << t.bits;
    }
}

TEST_F(Wav, ReaderCarriesChannelsAndRateAndWritesTheChosenPvf) {
    // The first argument 1 selects the text form, which starts with PVF2 and puts one value on
    // each line.
    api.SetPvfParameters(1, 16);
    const Outcome r = convert_everywhere(
        api, api.WavToPvf,
        wav(Fmt{.channels = 2, .rate = 22050, .bits = 16}, {0x01, 0x00, 0xFE, 0xFF}));
    ASSERT_EQ(r.code, CONVERT_OK);
    EXPECT_EQ(hex(r.output), hex(bytes_of("PVF2\n2 22050 16\n1\n-2\n")));
}

// The reader looks for the format chunk first and passes over everything else, a data chunk
// included; only then does it look for the data. All cases end in the same four data bytes, so a
// skip that is off by one, whether from a pad byte or from extra bytes in the format chunk,
// changes the result or fails.
TEST_F(Wav, ReaderSkipsOtherChunks) {
    api.SetPvfParameters(0, 16);
    const Bytes fmt16 = fmt_body(Fmt{.bits = 16});
    const Bytes data = chunk("data", {0x34, 0x12, 0x78, 0x56});
    const Bytes expected = bytes_of("PVF1\n1 8000 16\n\x34\x12\x78\x56");
    struct Case {
        const char* what;
        Bytes chunks;
    } cases[] = {
        {"LIST before fmt, fact between",
         concat(concat(chunk("LIST", bytes_of("INFOabcd")), chunk("fmt ", fmt16)),
                concat(chunk("fact", le32(2)), data))},
        {"data before fmt is skipped",
         concat(concat(chunk("data", {0xEE, 0xEE}), chunk("fmt ", fmt16)), data)},
        {"identifiers are case-sensitive",
         concat(concat(chunk("FMT ", fmt16), chunk("fmt ", fmt16)), data)},
        {"18-byte fmt", concat(chunk("fmt ", concat(fmt16, {0x00, 0x00})), data)},
        {"odd LIST before fmt, padded",
         concat(concat(chunk("LIST", bytes_of("INFOabc"), true), chunk("fmt ", fmt16)), data)},
        {"odd chunk between fmt and data, padded",
         concat(concat(chunk("fmt ", fmt16), chunk("junk", {1, 2, 3}, true)), data)},
        {"odd fmt, padded", concat(chunk("fmt ", concat(fmt16, {0x00}), true), data)},
    };
    for (const Case& t : cases) {
        const Outcome r = convert_everywhere(api, api.WavToPvf, riff(t.chunks));
        EXPECT_EQ(r.code, CONVERT_OK) << t.what;
        EXPECT_EQ(hex(r.output), hex(expected)) << t.what;
    }
}

TEST_F(Wav, ReaderRefusals) {
    const Bytes fmt8 = fmt_body(Fmt{});
    const Bytes data = chunk("data", {0x80});
    // The width stays at a valid 8 bits, so only the tag can cause the refusal.
    auto with_tag = [&](int tag) { return wav(Fmt{.tag = tag}, {0x80}); };
    // The cases run roughly in the order of the reader's checks: RIFF, WAVE, format chunk, its
    // length, the tag, the sample width, the data chunk. Some inputs fail more than one check, and
    // the expected message then fixes which comes first: a file cut after the tag also lacks a
    // data chunk, yet the width is reported.
    struct Case {
        const char* what;
        Bytes input;
        std::string message;
    } cases[] = {
        {"RIFX", concat(bytes_of("RIFX"), Bytes(40, 0)), "Sorry, not a RIFF file"},
        {"3 bytes", bytes_of("RIF"), "Sorry, not a RIFF file"},
        {"empty", {}, "Sorry, not a RIFF file"},
        {"AVI", concat(concat(bytes_of("RIFF"), le32(4)), bytes_of("AVI ")),
         "Sorry, not a WAVE file"},
        {"WAVE cut short", concat(concat(bytes_of("RIFF"), le32(4)), bytes_of("WAV")),
         "Sorry, not a WAVE file"},
        {"no chunks", riff({}), "Sorry, missing fmt spec"},
        {"only data", riff(data), "Sorry, missing fmt spec"},
        // The skip gives up at the end of the input instead of counting out 4 GiB.
        {"chunk longer than the file",
         riff(concat(concat(bytes_of("LIST"), le32(0xFFFFFFF0u)), Bytes(10, 0))),
         "Sorry, missing fmt spec"},
        {"14-byte fmt", riff(concat(chunk("fmt ", Bytes(fmt8.begin(), fmt8.begin() + 14)), data)),
         "Sorry, fmt chunk is too short"},
        {"tag 0", with_tag(0), "Sorry, this WAV file is in Microsoft Official Unknown format."},
        {"tag 2", with_tag(2), "Sorry, this WAV file is in Microsoft ADPCM format."},
        {"tag 3", with_tag(3), "Sorry, don't understand format"},
        {"tag 16", with_tag(16), "Sorry, this WAV file is in OKI ADPCM format."},
        {"tag 21", with_tag(21), "Sorry, this WAV file is in Digistd format."},
        {"tag 22", with_tag(22), "Sorry, this WAV file is in Digifix format."},
        {"tag 257", with_tag(257), "Sorry, this WAV file is in IBM U-law format."},
        {"tag 258", with_tag(258), "Sorry, this WAV file is in IBM A-law format."},
        {"tag 259", with_tag(259), "Sorry, this WAV file is in IBM ADPCM format."},
        {"tag 0xFFFE", with_tag(0xFFFE), "Sorry, don't understand format"},
        {"24 bits", wav(Fmt{.bits = 24}, {0, 0, 0}), "Sorry, don't understand .wav size"},
        {"17 bits", wav(Fmt{.bits = 17}, {0, 0, 0}), "Sorry, don't understand .wav size"},
        {"33 bits", wav(Fmt{.bits = 33}, {0, 0, 0}), "Sorry, don't understand .wav size"},
        {"0 bits", wav(Fmt{.bits = 0}, {0, 0, 0}), "Sorry, don't understand .wav size"},
        {"no data chunk", riff(concat(chunk("fmt ", fmt8), chunk("LIST", {1, 2}))),
         "Sorry, missing data chunk"},
        // Bytes past the end read as 0xFF: the length 0xFFFF0010 passes, the tag 0xFFFF not.
        {"fmt length cut short", riff(concat(bytes_of("fmt "), {0x10, 0x00})),
         "Sorry, don't understand format"},
        // ...and a file that ends after the tag has 0xFFFF bits per sample.
        {"fmt cut after the tag", riff(concat(concat(bytes_of("fmt "), le32(16)), le16(1))),
         "Sorry, don't understand .wav size"},
    };
    // A refusal must not depend on where the bytes come from or go to, so each case runs through
    // all four pairings with the same message.
    for (const Case& t : cases) {
        for (Where in : {Where::File, Where::Memory}) {
            for (Where out : {Where::File, Where::Memory}) {
                const Captured r = run_captured(api, api.WavToPvf, t.input, in, out);
                const std::string where =
                    std::string(t.what) + ", " + where_name(in) + " to " + where_name(out);
                EXPECT_EQ(r.outcome.code, ERR_WAV_TO_PVF) << where;
                EXPECT_EQ(r.message, t.message) << where;
                // The output is opened before the WAV header is looked at.
                EXPECT_EQ(r.outcome.produced, out == Where::File) << where;
                EXPECT_TRUE(r.outcome.output.empty()) << where;
            }
        }
    }
}

// These widths take 4, 2 and 1 bytes, so they pass the header check that stops 17, 24 and 33 bits.
// The failure comes only when a sample is to be read, and it comes without a message.
TEST_F(Wav, ReaderFailsAtTheFirstSampleOfUnsupportedWidths) {
    for (int bits : {32, 12, 4}) {
        const int bytes = (bits + 7) / 8;
        const Bytes input = wav(Fmt{.bits = bits}, Bytes(2 * bytes, 0x11));
        Captured r = run_captured(api, api.WavToPvf, input, Where::File, Where::File);
        EXPECT_EQ(r.outcome.code, ERR_WAV_TO_PVF) << bits;
        EXPECT_EQ(r.message, "") << bits;
        // The PVF header is written before the first sample is read, so it stays in the output
        // file although the conversion fails.
        EXPECT_EQ(hex(r.outcome.output), hex(bytes_of("PVF1\n1 8000 8\n"))) << bits;
        r = run_captured(api, api.WavToPvf, input, Where::Memory, Where::Memory);
        EXPECT_EQ(r.outcome.code, ERR_WAV_TO_PVF) << bits;
        // With memory output a failure hands nothing over, not even that header.
        EXPECT_FALSE(r.outcome.produced) << bits;

        // Samples due but none there: a file input is refused at the first sample (its end is
        // known only after a failed read), a memory input ends at once with the header alone.
        const Bytes promised =
            riff(concat(chunk("fmt ", fmt_body(Fmt{.bits = bits})),
                        concat(bytes_of("data"), le32(static_cast<uint32_t>(2 * bytes)))));
        for (const Where out : {Where::File, Where::Memory}) {
            const Outcome from_file = convert(api, api.WavToPvf, promised, Where::File, out);
            EXPECT_EQ(from_file.code, ERR_WAV_TO_PVF) << bits;
            const Outcome from_memory = convert(api, api.WavToPvf, promised, Where::Memory, out);
            EXPECT_EQ(from_memory.code, CONVERT_OK) << bits;
            EXPECT_TRUE(from_memory.produced) << bits;
        }

        // No sample due: only the header, and success.
        const Outcome empty = convert_everywhere(api, api.WavToPvf, wav(Fmt{.bits = bits}, {}));
        // With a data length of zero no sample is read, so the unsupported width does not matter.
        EXPECT_EQ(empty.code, CONVERT_OK) << bits;
        EXPECT_EQ(hex(empty.output), hex(bytes_of("PVF1\n1 8000 8\n"))) << bits;
    }
}

TEST_F(Wav, ReaderStopsAtTheEndOfDataOrInput) {
    api.SetPvfParameters(0, 16);
    Bytes samples;
    // 200 different values from -30000 to 29700 make 400 bytes, so a skipped or repeated sample is
    // visible.
    for (int i = 0; i < 200; ++i) append(samples, le16(i * 300 - 30000));
    // The RIFF size here covers the format chunk alone, while the cases append data after it. The
    // conversions still succeed, so the reader is not bound by that size.
    const Bytes head = riff(chunk("fmt ", fmt_body(Fmt{.bits = 16})));

    // The data chunk claims 200 bytes; the file ends after 120 or 121 of them.
    for (std::size_t present : {120u, 121u}) {
        // Half of the samples are announced and fewer are present: 120 bytes hold 60 whole
        // samples, and the 121st byte is half of another, which is dropped without an error.
        Bytes input = concat(concat(head, bytes_of("data")), le32(200));
        input.insert(input.end(), samples.begin(), samples.begin() + present);
        const Outcome r = convert_everywhere(api, api.WavToPvf, input);
        EXPECT_EQ(r.code, CONVERT_OK) << present;
        EXPECT_EQ(hex(r.output), hex(concat(bytes_of("PVF1\n1 8000 16\n"),
                                            Bytes(samples.begin(), samples.begin() + 120))))
            << present;
    }

    // A 400-byte data chunk followed by a further chunk: exactly its 200 samples.
    const Outcome r = convert_everywhere(
        api, api.WavToPvf,
        concat(concat(head, chunk("data", samples)), chunk("LIST", {1, 2, 3, 4})));
    EXPECT_EQ(r.code, CONVERT_OK);
    // Four bytes of the LIST body would have added two samples if the reader ran past the data
    // length.
    EXPECT_EQ(hex(r.output), hex(concat(bytes_of("PVF1\n1 8000 16\n"), samples)));

    // An odd data length leaves the last byte out.
    const Outcome odd =
        convert_everywhere(api, api.WavToPvf, concat(head, chunk("data", {0x34, 0x12, 0x56})));
    // A length of 3 holds one 16-bit sample, 0x1234; the remaining 0x56 does not appear in the
    // output.
    EXPECT_EQ(hex(odd.output), hex(bytes_of("PVF1\n1 8000 16\n\x34\x12")));
}

TEST_F(Wav, ReaderWithPvfBitsThatCannotBeWritten) {
    // The WAV input is valid, so the refusal comes from the chosen PVF width of 24. It is found
    // when the header is written, which is after a file output has been created.
    api.SetPvfParameters(0, 24);
    for (Where out : {Where::File, Where::Memory}) {
        const Outcome r = convert(api, api.WavToPvf, wav(Fmt{}, {0x80}), Where::File, out);
        EXPECT_EQ(r.code, ERR_PVF_HEADER_WRITE);
        EXPECT_EQ(r.produced, out == Where::File);
        EXPECT_TRUE(r.output.empty());
    }
}

// A-law codes carry inverted alternate bits: 0x00 becomes 0x55 after the exclusive-or with 0x55,
// which is negative with segment 5 and step 5, or (5 * 16 + 8 + 256) * 16 = 5504. Mu-law codes are
// inverted as a whole: 0xFE becomes 0x01, which is (8 + 132) - 132 = 8.
TEST_F(Wav, ReaderExpandsCompandedEightBitSamples) {
    // The expanded values lie in the 16-bit range, so this width shows them exactly; 8 bits would
    // lose the small ones.
    api.SetPvfParameters(0, 16);
    struct Case {
        int tag;
        Bytes codes;
        std::vector<int> linear;
    } cases[] = {
        // A-law: the smallest magnitudes are +-8, the largest +-32256.
        {6, {0xD5, 0x55, 0xAA, 0x2A, 0x00}, {8, -8, 32256, -32256, -5504}},
        // mu-law: 0xFF and 0x7F are both zero, the largest magnitude is 32124.
        {7, {0xFF, 0x7F, 0x80, 0x00, 0xFE}, {0, 0, 32124, -32124, 8}},
    };
    for (const Case& t : cases) {
        Bytes expected = bytes_of("PVF1\n1 8000 16\n");
        for (int v : t.linear) append(expected, le16(v));
        const Outcome r = convert_everywhere(api, api.WavToPvf, wav(Fmt{.tag = t.tag}, t.codes));
        EXPECT_EQ(r.code, CONVERT_OK) << t.tag;
        EXPECT_EQ(hex(r.output), hex(expected)) << t.tag;
    }
    // At 16 bits these tags carry linear samples.
    for (int tag : {6, 7}) {
        // The companding tags are honoured at 8 bits only: here two bytes stay one sample, 0x1234,
        // and are not expanded as two codes.
        const Outcome r = convert(api, api.WavToPvf, wav(Fmt{.tag = tag, .bits = 16}, {0x34, 0x12}),
                                  Where::File, Where::File);
        EXPECT_EQ(hex(r.output), hex(bytes_of("PVF1\n1 8000 16\n\x34\x12"))) << tag;
    }
}

TEST_F(Wav, OutputThatCannotBeWrittenIsNotSuccess) {
    char* full = full_device();
    // full_device gives a null pointer where the platform has no such device, so it is tested
    // before use.
    if (!full) GTEST_SKIP() << "no device here on which every write fails";
    TempDir dir;
    const std::string pvf = dir.path("in.pvf"), wav_path = dir.path("in.wav");
    // Both inputs are tiny. A buffered stream may report the write error for so few bytes only
    // when it is flushed or closed, so the result of that step has to count too.
    write_file(pvf, pvf32({1, 2, 3}));
    write_file(wav_path, wav(Fmt{}, {0x80, 0x81}));
    EXPECT_EQ(api.PvfToWav(pvf.c_str(), full), ERR_PVF_TO_WAV);
    EXPECT_EQ(api.WavToPvf(wav_path.c_str(), full), ERR_WAV_TO_PVF);
}

TEST_F(Wav, RoundTripThroughWav) {
    Bytes pvf = bytes_of("PVF1\n2 16000 16\n");
    // The product is unsigned and wraps at 32 bits; its upper half spreads the 1000 values, 500
    // stereo frames, over the 16-bit range.
    for (int i = 0; i < 1000; ++i) append(pvf, le16((i * 2654435761u) >> 16));
    api.SetWavParameters(16);
    api.SetPvfParameters(0, 16);
    const Outcome w = convert(api, api.PvfToWav, pvf, Where::Memory, Where::Memory);
    ASSERT_EQ(w.code, CONVERT_OK);
    const Outcome back = convert(api, api.WavToPvf, w.output, Where::Memory, Where::Memory);
    ASSERT_EQ(back.code, CONVERT_OK);
    // Reading shifts each 16-bit value up by 8 and writing shifts it down by 8, so nothing is lost
    // and the whole PVF, header included, must come back unchanged.
    EXPECT_EQ(hex(back.output), hex(pvf));
}

}  // namespace
