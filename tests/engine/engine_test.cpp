// The engine through its C API: conversions between the library's formats give the exports'
// bytes, every end gives the same bytes, refusals name what was found, info and the sample API.
#include <gtest/gtest.h>
#include <sys/stat.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <regex>

#include "engine_support.h"

namespace {

// ---- inputs of every library format, made by the exports -----------------------------------

struct Source {
    // The suffix matters twice: the engine tells the format from it, and to_pvf() picks the export
    // that decodes the source by it. Other tests also look sources up by this name, so a renamed
    // entry needs its users changed too.
    std::string name;  // with the extension the engine tells the format from
    Bytes bytes;
    // Decides which modems targets_for() offers for this source and how many frames a reader test
    // expects: half a second of signal, so rate / 2.
    int32_t rate;
    Options read_options;  // how the engine reads it (LIN's form)
    ExportSettings lin;    // the same, for the exports
    bool gsm = false;      // GSM frames, whose count is not known before decoding
};

// Uses EXPECT, not ASSERT, because GoogleTest's fatal assertions need a function that returns
// void. After a failed export the test is marked failed but carries on with whatever output came
// back.
Bytes made(ConvertFn fn, const ExportSettings& s, const Bytes& input) {
    const Outcome r = export_convert(fn, s, input);
    EXPECT_EQ(r.code, CONVERT_OK);
    return r.output;
}

// The list is built once, on the first call, and lives until the program ends, so tests may keep
// references into it. An export that fails while it is being built is reported in whichever test
// called first.
const std::vector<Source>& sources() {
    static const std::vector<Source> list = [] {
        const Api& api = loaded_api();
        // The order of the first seven entries is a contract: tests take them by number (0 binary
        // PVF, 1 text PVF, 2 signed 16-bit LIN, 3 8-bit LIN, 4 8-bit WAV, 5 16-bit WAV, 6 GSM
        // RMD). Add new sources after them, or find them with source_index().
        std::vector<Source> s;
        // Half a second each, which makes 4000 samples at 8000 Hz and 4800 at 9600 Hz. The info,
        // progress and reader tests expect these counts.
        const Bytes pvf8k = voice_pvf(8000), pvf9k6 = voice_pvf(9600);
        ExportSettings def;
        s.push_back({"a.pvf", pvf8k, 8000, {}, def});
        ExportSettings text = def;
        text.pvf_ascii = 1;
        text.pvf_bits = 16;
        ExportSettings lin16 = def;
        lin16.lin_16bit = lin16.lin_signed = 1;
        // No export turns PVF into PVF, so the text source has to take a detour through this LIN.
        // Signed 16-bit is used so that its values sit exactly on 16-bit steps, which
        // PvfToPvfKeepsEverySample needs to get the same text back.
        const Bytes lin = made(api.PvfToLin, lin16, pvf8k);
        s.push_back({"t.pvf",
                     made(
                         api.LinToPvf,
                         [&] {
                             // One settings object describes both sides of an export: the LIN
                             // flags say how to read the input here, while the text and 16-bit
                             // fields say how to write the PVF.
                             auto t = text;
                             t.lin_16bit = t.lin_signed = 1;
                             return t;
                         }(),
                         lin),
                     8000,
                     {},
                     def});
        s.push_back({"s.lin", lin, 8000, {{"lin-16bit", "1"}, {"lin-signed", "1"}}, lin16});
        ExportSettings lin8 = def;
        // LIN has no header, so the rate has to be repeated wherever these bytes are read:
        // lin_rate for the exports and the "rate" option for the engine. If the two differed, the
        // comparison would be between different rates.
        lin8.lin_rate = 9600;
        s.push_back({"u.raw", made(api.PvfToLin, lin8, pvf9k6), 9600, {{"rate", "9600"}}, lin8});
        ExportSettings wav8 = def;
        wav8.wav_bits = 8;
        s.push_back({"b.wav", made(api.PvfToWav, wav8, pvf8k), 8000, {}, def});
        s.push_back({"w.wav", made(api.PvfToWav, def, pvf9k6), 9600, {}, def});
        ExportSettings usr = def;
        s.push_back({"g.rmd", made(api.PvfToRmd, usr, pvf8k), 8000, {}, def, true});
        // A recording of every modem of the table in every compression it takes, at its
        // default rate ("zyxel2864-4.rmd").
        for (int32_t i = 0; i < mve_modem_count(); ++i) {
            const mve_modem_info* m = mve_modem_get(i);
            for (int32_t k = 0; k < m->compression_count; ++k) {
                // These settings serve to make the recording and are not stored with it. The
                // source gets `def` instead, so that targets_for() starts from neutral settings
                // and not from the modem that wrote the input.
                ExportSettings e = def;
                e.modem = m->index;
                e.compression = m->compressions[k];
                s.push_back({std::string(m->word) + "-" + std::to_string(e.compression) + ".rmd",
                             made(api.PvfToRmd, e, voice_pvf(m->default_rate)),
                             m->default_rate,
                             {},
                             def,
                             std::strcmp(m->coding_words[k], "gsm") == 0});
            }
        }
        return s;
    }();
    return list;
}

// The place in sources() of the source named `name` (past the end when there is none).
std::size_t source_index(const std::string& name) {
    // When the name is missing the result equals the size of the list. EngineInfo passes it to
    // at(), which then throws, so a misspelt name fails the test instead of reading past the end.
    const std::vector<Source>& s = sources();
    return static_cast<std::size_t>(
        std::find_if(s.begin(), s.end(), [&](const Source& src) { return src.name == name; }) -
        s.begin());
}

// One output form said twice: `options` in the engine's keys and `settings` in the exports'
// fields. The two must describe the same output, or the byte comparison fails for a reason that
// has nothing to do with the conversion.
struct Target {
    const char* format;
    Options options;
    ExportSettings settings;
    bool lin;  // the LIN form: must be the source's own when the source is LIN
};

std::vector<Target> targets_for(const Source& src) {
    std::vector<Target> t;
    // Starts from the source's own LIN form, since the export that decodes a LIN source is given
    // the target's settings. Without this a 16-bit signed LIN would be decoded as 8-bit unsigned
    // at 8000 Hz.
    ExportSettings s = src.lin;
    // Each target changes a fresh copy of the base settings, so a choice made for one, such as
    // 8-bit PVF, does not leak into the next.
    auto with = [&](auto change) {
        ExportSettings c = s;
        change(c);
        return c;
    };
    // Every modem of the table that takes the source's rate, in every compression, at the
    // quality that is the library's own encoder.
    for (int32_t i = 0; i < mve_modem_count(); ++i) {
        const mve_modem_info* m = mve_modem_get(i);
        // The conversions run with fitting off, where a rate the modem does not take is refused. A
        // 9600 Hz source therefore gets no usr target, as that modem takes 8000 Hz alone.
        if (std::find(m->rates, m->rates + m->rate_count, src.rate) == m->rates + m->rate_count)
            continue;
        for (int32_t k = 0; k < m->compression_count; ++k) {
            const int32_t compression = m->compressions[k];
            t.push_back({"rmd",
                         {{"modem", m->word},
                          {"compression", std::to_string(compression)},
                          {"quality", "standard"}},
                         with([&](auto& c) { c.modem = m->index, c.compression = compression; }),
                         false});
        }
    }
    t.push_back({"pvf", {{"pvf-bits", "8"}}, with([](auto& c) { c.pvf_bits = 8; }), false});
    t.push_back({"pvf",
                 {{"pvf-bits", "16"}, {"pvf-text", "1"}},
                 with([](auto& c) { c.pvf_bits = 16, c.pvf_ascii = 1; }),
                 false});
    // 8 and 16 bits only: the exports' 32-bit WAV is at their internal scale, 48 dB below
    // standard PCM, which the engine does not copy (see ThirtyTwoBitWavIsAtStandardScale).
    for (int bits : {8, 16})
        t.push_back({"wav",
                     {{"bits", std::to_string(bits)}},
                     with([&](auto& c) { c.wav_bits = bits; }),
                     false});
    // LIN sources are the ones with read options. For the others both LIN forms can be tried,
    // because the LIN settings then affect nothing but the output.
    if (src.read_options.empty()) {
        t.push_back({"lin", {}, with([](auto& c) { c.lin_16bit = c.lin_signed = 0; }), true});
        t.push_back({"lin",
                     {{"lin-16bit", "1"}, {"lin-signed", "1"}},
                     with([](auto& c) { c.lin_16bit = c.lin_signed = 1; }),
                     true});
    } else {
        // A LIN source can be written only in the form it is read in: the same lin-16bit and
        // lin-signed settings govern both ends, so asking for another form would also change how
        // the input is read. No options are added, since the read options already hold the form.
        t.push_back({"lin", {}, s, true});
    }
    return t;
}

// Gives the export for the first step, or null when the source is a PVF already and needs no
// decoding. The names left over after the three suffixes are the LIN ones, ".lin" and ".raw".
ConvertFn to_pvf(const Api& api, const std::string& name) {
    if (name.ends_with(".rmd")) return api.RmdToPvf;
    if (name.ends_with(".wav")) return api.WavToPvf;
    if (name.ends_with(".pvf")) return nullptr;
    return api.LinToPvf;
}

// Gives the export for the second step. Null stands for "pvf", where the PVF from the first step
// is itself the result.
ConvertFn from_pvf(const Api& api, const std::string& format) {
    if (format == "rmd") return api.PvfToRmd;
    if (format == "wav") return api.PvfToWav;
    if (format == "lin") return api.PvfToLin;
    return nullptr;
}

// The expected bytes come from one or two exports chained by hand, and the engine has to match
// them in a single call. For "w.wav" to RMD that is WavToPvf into a 32-bit binary PVF, then
// PvfToRmd. For "w.wav" to 8-bit PVF it is WavToPvf alone with the target's own width.
TEST(EngineLibraryFormats, EveryPairGivesTheExportsBytes) {
    const Api& api = loaded_api();
    int compared = 0;
    for (const Source& src : sources()) {
        for (const Target& target : targets_for(src)) {
            const ConvertFn first = to_pvf(api, src.name), second = from_pvf(api, target.format);
            if (!first && !second) continue;  // PVF to PVF: no export does it
            SCOPED_TRACE(src.name + " to " + target.format + " " +
                         (target.options.empty() ? "" : target.options[0].second));
            // The exports: to PVF (binary, as wide as needed) and on, or a single step.
            Bytes expected = src.bytes;
            if (first) {
                ExportSettings s = target.settings;
                // When another step follows, the PVF between the two must lose nothing, so it is
                // forced to 32-bit binary. When the PVF is the result, the width and text form
                // asked for are kept.
                if (second) s.pvf_ascii = 0, s.pvf_bits = 32;
                const Outcome r = export_convert(first, s, expected);
                ASSERT_EQ(r.code, CONVERT_OK);
                expected = r.output;
            }
            if (second) {
                const Outcome r = export_convert(second, target.settings, expected);
                ASSERT_EQ(r.code, CONVERT_OK);
                expected = r.output;
            }
            // The options for reading and writing travel in one object, the read options first.
            // For LIN to LIN the target adds none, so each key is set once.
            Options options = src.read_options;
            options.insert(options.end(), target.options.begin(), target.options.end());
            // Turns off the engine's resampling and mixing, which the exports do not do. A
            // mismatch then shows up as a refusal and not as different audio.
            options.push_back({"fit", "0"});
            const EngineRun run =
                engine_convert(src.bytes, src.name, std::string("out.") + target.format, options);
            ASSERT_EQ(run.code, MVE_OK) << run.status.message;
            EXPECT_EQ(hex(run.output), hex(expected));
            ++compared;
        }
    }
    // Catches a pass with too little compared, for example if the modem table came back short and
    // the inner loops had almost nothing to do.
    EXPECT_GT(compared, 60);
}

// The samples of a PCM WAV's data chunk, `bytes` wide, little-endian, sign-extended.
std::vector<int64_t> wav_data(const Bytes& wav, int bytes) {
    // The chunk list starts after "RIFF", the four-byte size and "WAVE".
    std::size_t at = 12;
    auto le = [&](std::size_t p, int n) {
        uint64_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = v << 8 | wav[p + static_cast<std::size_t>(i)];
        return v;
    };
    // Steps over a chunk by its eight-byte header plus the size stored at offset 4. With a 16-byte
    // "fmt " chunk the walk goes from 12 to 36, where "data" stands.
    while (at + 8 <= wav.size() && std::memcmp(&wav[at], "data", 4) != 0)
        at += 8 + static_cast<std::size_t>(le(at + 4, 4));
    std::vector<int64_t> out;
    for (at += 8; at + static_cast<std::size_t>(bytes) <= wav.size(); at += bytes) {
        // Flipping the sign bit and then subtracting its weight extends the sign for any width up
        // to 32 bits. For four bytes, 0xFFFFFFFF becomes 0x7FFFFFFF, and minus 0x80000000 gives
        // -1.
        const uint64_t v = le(at, bytes), sign = uint64_t{1} << (8 * bytes - 1);
        out.push_back(static_cast<int64_t>(v ^ sign) - static_cast<int64_t>(sign));
    }
    return out;
}

// The exports write 32-bit WAV at their internal scale (full scale 2^23); the engine writes
// standard 32-bit PCM: the same values 256 times larger, saturated at the top.
TEST(EngineLibraryFormats, ThirtyTwoBitWavIsAtStandardScale) {
    const Api& api = loaded_api();
    // One source that is a PVF already and one that must be decoded first, so that both routes to
    // the WAV writer are taken.
    for (const Source& src : {sources()[0], sources()[6]}) {
        SCOPED_TRACE(src.name);
        ExportSettings s = src.lin;
        s.wav_bits = 32;
        Bytes expected = src.bytes;
        if (const ConvertFn first = to_pvf(api, src.name)) {
            ExportSettings wide = s;
            wide.pvf_ascii = 0, wide.pvf_bits = 32;
            expected = made(first, wide, expected);
        }
        expected = made(api.PvfToWav, s, expected);
        Options options = src.read_options;
        options.push_back({"bits", "32"});
        options.push_back({"fit", "0"});
        const EngineRun run = engine_convert(src.bytes, src.name, "out.wav", options);
        ASSERT_EQ(run.code, MVE_OK) << run.status.message;
        const auto want = wav_data(expected, 4), got = wav_data(run.output, 4);
        ASSERT_EQ(got.size(), want.size());
        int64_t peak = 0;
        for (std::size_t i = 0; i < want.size(); ++i) {
            // The product is taken in 64 bits so that it cannot overflow before the clamp.
            // 0x7FFFFF becomes 0x7FFFFF00 and fits, while 0x800000 would become 2^31 and is held
            // at 2^31 - 1. The bottom needs no clamp for this signal, whose peak stays well inside
            // full scale.
            ASSERT_EQ(got[i], std::min<int64_t>(want[i] * 256, INT32_MAX)) << i;
            peak = std::max(peak, std::abs(got[i]));
        }
        // 2^28 is an eighth of the 32-bit full scale. A signal peaking near -6 dBFS reaches about
        // 2^30 at standard scale but only about 2^22 at the exports' scale, so the bound tells the
        // two apart with room on both sides.
        EXPECT_GT(peak, int64_t{1} << 28);  // a voice near full scale, not 48 dB below
    }
}

// Narrowing to 8 and 16 bits at the bounds: samples beyond full scale saturate, and those just
// inside keep their values, in the engine's WAV writer as in the exports' (lengths that do not
// fill the writer's blocks of eight, too).
TEST(EngineLibraryFormats, WavNarrowingSaturatesAsTheExportsDo) {
    // Values on the PVF's scale, where full scale is 0x800000. They sit on and beside the limits
    // and around zero and one 16-bit step (0x100), where rounding and clamping could differ
    // between two writers.
    const int32_t edges[] = {INT32_MIN, INT32_MIN + 1, -0x800001, -0x800000,  -0x7FFFFF, -0x8081,
                             -0x100,    -0xFF,         -1,        0,          0xFF,      0x100,
                             0x7FFF7F,  0x7FFFFF,      0x800000,  0x12345678, INT32_MAX};
    // Less than one block of eight, exactly one block, and a thousand blocks with three samples
    // left over. The last count is also the one that runs through the whole table of edges.
    for (const std::size_t count : {std::size_t{5}, std::size_t{8}, std::size_t{8003}}) {
        Bytes pvf = bytes_of("PVF1\n1 8000 32\n");
        for (std::size_t i = 0; i < count; ++i) {
            // The table has 17 entries, an odd number, so on each pass a value lands in the next
            // position of a block of eight. The XOR with the pass number alters the low bits as
            // well: on the second pass INT32_MIN becomes INT32_MIN + 1.
            const auto v = static_cast<uint32_t>(edges[i % std::size(edges)] ^
                                                 static_cast<int32_t>(i / std::size(edges)));
            for (int b = 0; b < 4; ++b) pvf.push_back(static_cast<unsigned char>(v >> (8 * b)));
        }
        for (const int32_t bits : {8, 16}) {
            SCOPED_TRACE(std::to_string(count) + " samples, " + std::to_string(bits) + " bits");
            ExportSettings s;
            s.wav_bits = bits;
            const Bytes expected = made(loaded_api().PvfToWav, s, pvf);
            const EngineRun run =
                engine_convert(pvf, "in.pvf", "out.wav", {{"bits", std::to_string(bits)}});
            ASSERT_EQ(run.code, MVE_OK) << run.status.message;
            EXPECT_EQ(run.output, expected);
        }
    }
}

TEST(EngineLibraryFormats, PvfToPvfKeepsEverySample) {
    // 32-bit binary to 16-bit text and back to 32 bits: the values of the 16-bit steps survive.
    const Source& text = sources()[1];
    const EngineRun wide = engine_convert(text.bytes, "t.pvf", "x.pvf", {{"pvf-bits", "32"}});
    ASSERT_EQ(wide.code, MVE_OK) << wide.status.message;
    // Fifteen bytes are the whole header: five for "PVF1" with its newline and ten for "1 8000 32"
    // with its own.
    EXPECT_EQ(std::string(wide.output.begin(), wide.output.begin() + 15), "PVF1\n1 8000 32\n");
    const EngineRun back =
        engine_convert(wide.output, "x.pvf", "y.pvf", {{"pvf-bits", "16"}, {"pvf-text", "1"}});
    ASSERT_EQ(back.code, MVE_OK);
    EXPECT_EQ(hex(back.output), hex(text.bytes));
}

// ---- ends -------------------------------------------------------------------------------------

struct Pipe {
    // Borrowed, not copied, so the bytes must outlive the conversion.
    const Bytes* input = nullptr;
    std::size_t at = 0;
    Bytes output;
    // Hands out the least of what was asked for, 1000 bytes and what is left, so the engine has to
    // cope with short reads. An input of 2500 bytes read in large requests arrives as 1000, 1000
    // and 500, and then 0 marks the end.
    static int64_t read(void* user, void* buffer, int64_t bytes) {
        auto* p = static_cast<Pipe*>(user);
        // A few bytes at a time, as a pipe may give them.
        const auto n = std::min<std::size_t>(
            {static_cast<std::size_t>(bytes), 1000, p->input->size() - p->at});
        std::memcpy(buffer, p->input->data() + p->at, n);
        p->at += n;
        return static_cast<int64_t>(n);
    }
    // Takes everything offered and says so by returning the same count; short writes are not
    // exercised here.
    static int64_t write(void* user, const void* buffer, int64_t bytes) {
        auto* p = static_cast<Pipe*>(user);
        const auto* b = static_cast<const uint8_t*>(buffer);
        p->output.insert(p->output.end(), b, b + bytes);
        return bytes;
    }
};

TEST(EngineEnds, PathsMemoryAndStreamsThatCannotSeekGiveTheSameBytes) {
    const Source& rmd = sources()[6];
    for (const char* format : {"wav", "pvf", "rmd"}) {
        SCOPED_TRACE(format);
        const std::string out_name = std::string("out.") + format;
        // Naming a modem other than the one that made the recording means the RMD to RMD round has
        // to decode and encode again. Handing the input through unchanged would not do.
        const Options options = {{"modem", "zyxel2864"}};
        const EngineRun reference = engine_convert(rmd.bytes, "g.rmd", out_name, options);
        ASSERT_EQ(reference.code, MVE_OK) << reference.status.message;

        TempDir dir;
        write_file(dir.path("in.rmd"), rmd.bytes);
        mve_end* in = mve_end_path(dir.path("in.rmd").c_str());
        mve_end* out = mve_end_path(dir.path(out_name).c_str());
        mve_options* o = make_options(options);
        mve_status status{};
        ASSERT_EQ(mve_convert(in, out, o, nullptr, nullptr, &status), MVE_OK) << status.message;
        // Read before the output end is freed, so the file has to be complete when mve_convert()
        // returns and not only once its end is gone.
        EXPECT_EQ(hex(read_file(dir.path(out_name))), hex(reference.output));
        mve_end_free(in);
        mve_end_free(out);

        Pipe pipe;
        pipe.input = &rmd.bytes;
        // The two null callbacks leave the engine a stream it can read and write but do nothing
        // else with. The last field is the pointer that comes back to the callbacks as `user`.
        mve_io io{Pipe::read, Pipe::write, nullptr, nullptr, &pipe};
        in = mve_end_io(&io);
        out = mve_end_io(&io);
        mve_end_set_name(out, out_name.c_str());  // the input is told from its content
        // The same options object serves a second conversion, so mve_convert() must leave it
        // usable. The test frees it once, after both runs.
        ASSERT_EQ(mve_convert(in, out, o, nullptr, nullptr, &status), MVE_OK) << status.message;
        EXPECT_EQ(hex(pipe.output), hex(reference.output));
        mve_end_free(in);
        mve_end_free(out);
        mve_options_free(o);
    }
}

// Outputs of several megabytes cross the file and spool buffers more than once: a file and a
// stream that cannot seek (spooled first) still get the exports' WAV bytes.
TEST(EngineEnds, LongOutputsGiveTheExportsBytes) {
    // 150 seconds at 8000 Hz make 1.2 million samples, which is 2.4 million bytes as 16-bit WAV.
    // That is just over the two megabytes asserted below; a shorter signal might fit the buffers
    // and prove nothing.
    const Bytes pvf = voice_pvf(8000, 1, 150.0);
    ExportSettings s;
    s.wav_bits = 16;
    const Bytes expected = made(loaded_api().PvfToWav, s, pvf);
    ASSERT_GT(expected.size(), std::size_t{2} << 20);
    mve_options* o = make_options({{"bits", "16"}});
    mve_status status{};

    TempDir dir;
    write_file(dir.path("in.pvf"), pvf);
    mve_end* in = mve_end_path(dir.path("in.pvf").c_str());
    mve_end* out = mve_end_path(dir.path("out.wav").c_str());
    ASSERT_EQ(mve_convert(in, out, o, nullptr, nullptr, &status), MVE_OK) << status.message;
    // Compared through EXPECT_TRUE so that a failure does not print megabytes of bytes.
    EXPECT_TRUE(read_file(dir.path("out.wav")) == expected);
    mve_end_free(in);
    mve_end_free(out);

    Pipe pipe;
    pipe.input = &pvf;
    // A WAV states its data length in the header, ahead of the samples. On a stream that cannot go
    // back, that length has to be known before the first byte is sent.
    mve_io io{Pipe::read, Pipe::write, nullptr, nullptr, &pipe};
    in = mve_end_io(&io);
    out = mve_end_io(&io);
    mve_end_set_name(out, "out.wav");
    ASSERT_EQ(mve_convert(in, out, o, nullptr, nullptr, &status), MVE_OK) << status.message;
    EXPECT_TRUE(pipe.output == expected);
    mve_end_free(in);
    mve_end_free(out);
    mve_options_free(o);
}

TEST(EngineEnds, FilesThatCannotBeOpenedSayWhy) {
    TempDir dir;
    mve_end* missing = mve_end_path(dir.path("missing.rmd").c_str());
    mve_end* out = mve_end_path(dir.path("nowhere/x.wav").c_str());
    mve_status status{};
    // Neither end can be opened here, and the complaint has to be about the input: about_output is
    // 0. The output's error is seen only in the next call, when the input exists.
    EXPECT_EQ(mve_convert(missing, out, nullptr, nullptr, nullptr, &status), MVE_ERR_READ);
    EXPECT_STREQ(status.message, "cannot open: No such file or directory");
    EXPECT_EQ(status.about_output, 0);
    write_file(dir.path("in.rmd"), sources()[6].bytes);
    mve_end* in = mve_end_path(dir.path("in.rmd").c_str());
    EXPECT_EQ(mve_convert(in, out, nullptr, nullptr, nullptr, &status), MVE_ERR_WRITE);
    EXPECT_STREQ(status.message, "cannot open: No such file or directory");
    EXPECT_EQ(status.about_output, 1);
    mve_end* folder = mve_end_path(dir.path("").c_str());
    // With a name ending in .rmd the format is settled, so the refusal has to come from the path
    // being a directory and not from an unknown extension. On POSIX systems a directory can often
    // be opened for reading and fails only when read, hence the separate message.
    mve_end_set_name(folder, "x.rmd");
    EXPECT_EQ(mve_convert(folder, out, nullptr, nullptr, nullptr, &status), MVE_ERR_READ);
    EXPECT_STREQ(status.message, "cannot read: it is a directory");
    for (mve_end* e : {missing, out, in, folder}) mve_end_free(e);
}

#ifndef _WIN32  // links made with the POSIX calls
TEST(EngineEnds, TheInputIsNeverWrittenOver) {
    TempDir dir;
    const std::string in = dir.path("in.rmd");
    write_file(in, sources()[6].bytes);
    // A hard link has a path of its own but is the same file, so comparing path text, even after
    // following symbolic links, would not find it.
    ASSERT_EQ(link(in.c_str(), dir.path("hard.rmd").c_str()), 0);
    ASSERT_EQ(symlink(in.c_str(), dir.path("soft.rmd").c_str()), 0);
    // Needed twice: "sub/../in.rmd" resolves only if the folder exists, and the last part writes a
    // file of the same name inside it.
    ASSERT_EQ(mkdir(dir.path("sub").c_str(), 0755), 0);
    const Bytes before = read_file(in);
    mve_status status{};
    // By a path, another path to it, a hard link, a symbolic link; and a temporary file whose
    // name is set to the input's (as a front end that renames into place sets it).
    const std::string temp = dir.path(".in.rmd.tmp");
    for (const std::string& out :
         {in, dir.path("sub/../in.rmd"), dir.path("hard.rmd"), dir.path("soft.rmd"), temp}) {
        SCOPED_TRACE(out);
        mve_end* source = mve_end_path(in.c_str());
        mve_end* sink = mve_end_path(out.c_str());
        // Here the path is a new file and only the name set on the end points at the input. A
        // check of the path alone would let this case through, and the later rename would replace
        // the recording.
        if (out == temp) mve_end_set_name(sink, in.c_str());
        EXPECT_EQ(mve_convert(source, sink, nullptr, nullptr, nullptr, &status), MVE_ERR_WRITE);
        EXPECT_STREQ(status.message, "is the input itself; refusing to write over it");
        EXPECT_EQ(status.about_output, 1);
        mve_end_free(source);
        mve_end_free(sink);
    }
    // Checked after the whole loop, so a single one of the five attempts that truncated or changed
    // the input is enough to fail.
    EXPECT_EQ(read_file(in), before);
    EXPECT_FALSE(file_exists(temp));  // refused before anything was opened for writing
    // A different file of the same name elsewhere is written.
    mve_end* source = mve_end_path(in.c_str());
    mve_end* sink = mve_end_path(dir.path("sub/in.rmd").c_str());
    EXPECT_EQ(mve_convert(source, sink, nullptr, nullptr, nullptr, &status), MVE_OK);
    mve_end_free(source);
    mve_end_free(sink);
}
#endif

// ---- refusals ---------------------------------------------------------------------------------

Bytes with_header_bytes(Bytes rmd, std::size_t at, const Bytes& bytes) {
    std::copy(bytes.begin(), bytes.end(), rmd.begin() + static_cast<std::ptrdiff_t>(at));
    return rmd;
}

TEST(EngineRefusals, NameWhatWasFoundAndWhatToDo) {
    const Bytes rmd = sources()[6].bytes, wav = sources()[5].bytes, pvf = sources()[0].bytes;
    Bytes high = wav;
    const Bytes rate = le32(96000);
    // Byte 24 is the sample rate in a WAV whose "fmt " chunk comes first: 12 bytes of RIFF header,
    // 8 of chunk header, 2 of format tag and 2 of channel count. The 9600 Hz file now claims 96000
    // Hz.
    std::copy(rate.begin(), rate.end(), high.begin() + 24);
    // The input, names and options for one refusal, with the code and message they must give. Some
    // cases patch the RMD header: the modem name fills 16 bytes from offset 4, the compression is
    // at 20 and the speed at 22. The speed 0x9c40 is 40000, which read as a signed 16-bit number
    // is 40000 - 65536 = -25536, the figure in the message.
    struct Case {
        const char* what;
        Bytes input;
        std::string in_name, out_name;
        Options options;
        int32_t code;
        // Searched for anywhere in the message. Only patterns with ^ and $ pin the whole text, so
        // the others allow more words before or after.
        const char* message;  // a regular expression
    } cases[] = {
        {"unknown modem",
         with_header_bytes(rmd, 4, bytes_of("Hayes\0\0\0\0\0\0\0\0\0\0\0"s)),
         "x.rmd",
         "x.wav",
         {},
         MVE_ERR_UNSUPPORTED,
         "^modem 'Hayes' is not supported$"},
        {"compression",
         with_header_bytes(rmd, 20, le16(3)),
         "x.rmd",
         "x.wav",
         {},
         ERR_COMPRESSION,
         "compression not accepted.*modem \"US Robotics\" with compression 3"},
        {"speed beyond PVF",
         with_header_bytes(rmd, 22, le16(0x9c40)),
         "x.rmd",
         "y.wav",
         {},
         MVE_ERR_READ,
         "speed of -25536 Hz is not a rate that a PVF can carry"},
        {"name and content",
         rmd,
         "message.wav",
         "x.pvf",
         {},
         MVE_ERR_FORMAT,
         "^its name says WAV but it holds RMD \\(give --from to choose\\)$"},
        {"empty",
         {},
         "message.wav",
         "x.pvf",
         {},
         MVE_ERR_FORMAT,
         "^it is empty, with no WAV header$"},
        {"no name, no mark",
         bytes_of("hello"),
         "",
         "x.pvf",
         {},
         MVE_ERR_FORMAT,
         "cannot tell its format.*--from"},
        {"no output format",
         rmd,
         "x.rmd",
         "x.out",
         {},
         MVE_ERR_FORMAT,
         "cannot tell the format to write"},
        {"not RIFF",
         bytes_of("RIFX not a wave file at all"),
         "bad.wav",
         "x.rmd",
         {},
         ERR_WAV_TO_PVF,
         "the library refused it: Sorry, not a RIFF file; WAV to PVF failed"},
        {"compression for the modem",
         pvf,
         "a.pvf",
         "x.rmd",
         {{"compression", "4"}},
         MVE_ERR_USAGE,
         "^compression 4 is not one the usr modem takes \\(1\\)$"},
        {"rate for the modem",
         wav,
         "w.wav",
         "x.rmd",
         {{"modem", "usr"}, {"rate", "9600"}},
         MVE_ERR_USAGE,
         "^rate 9600 is not a rate the usr modem takes \\(8000 Hz\\)$"},
        {"no fitting",
         wav,
         "w.wav",
         "x.rmd",
         {{"fit", "0"}},
         ERR_SPEED,
         "sample rate not accepted for the modem \\(ERR_SPEED\\): it is 9600 Hz mono and usr "
         "takes 8000 Hz; leave out --no-fit"},
        {"PVF rate",
         high,
         "high.wav",
         "x.pvf",
         {},
         MVE_ERR_UNSUPPORTED,
         "96000 Hz is above the 50000 Hz that a PVF can carry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const EngineRun run = engine_convert(c.input, c.in_name, c.out_name, c.options);
        EXPECT_EQ(run.code, c.code);
        // The code is given twice, as the return value and in the status, and the two must agree.
        EXPECT_EQ(run.status.code, c.code);
        EXPECT_TRUE(std::regex_search(run.status.message, std::regex(c.message)))
            << run.status.message;
    }
}

TEST(EngineOptions, UnknownKeysAndValuesAreRefused) {
    mve_options* o = mve_options_new();
    mve_status status{};
    EXPECT_EQ(mve_options_set(o, "colour", "blue", &status), MVE_ERR_USAGE);
    EXPECT_STREQ(status.message, "unknown option 'colour'");
    // Each pair is a known key with a value it does not take. 50001 lies one above the highest
    // rate a PVF can carry. The message must contain the key, so that a user with several options
    // knows which one to correct.
    const char* bad[][2] = {{"modem", "hayes"}, {"pvf-bits", "12"},  {"rate", "0"},
                            {"rate", "50001"},  {"fit", "maybe"},    {"compression", "x"},
                            {"to", "doc"},      {"quality", "worst"}};
    for (const auto& kv : bad) {
        EXPECT_EQ(mve_options_set(o, kv[0], kv[1], &status), MVE_ERR_USAGE) << kv[0] << kv[1];
        EXPECT_NE(std::string(status.message).find(kv[0]), std::string::npos) << status.message;
    }
    // A null status is allowed for callers who want the return code alone.
    EXPECT_EQ(mve_options_set(o, "modem", "zyxel1496", nullptr), MVE_OK);
    mve_options_free(o);
    // Every key the table lists is taken by mve_options_set.
    for (int32_t i = 0; i < mve_option_count(); ++i) {
        const mve_option_info* row = mve_option_get(i);
        EXPECT_STRNE(row->help, "");
        // With no options object to store into, the call must return an error code whichever key
        // is given.
        EXPECT_NE(mve_options_set(nullptr, row->key, "1", nullptr), MVE_OK);
    }
    // Asking one past the last row gives null, so a caller can also walk the table until null.
    EXPECT_EQ(mve_option_get(mve_option_count()), nullptr);
}

// A status zeroed or sized by MVE_STATUS_INIT is filled whole; one of a shorter layout (as an
// earlier header makes) is written only within its size.
TEST(EngineStatus, IsWrittenOnlyWithinTheCallersSize) {
    mve_options* o = mve_options_new();
    // Two ways to say "the whole struct": a size of 0, as in a zeroed status, and the full size
    // set by the macro.
    mve_status zeroed{}, sized = MVE_STATUS_INIT;
    EXPECT_EQ(sized.size, sizeof(mve_status));
    for (mve_status* s : {&zeroed, &sized}) {
        EXPECT_EQ(mve_options_set(o, "colour", "blue", s), MVE_ERR_USAGE);
        EXPECT_EQ(s->code, MVE_ERR_USAGE);
        EXPECT_STREQ(s->message, "unknown option 'colour'");
    }
    // The first size ends before the message, leaving room for the code and about_output; the
    // second ends before the notes, so the message fits too.
    for (const std::size_t size : {offsetof(mve_status, message), offsetof(mve_status, notes)}) {
        mve_status shorter;
        // The fill pattern shows up stray writes. The size has to be set after it, because memset
        // covers that field as well.
        std::memset(&shorter, 0x55, sizeof shorter);
        shorter.size = static_cast<uint32_t>(size);
        EXPECT_EQ(mve_options_set(o, "colour", "blue", &shorter), MVE_ERR_USAGE);
        EXPECT_EQ(shorter.code, MVE_ERR_USAGE);
        EXPECT_EQ(shorter.about_output, 0);
        const auto* bytes = reinterpret_cast<const unsigned char*>(&shorter);
        // From the claimed size to the end of the struct each byte must still hold the pattern.
        // One changed byte there would be memory that a caller with a shorter struct does not own.
        EXPECT_TRUE(std::all_of(bytes + size, bytes + sizeof shorter,
                                [](unsigned char b) { return b == 0x55; }))
            << "written past a size of " << size;
    }
    mve_options_free(o);
}

// ---- the quality of ZyXEL outputs ------------------------------------------------------------

// The squared error of the 32-bit PVF that the exports decode an RMD into, against a 32-bit PVF
// input, over the input's samples.
double decoded_error(const Bytes& rmd, const Bytes& pvf) {
    ExportSettings s;
    const Outcome r = export_convert(loaded_api().RmdToPvf, s, rmd);
    EXPECT_EQ(r.code, CONVERT_OK);
    // Both PVFs have the same header line ("PVF1\n1 RATE 32\n").
    const std::size_t start = std::string(pvf.begin(), pvf.end()).find('\n', 5) + 1;
    double sum = 0;
    for (std::size_t at = start; at + 4 <= pvf.size() && at + 4 <= r.output.size(); at += 4) {
        auto value = [](const Bytes& b, std::size_t i) {
            // The top byte is widened to unsigned before the shift, since a byte of 0x80 or more
            // moved up 24 places does not fit a signed int. The cast back to int32_t restores the
            // sign.
            return static_cast<double>(static_cast<int32_t>(b[i] | b[i + 1] << 8 | b[i + 2] << 16 |
                                                            static_cast<uint32_t>(b[i + 3]) << 24));
        };
        const double e = value(pvf, at) - value(r.output, at);
        sum += e * e;
    }
    return sum;
}

TEST(EngineQuality, SearchedZyxelCodesDecodeCloserAndKeepTheHeader) {
    // Every modem of the table whose coding is ZyXEL ADPCM, in each such compression, at its
    // default rate.
    int searched_codings = 0;
    for (int32_t i = 0; i < mve_modem_count(); ++i) {
        const mve_modem_info* m = mve_modem_get(i);
        for (int32_t k = 0; k < m->compression_count; ++k) {
            // Modems may mix codings, so each compression is judged by its own coding name; the
            // search is compared only for the ZyXEL ones.
            if (!std::strstr(m->coding_names[k], "ZyXEL ADPCM")) continue;
            ++searched_codings;
            const std::string compression = std::to_string(m->compressions[k]);
            SCOPED_TRACE(std::string(m->word) + " " + compression);
            const Bytes pvf = voice_pvf(m->default_rate);
            const Options form = {{"modem", m->word}, {"compression", compression}};
            // Encodes the same PVF with the given quality. Null leaves the key out altogether,
            // which shows what the default is.
            auto with = [&](const char* quality) {
                Options o = form;
                if (quality) o.push_back({"quality", quality});
                const EngineRun run = engine_convert(pvf, "in.pvf", "out.rmd", o);
                EXPECT_EQ(run.code, MVE_OK) << run.status.message;
                return run.output;
            };
            const Bytes standard = with("standard"), good = with("good"), best = with("best");
            // The default is good.
            EXPECT_EQ(with(nullptr), good);
            const double plain = decoded_error(standard, pvf);
            double last = plain;
            for (const Bytes* searched : {&good, &best}) {
                ASSERT_EQ(searched->size(), standard.size());
                // The first 32 bytes are the RMD header. A quality setting may change the codes
                // but not the header or the size, so the file still describes itself as the
                // library's would.
                EXPECT_EQ(hex(Bytes(searched->begin(), searched->begin() + 32)),
                          hex(Bytes(standard.begin(), standard.begin() + 32)));
                const double error = decoded_error(*searched, pvf);
                // The ratio of squared errors in decibels. More than 1 dB means that the standard
                // encoder's error is over 1.26 times the searched one.
                EXPECT_GT(10 * std::log10(plain / error), 1.0);
                // `last` starts at the standard encoder's error and then moves on, so best must be
                // at least as close as good.
                EXPECT_LE(error, last);
                last = error;
            }
        }
    }
    // Without this the test would pass emptily if no coding name matched the filter.
    EXPECT_GT(searched_codings, 0);
}

TEST(EngineQuality, SameSamplesSameBytesFromEveryInput) {
    // A 16-bit WAV and the 16-bit PVF of the same samples: the frames path and the one that
    // takes the PVF's samples as they are give the same searched codes.
    const Api& api = loaded_api();
    // The voice is first narrowed to a 16-bit WAV, and the PVF is made from that WAV. Taking the
    // PVF from the original voice would leave it with rounding of its own, and the two inputs
    // might not hold the same samples.
    ExportSettings s;
    s.pvf_bits = 16;
    const Bytes wav = made(api.PvfToWav, s, voice_pvf(8000));
    const Bytes pvf = made(api.WavToPvf, s, wav);
    for (const char* quality : {"good", "best"}) {
        const Options o = {{"modem", "zyxel2864"}, {"compression", "4"}, {"quality", quality}};
        const EngineRun a = engine_convert(wav, "in.wav", "out.rmd", o);
        const EngineRun b = engine_convert(pvf, "in.pvf", "out.rmd", o);
        ASSERT_EQ(a.code, MVE_OK) << a.status.message;
        EXPECT_EQ(hex(a.output), hex(b.output)) << quality;
    }
}

TEST(EngineQuality, OtherCodingsAndRefusalsAreTheLibrarys) {
    const Bytes pvf = voice_pvf(8000);
    // US Robotics GSM is libgsm's frames below best (engine_gsm_search_test.cpp has best).
    ExportSettings usr;
    const Outcome gsm = export_convert(loaded_api().PvfToRmd, usr, pvf);
    for (const char* quality : {"standard", "good"}) {
        const EngineRun run = engine_convert(pvf, "in.pvf", "out.rmd", {{"quality", quality}});
        ASSERT_EQ(run.code, MVE_OK) << run.status.message;
        EXPECT_EQ(hex(run.output), hex(gsm.output)) << quality;
    }
    // A rate the modem does not take, unfitted: the library's refusal, whatever the quality.
    for (const char* compression : {"4", "3"}) {
        const Options o = {{"modem", "zyxel1496"}, {"compression", compression}, {"fit", "0"}};
        // The same request with and without the best quality. Only that they fail alike is
        // checked, in code and in message; the code itself is not pinned.
        Options searched = o;
        searched.push_back({"quality", "best"});
        const EngineRun a = engine_convert(pvf, "in.pvf", "out.rmd", o);
        const EngineRun b = engine_convert(pvf, "in.pvf", "out.rmd", searched);
        EXPECT_NE(a.code, MVE_OK);
        EXPECT_EQ(a.code, b.code) << compression;
        EXPECT_STREQ(a.status.message, b.status.message);
    }
}

TEST(EngineProgress, ReportsFramesAndCancels) {
    // RMD from WAV goes through frames: progress comes block by block, against the total.
    const Source& wav = sources()[5];
    // Where the callback keeps its state. The API takes a plain function pointer, so the lambda
    // cannot capture and gets this through `user`.
    struct Seen {
        int64_t last = -1, total = 0;
        int calls = 0;
        // The call on which to cancel. Calls are counted from 1, so -1 never matches and the
        // conversion runs to its end.
        int stop_after = -1;
    };
    const auto progress = [](void* user, int64_t done, int64_t total) -> int {
        auto* seen = static_cast<Seen*>(user);
        EXPECT_GE(done, seen->last);
        seen->last = done;
        seen->total = total;
        // Returns 1 on the chosen call and 0 otherwise; a value other than 0 asks the engine to
        // stop.
        return ++seen->calls == seen->stop_after;
    };
    for (int stop_after : {-1, 1}) {
        SCOPED_TRACE(stop_after);
        Seen seen;
        seen.stop_after = stop_after;
        mve_end* in = mve_end_memory(wav.bytes.data(), wav.bytes.size());
        mve_end_set_name(in, "w.wav");
        mve_end* out = mve_end_buffer();
        mve_end_set_name(out, "x.rmd");
        mve_options* o = make_options({{"modem", "zyxel1496"}});
        mve_status status{};
        const int32_t code = mve_convert(in, out, o, progress, &seen, &status);
        if (stop_after < 0) {
            EXPECT_EQ(code, MVE_OK) << status.message;
            // Half a second at 9600 Hz is 4800 frames.
            EXPECT_EQ(seen.total, 4800);
            EXPECT_EQ(seen.last, 4800);
            EXPECT_GE(seen.calls, 2);
        } else {
            EXPECT_EQ(code, MVE_ERR_CANCELLED);
            // Once told to stop, the engine must not call again, even to report an end.
            EXPECT_EQ(seen.calls, 1);
        }
        mve_options_free(o);
        mve_end_free(in);
        mve_end_free(out);
    }
}

TEST(EngineProgress, ResampledCountsTheInputsFrames) {
    // Fitted for a modem, 44.1 kHz stereo becomes 8000 Hz mono: progress still counts the
    // input's frames, and ends at their total.
    const Bytes pvf = voice_pvf(44100, 2, 2.0);
    struct Seen {
        int64_t last = -1, total = 0;
    } seen;
    const auto progress = [](void* user, int64_t done, int64_t total) -> int {
        auto* s = static_cast<Seen*>(user);
        EXPECT_GE(done, s->last);
        EXPECT_LE(done, total);
        s->last = done;
        s->total = total;
        return 0;
    };
    mve_end* in = mve_end_memory(pvf.data(), pvf.size());
    mve_end_set_name(in, "a.pvf");
    mve_end* out = mve_end_buffer();
    mve_end_set_name(out, "x.rmd");
    mve_options* o = make_options({{"modem", "usr"}});
    mve_status status{};
    ASSERT_EQ(mve_convert(in, out, o, progress, &seen, &status), MVE_OK) << status.message;
    EXPECT_EQ(seen.total, 88200);
    // 44100 / 50 is 882 frames, or 20 ms, which is one GSM record (160 samples at 8000 Hz)
    // measured in input frames. The last report may fall short by up to that much.
    EXPECT_GE(seen.last, seen.total - 44100 / 50) << "within a GSM record of the end";
    mve_options_free(o);
    mve_end_free(in);
    mve_end_free(out);
}

// ---- notes ------------------------------------------------------------------------------------

TEST(EngineNotes, LinSaysHowToReadItBack) {
    const Bytes pvf9k6 = voice_pvf(9600);
    EngineRun run = engine_convert(pvf9k6, "a.pvf", "x.lin", {{"lin-16bit", "1"}});
    ASSERT_EQ(run.code, MVE_OK);
    EXPECT_STREQ(run.status.notes,
                 "wrote 16-bit offset binary LIN at 9600 Hz; LIN carries no header: read it "
                 "back with --rate 9600 --lin-16bit\n");
    // The default form, 8-bit offset binary at 8000 Hz, reads back without options, so there is
    // nothing to note.
    run = engine_convert(voice_pvf(8000), "a.pvf", "x.lin");
    EXPECT_STREQ(run.status.notes, "");
    // These bytes are really 16-bit signed. As LIN carries no header, the engine cannot know that
    // and has to say which form it assumed.
    run = engine_convert(sources()[2].bytes, "s.lin", "x.pvf");
    EXPECT_TRUE(std::string(run.status.notes)
                    .starts_with("read as LIN of 8-bit offset binary "
                                 "samples at 8000 Hz"))
        << run.status.notes;
    // Once the caller states a part of the form, the engine takes it as chosen and gives no note
    // about assumptions.
    run = engine_convert(sources()[2].bytes, "s.lin", "x.pvf", {{"lin-16bit", "1"}});
    EXPECT_STREQ(run.status.notes, "");
}

// LIN records no channel count, so it reads back as one channel: more are mixed down to mono
// (as asked with "mono"), or interleaved as the library writes them when fitting is off, and
// the note says how it reads back.
TEST(EngineNotes, LinIsWrittenAsItReadsBack) {
    const Bytes stereo = voice_pvf(8000, 2);
    const Options lin16 = {{"lin-16bit", "1"}, {"lin-signed", "1"}};
    const EngineRun mixed = engine_convert(stereo, "a.pvf", "x.lin", lin16);
    ASSERT_EQ(mixed.code, MVE_OK) << mixed.status.message;
    EXPECT_STREQ(mixed.status.notes,
                 "mixed 8000 Hz stereo down to mono for LIN\n"
                 "wrote 16-bit signed LIN at 8000 Hz; LIN carries no header: read it back with "
                 "--rate 8000 --lin-16bit --lin-signed\n");
    Options mono = lin16;
    mono.push_back({"mono", "1"});
    // Mixing down by default and asking for mono must give the same bytes; only the note about it
    // is extra.
    EXPECT_EQ(hex(mixed.output), hex(engine_convert(stereo, "a.pvf", "x.lin", mono).output));

    Options unfitted = lin16;
    unfitted.push_back({"fit", "0"});
    const EngineRun both = engine_convert(stereo, "a.pvf", "x.lin", unfitted);
    ASSERT_EQ(both.code, MVE_OK) << both.status.message;
    ExportSettings s;
    s.lin_16bit = s.lin_signed = 1;
    EXPECT_EQ(hex(both.output), hex(made(loaded_api().PvfToLin, s, stereo)));
    // LIN is nothing but samples, so two channels take exactly twice the bytes: 4000 frames make
    // 8000 bytes in mono and 16000 interleaved.
    EXPECT_EQ(both.output.size(), 2 * mixed.output.size());
    EXPECT_STREQ(both.status.notes,
                 "wrote 16-bit signed LIN at 8000 Hz, stereo interleaved; LIN carries no header: "
                 "read it back with --rate 8000 --lin-16bit --lin-signed (as one channel: LIN "
                 "does not record how many it has)\n");
}

TEST(EngineNotes, FittingForTheModemIsSaid) {
    const EngineRun run = engine_convert(voice_pvf(44100, 2), "a.pvf", "x.rmd");
    ASSERT_EQ(run.code, MVE_OK) << run.status.message;
    EXPECT_STREQ(run.status.notes, "resampled 44100 Hz stereo to 8000 Hz mono for usr\n");
    // Reads the output back to confirm what the note claims: half a second at 8000 Hz is 4000
    // samples.
    const auto facts = engine_info(run.output, "x.rmd");
    EXPECT_EQ(facts.at("speed"), "8000");
    EXPECT_EQ(facts.at("samples"), "4000");
}

// ---- info -------------------------------------------------------------------------------------

TEST(EngineInfo, EveryFormatGivesItsFactsAndTheCommonOnes) {
    // Expected values are JSON text, so strings carry their quotes and numbers do not. "bits" is
    // null for GSM, which has no fixed width per sample. The 25 records of the GSM source stand
    // for 25 times 160 = 4000 samples.
    struct Case {
        std::size_t source;
        std::map<std::string, std::string> expected;
    } cases[] = {
        {6,
         {{"format", "\"rmd\""},
          {"modem", "\"US Robotics\""},
          {"modem_option", "\"usr\""},
          {"codec", "\"GSM 06.10\""},
          {"speed", "8000"},
          {"records", "25"},
          {"channels", "1"},
          {"rate", "8000"},
          {"bits", "null"},
          {"frames", "4000"},
          {"duration_seconds", "0.5"}}},
        {source_index("zyxel1496-2.rmd"),
         {{"codec", "\"2-bit ZyXEL ADPCM\""},
          {"samples", "4800"},
          {"duration_seconds", "0.5"},
          {"modem_option", "\"zyxel1496\""}}},
        {1,
         {{"format", "\"pvf\""},
          {"form", "\"text\""},
          {"speed", "8000"},
          {"bits", "16"},
          {"samples", "4000"},
          {"frames", "4000"},
          {"container", "\"PVF\""}}},
        {4,
         {{"format", "\"wav\""},
          {"format_tag", "1"},
          {"bits", "8"},
          {"data_bytes", "4000"},
          {"rate", "8000"},
          {"duration_seconds", "0.5"}}},
        {3,
         {{"format", "\"lin\""},
          {"bits", "8"},
          {"rate", "9600"},
          {"samples", "4800"},
          {"duration_seconds", "0.5"}}},
    };
    for (const Case& c : cases) {
        const Source& src = sources().at(c.source);
        SCOPED_TRACE(src.name);
        const auto facts = engine_info(src.bytes, src.name, src.read_options);
        // Keys that must be there whatever the format, so that a front end can show them without
        // knowing which format it has.
        for (const char* key : {"format", "container", "codec", "channels", "rate", "bits",
                                "frames", "duration_seconds"})
            EXPECT_TRUE(facts.count(key)) << key;
        for (const auto& [key, value] : c.expected) EXPECT_EQ(facts.at(key), value) << key;
    }
}

TEST(EngineInfo, JsonStaysValidForAnyHeaderBytes) {
    // The name keeps its 16-byte field: nine bytes of text and seven zeros. The s suffix makes a
    // std::string, which keeps the zeros that a plain C string would end at.
    Bytes rmd =
        with_header_bytes(sources()[6].bytes, 4, bytes_of("\xff\xfeZy\nXEL\"\0\0\0\0\0\0\0"s));
    mve_end* in = mve_end_memory(rmd.data(), rmd.size());
    mve_status status{};
    mve_info* info = mve_info_read(in, nullptr, &status);
    ASSERT_NE(info, nullptr) << status.message;
    const std::string json = mve_info_json(info);
    // JSON must be valid UTF-8, so the bytes 0xFF and 0xFE each become the replacement character
    // U+FFFD (EF BF BD), and the newline and the quote are escaped.
    EXPECT_NE(json.find("\"modem\": \"\xEF\xBF\xBD\xEF\xBF\xBDZy\\u000aXEL\\\"\""),
              std::string::npos)
        << json;
    bool found = false;
    for (int32_t i = 0; i < mve_info_count(info); ++i) {
        const mve_fact* f = mve_info_fact(info, i);
        if (std::string(f->key) == "modem") {
            // The text form, unlike the JSON, keeps the raw high bytes and writes the newline and
            // the quote as hex escapes.
            EXPECT_STREQ(f->text, "\"\xff\xfeZy\\x0aXEL\\x22\" (unknown)");
            found = true;
        }
    }
    EXPECT_TRUE(found);
    mve_info_free(info);
    mve_end_free(in);
    int32_t code = 0;
    std::string message;
    engine_info(bytes_of("RIFX"), "bad.wav", {}, &code, &message);
    EXPECT_EQ(message, "the WAV file is refused: Sorry, not a RIFF file");
}

// ---- samples ----------------------------------------------------------------------------------

TEST(EngineSamples, ReaderGivesPvfValuesAtFullScale) {
    const Bytes pvf = bytes_of("PVF1\n2 8000 32\n");
    Bytes data = pvf;
    // Six values over two channels are three frames. 0x800000 is full scale and reads as 1.0;
    // 0x1000000 reads as 2.0, which shows that doubles are not clipped.
    for (int32_t v : {0x800000, -0x800000, 0x1000000, 1, -1, 12345})
        for (uint8_t b : le32(static_cast<uint32_t>(v))) data.push_back(b);
    mve_end* in = mve_end_memory(data.data(), data.size());
    mve_end_set_name(in, "x.pvf");
    mve_status status{};
    mve_reader* r = mve_reader_open(in, nullptr, &status);
    ASSERT_NE(r, nullptr) << status.message;
    EXPECT_EQ(mve_reader_channels(r), 2);
    EXPECT_EQ(mve_reader_rate(r), 8000);
    EXPECT_EQ(mve_reader_frames(r), 3);
    double frames[8];
    // Four frames are asked for and three exist, so the count returned is short. The next read
    // gives 0, which means the end and not an error.
    ASSERT_EQ(mve_reader_read(r, frames, 4, &status), 3);
    const double expected[] = {1.0, -1.0, 2.0, 1.0 / 0x800000, -1.0 / 0x800000, 12345.0 / 0x800000};
    // Exact equality is sound here, because dividing a 32-bit integer by a power of two loses
    // nothing in a double.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(frames[i], expected[i]) << i;
    EXPECT_EQ(mve_reader_read(r, frames, 4, &status), 0);
    mve_reader_close(r);
    mve_end_free(in);
}

TEST(EngineSamples, TypedReadsAndSeeksGiveTheFramesOfAWholeRead) {
    // Every type from every source is the doubles' value converted; a seek (straight or by
    // decoding, forward and back) gives the frames of a whole read from there.
    for (const Source& src : sources()) {
        SCOPED_TRACE(src.name);
        mve_end* in = mve_end_memory(src.bytes.data(), src.bytes.size());
        mve_end_set_name(in, src.name.c_str());
        mve_options* o = make_options(src.read_options);
        mve_status status{};
        // Opens a new reader for each type, so no position or decoder state carries over from one
        // to the next. The buffer takes up to 8000 mono frames, more than the half second a source
        // holds, and is then cut to the count returned.
        const auto whole = [&](int32_t type, std::size_t size) {
            std::vector<unsigned char> out(size * 8000);
            mve_reader* r = mve_reader_open(in, o, &status);
            int64_t n = mve_reader_read_as(r, out.data(), 8000, type, &status);
            mve_reader_close(r);
            out.resize(static_cast<std::size_t>(n) * size);
            return out;
        };
        const std::vector<unsigned char> d = whole(MVE_SAMPLES_DOUBLE, 8);
        const std::vector<unsigned char> s16 = whole(MVE_SAMPLES_INT16, 2);
        const std::vector<unsigned char> s32 = whole(MVE_SAMPLES_INT32, 4);
        const std::size_t n = d.size() / 8;
        ASSERT_GT(n, 1000u);
        ASSERT_EQ(s16.size(), n * 2);
        ASSERT_EQ(s32.size(), n * 4);
        for (std::size_t i = 0; i < n; ++i) {
            // Copied out with memcpy because the buffers are plain bytes, which may not be read
            // through pointers to wider types.
            double v;
            int16_t a;
            int32_t b;
            std::memcpy(&v, &d[i * 8], 8);
            std::memcpy(&a, &s16[i * 2], 2);
            std::memcpy(&b, &s32[i * 4], 4);
            // The reference conversion: scale by 2^15, round, then clamp. A full-scale 1.0 gives
            // 32768, which does not fit, and becomes 32767.
            ASSERT_EQ(
                a, static_cast<int16_t>(std::clamp(std::nearbyint(v * 32768), -32768.0, 32767.0)))
                << i;
            ASSERT_EQ(b, static_cast<int32_t>(std::clamp(std::nearbyint(v * 2147483648.0),
                                                         -2147483648.0, 2147483647.0)))
                << i;
        }
        mve_reader* r = mve_reader_open(in, o, &status);
        // One reader seeks forward to 700, back to 3, then close to the end. There only five
        // frames are left, so the read of ten returns five.
        for (int64_t at : {int64_t{700}, int64_t{3}, static_cast<int64_t>(n) - 5}) {
            ASSERT_EQ(mve_reader_seek(r, at, &status), MVE_OK) << status.message;
            int32_t got[10];
            const int64_t k = mve_reader_read_as(r, got, 10, MVE_SAMPLES_INT32, &status);
            ASSERT_EQ(k, std::min<int64_t>(10, static_cast<int64_t>(n) - at));
            EXPECT_EQ(std::memcmp(got, &s32[static_cast<std::size_t>(at) * 4],
                                  static_cast<std::size_t>(k) * 4),
                      0)
                << at;
        }
        // Seeking past the end is allowed. The read after it gives 0 frames, just as at the
        // ordinary end.
        ASSERT_EQ(mve_reader_seek(r, static_cast<int64_t>(n) + 100, &status), MVE_OK);
        int16_t none[4];
        EXPECT_EQ(mve_reader_read_as(r, none, 4, MVE_SAMPLES_INT16, &status), 0);
        // A type the API does not know gives -1, so a caller can tell an error from the 0 at the
        // end of the sound.
        EXPECT_EQ(mve_reader_read_as(r, none, 4, 9, &status), -1);
        EXPECT_EQ(status.code, MVE_ERR_USAGE);
        mve_reader_close(r);
        mve_options_free(o);
        mve_end_free(in);
    }
}

TEST(EngineSamples, ReadersAnnounceTheFramesTheyGive) {
    // Where the count is known before decoding (all but GSM and text PVF), it is the count given.
    for (const Source& src : sources()) {
        SCOPED_TRACE(src.name);
        mve_end* in = mve_end_memory(src.bytes.data(), src.bytes.size());
        mve_end_set_name(in, src.name.c_str());
        mve_options* o = make_options(src.read_options);
        mve_status status{};
        mve_reader* r = mve_reader_open(in, o, &status);
        ASSERT_NE(r, nullptr) << status.message;
        std::vector<double> frames(1000);
        int64_t total = 0;
        for (int64_t n; (n = mve_reader_read(r, frames.data(), 1000, &status)) > 0;) total += n;
        // The library's GSM decoder starts after the first record it syncs on.
        EXPECT_EQ(total, src.rate / 2 - (src.gsm ? 160 : 0));
        // -1 is how the reader says that it does not know the count yet. Callers must not take it
        // for a length.
        EXPECT_EQ(mve_reader_frames(r), src.gsm || src.name == "t.pvf" ? -1 : total);
        mve_reader_close(r);
        mve_options_free(o);
        mve_end_free(in);
    }
}

// A WAV of `channels` channels of 8-bit A-law (tag 6) or mu-law (tag 7) samples, as given.
Bytes companded_wav(uint16_t tag, uint16_t channels, const Bytes& samples) {
    Bytes w = bytes_of("RIFF");
    const auto add = [&](uint32_t v, int n) {
        for (int b = 0; b < n; ++b) w.push_back(static_cast<unsigned char>(v >> (8 * b)));
    };
    // The RIFF size leaves out the first eight bytes of the file. The 36 is "WAVE" (4), the "fmt "
    // chunk (8 + 16) and the data chunk's header (8).
    add(static_cast<uint32_t>(36 + samples.size()), 4);
    for (char c : std::string("WAVEfmt ")) w.push_back(static_cast<unsigned char>(c));
    add(16, 4);
    add(tag, 2);
    add(channels, 2);
    add(8000, 4);
    // One byte per sample, so the bytes per second are the rate times the channels, and a frame is
    // as many bytes as there are channels.
    add(8000u * channels, 4);
    add(channels, 2);
    add(8, 2);
    for (char c : std::string("data")) w.push_back(static_cast<unsigned char>(c));
    add(static_cast<uint32_t>(samples.size()), 4);
    w.insert(w.end(), samples.begin(), samples.end());
    return w;
}

// Three channels decoded block by block: frames come whole and in order whatever the block
// asked for (1, 7, 333 or 4096 frames, so that a frame's samples fall across the decoder's own
// blocks), the same samples as the exports decode; PCM, A-law and mu-law.
TEST(EngineSamples, ManyChannelFramesComeWholeInAnyBlock) {
    const Api& api = loaded_api();
    Bytes codes;
    // 9001 frames leave a partial block at the end for 7, 333 and 4096 alike. The i / 7 term keeps
    // the codes from repeating every 256 samples, so frames that were dropped or swapped would
    // show.
    for (int i = 0; i < 3 * 9001; ++i) codes.push_back(static_cast<unsigned char>(i * 37 + i / 7));
    ExportSettings pcm16;
    std::vector<std::pair<std::string, Bytes>> inputs = {
        {"A-law", companded_wav(6, 3, codes)},
        {"mu-law", companded_wav(7, 3, codes)},
        {"16-bit PCM", made(api.PvfToWav, pcm16, voice_pvf(8000, 3, 1.3))},
    };
    for (const auto& [name, wav] : inputs) {
        ExportSettings wide;
        const Bytes expected = made(api.WavToPvf, wide, wav);  // 32-bit PVF: the exact samples
        // After the header's two lines, the samples as 32-bit values.
        std::size_t at = 0;
        // Counts two newlines and leaves `at` on the byte after the second, whatever the length of
        // the header.
        for (int lines = 0; lines < 2 && at < expected.size(); ++at)
            if (expected[at] == '\n') ++lines;
        std::vector<double> want;
        for (; at + 4 <= expected.size(); at += 4) {
            const uint32_t v = static_cast<uint32_t>(expected[at]) |
                               static_cast<uint32_t>(expected[at + 1]) << 8 |
                               static_cast<uint32_t>(expected[at + 2]) << 16 |
                               static_cast<uint32_t>(expected[at + 3]) << 24;
            want.push_back(static_cast<int32_t>(v) / double{0x800000});
        }
        ASSERT_GT(want.size(), 3000u);
        ASSERT_EQ(want.size() % 3, 0u);
        for (const int64_t block : {int64_t{1}, int64_t{7}, int64_t{333}, int64_t{4096}}) {
            SCOPED_TRACE(name + ", blocks of " + std::to_string(block));
            mve_end* in = mve_end_memory(wav.data(), wav.size());
            mve_end_set_name(in, "m.wav");
            mve_status status{};
            mve_reader* r = mve_reader_open(in, nullptr, &status);
            ASSERT_NE(r, nullptr) << status.message;
            ASSERT_EQ(mve_reader_channels(r), 3);
            // The API counts in frames, so the buffer must hold three doubles for each frame of
            // the block, and the count returned is multiplied by three as well when copying.
            std::vector<double> got, frames(static_cast<std::size_t>(block * 3));
            for (int64_t n; (n = mve_reader_read(r, frames.data(), block, &status)) > 0;)
                got.insert(got.end(), frames.begin(), frames.begin() + n * 3);
            EXPECT_EQ(got, want);
            mve_reader_close(r);
            mve_end_free(in);
        }
    }
}

TEST(EngineSamples, WriterGivesTheBytesOfAConversion) {
    // Frames read from a WAV and written to RMD (fitted from 9600 Hz) are the conversion's bytes.
    const Source& wav = sources()[5];
    for (const char* out_name : {"x.rmd", "x.wav", "x.pvf"}) {
        SCOPED_TRACE(out_name);
        const EngineRun reference = engine_convert(wav.bytes, "w.wav", out_name);
        ASSERT_EQ(reference.code, MVE_OK) << reference.status.message;
        mve_end* in = mve_end_memory(wav.bytes.data(), wav.bytes.size());
        mve_end_set_name(in, "w.wav");
        mve_status status{};
        mve_reader* r = mve_reader_open(in, nullptr, &status);
        ASSERT_NE(r, nullptr);
        mve_end* out = mve_end_buffer();
        mve_end_set_name(out, out_name);
        mve_writer* w =
            mve_writer_open(out, mve_reader_rate(r), mve_reader_channels(r), nullptr, &status);
        ASSERT_NE(w, nullptr) << status.message;
        // Sized for one channel, which is what this WAV has. 4800 frames do not divide by 333:
        // fourteen full blocks leave 138, so the writer also has to join pieces that do not match
        // its own records.
        double frames[333];
        for (int64_t n; (n = mve_reader_read(r, frames, 333, &status)) > 0;)
            ASSERT_EQ(mve_writer_write(w, frames, n, &status), MVE_OK) << status.message;
        // The bytes are taken only after the writer is closed, since a header that holds sizes can
        // be finished only then. They must also be copied before the end that holds them is freed.
        ASSERT_EQ(mve_writer_close(w, &status), MVE_OK) << status.message;
        size_t size = 0;
        const auto* data = static_cast<const uint8_t*>(mve_end_data(out, &size));
        EXPECT_EQ(hex(Bytes(data, data + size)), hex(reference.output));
        mve_reader_close(r);
        mve_end_free(in);
        mve_end_free(out);
    }
}

TEST(EngineSamples, WriterRefusesTwoPassOptions) {
    mve_end* out = mve_end_buffer();
    mve_end_set_name(out, "x.wav");
    mve_options* o = make_options({{"normalize", "1"}});
    mve_status status{};
    // Normalizing needs the peak of the whole sound before the first frame is written, but a
    // writer sees each frame once. It has to refuse at opening, before it has taken any frames.
    EXPECT_EQ(mve_writer_open(out, 8000, 1, o, &status), nullptr);
    EXPECT_EQ(status.code, MVE_ERR_USAGE);
    mve_options_free(o);
    mve_end_free(out);
}

// ---- tables -----------------------------------------------------------------------------------

TEST(EngineTables, ModemsAndResultsComeFromTheLibrary) {
    // The rows below are taken by position, 0 and 2, so the order of the real modems counts as
    // part of the API.
    ASSERT_GE(mve_modem_count(), 3);  // the real modems first; a test build may add a row
    const mve_modem_info* usr = mve_modem_get(0);
    EXPECT_STREQ(usr->word, "usr");
    EXPECT_STREQ(usr->name, "US Robotics");
    ASSERT_EQ(usr->rate_count, 1);
    EXPECT_EQ(usr->rates[0], 8000);
    const mve_modem_info* z = mve_modem_get(2);
    EXPECT_EQ(std::vector<int32_t>(z->rates, z->rates + z->rate_count),
              (std::vector<int32_t>{7200, 8000, 9600, 11025}));
    EXPECT_EQ(z->default_compression, 4);
    // Positions on both sides of the table give null and do not read outside it.
    EXPECT_EQ(mve_modem_get(mve_modem_count()), nullptr);
    EXPECT_EQ(mve_modem_get(-1), nullptr);
    EXPECT_STREQ(mve_result_name(ERR_SPEED), "ERR_SPEED");
    EXPECT_STREQ(mve_result_name(MVE_ERR_FORMAT), "MVE_ERR_FORMAT");
    EXPECT_STREQ(mve_result_meaning(CONVERT_OK), "success");
    // A number that is no result code has no name, and callers have to be ready for null.
    EXPECT_EQ(mve_result_name(41), nullptr);
    // The engine, its header and the build agree on the one version.
    EXPECT_STREQ(mve_version(), MODEMVOICE_PROJECT_VERSION);
    EXPECT_EQ(std::to_string(MVE_VERSION_MAJOR) + "." + std::to_string(MVE_VERSION_MINOR) + "." +
                  std::to_string(MVE_VERSION_PATCH),
              MODEMVOICE_PROJECT_VERSION);
    // One entry per format name, each with its extensions.
    std::vector<std::string> names;
    for (int32_t i = 0; i < mve_format_count(); ++i) {
        const mve_format_info* f = mve_format_get(i);
        EXPECT_TRUE(f->readable || f->writable) << f->name;
        EXPECT_EQ(f->extensions[0], '.') << f->name;
        // Counted before the name is added, so any earlier entry with the same name fails the
        // check.
        EXPECT_EQ(std::count(names.begin(), names.end(), f->name), 0) << f->name;
        names.push_back(f->name);
    }
    EXPECT_EQ(mve_format_get(mve_format_count()), nullptr);
}

}  // namespace
