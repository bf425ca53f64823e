// WAV interoperation: files that sox writes (PCM, A-law, mu-law) convert to the samples sox
// decodes them to, and files the library writes are read back alike by sox and Python's wave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>

#include "support.h"

namespace {

// Each test drives command-line tools through the shell and compares sample bytes as hex. For
// files that sox makes, sox_decode and library_decode reduce the same WAV to headerless 16-bit
// little-endian samples. For files that the library makes, test_samples feeds pvf32 and PvfToWav,
// and the outside reader's result is held against values worked out here from the same samples.
// All files of a test lie in one temporary directory under fixed names, so a case overwrites the
// files of the case before it and has to finish reading them first.
void append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

// A zero exit status is the only evidence used: a shell that cannot find the tool returns
// non-zero, just as a failing tool does. The output is discarded to keep the test log readable.
bool tool_runs(const std::string& tool) {
    return std::system((tool + " --version >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command; its standard output, or nullopt when it failed.
std::optional<std::string> output_of(const std::string& command) {
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string text;
    char buffer[4096];
    // A zero count ends the loop at the end of the output and on a read error alike; the exit
    // status below decides whether the text counts.
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
    // pclose waits for the command and returns its status, so text printed before a failure is
    // dropped rather than returned as a result.
    if (pclose(pipe) != 0) return std::nullopt;
    return text;
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

class SoxInterop : public ApiTest {
protected:
    TempDir dir;
    void SetUp() override {
        ApiTest::SetUp();
        // The skip comes after the base set-up and keeps the test body from running, so the tests
        // below can take sox for granted.
        if (!tool_runs("sox")) GTEST_SKIP() << "sox is not installed; interoperation not tested";
    }

    std::string path(const std::string& name) const { return dir.path(name); }
    // ASSERT_EQ needs a void function and returns from this helper only, so a caller goes on after
    // a failed command and needs its own check on the file it expects.
    void sh(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }
    // sox's own decoding of a WAV file to raw little-endian signed samples.
    Bytes sox_decode(const std::string& wav, int bits) {
        const std::string raw = path("decoded.raw");
        // The -D option turns dithering off. With it on, sox could add random noise when it
        // reduces the sample width, and an exact comparison would not hold.
        sh("sox -D '" + wav + "' -t raw -e signed -b " + std::to_string(bits) + " -L '" + raw +
           "'");
        return read_file(raw);
    }
    // WAV to PVF at 16 bits through the export; expects the given header line.
    Bytes library_decode(const std::string& wav, const std::string& line) {
        const std::string pvf = path("decoded.pvf");
        // The first argument 0 selects binary PVF, and the 16 has to agree with the width appended
        // to the expected header line below.
        api.SetPvfParameters(0, 16);
        EXPECT_EQ(api.WavToPvf(wav.c_str(), const_cast<char*>(pvf.c_str())), CONVERT_OK) << wav;
        const Bytes out = read_file(pvf);
        const Bytes head = bytes_of("PVF1\n" + line + " 16\n");
        EXPECT_GE(out.size(), head.size());
        // EXPECT_GE does not stop the function, so the slice is limited to the bytes that exist; a
        // short output then shows up as a hex difference.
        EXPECT_EQ(hex(Bytes(out.begin(), out.begin() + std::min(out.size(), head.size()))),
                  hex(head));
        return out.size() < head.size() ? Bytes{} : Bytes(out.begin() + head.size(), out.end());
    }
};

TEST_F(SoxInterop, PcmFilesWrittenBySoxDecodeAsSoxDecodesThem) {
    struct Case {
        const char* encoding;
        int bits, channels, rate;
    } cases[] = {
        {"unsigned", 8, 1, 8000}, {"signed", 16, 1, 8000},   {"signed", 16, 1, 11025},
        {"signed", 16, 2, 22050}, {"unsigned", 8, 2, 44100}, {"signed", 16, 2, 48000},
    };
    for (const Case& t : cases) {
        const std::string what = std::string(t.encoding) + " " + std::to_string(t.bits) + " " +
                                 std::to_string(t.channels) + "ch " + std::to_string(t.rate);
        const std::string wav = path("sox.wav");
        // Full-range noise reaches every region of the sample range, clamps included.
        sh("sox -D -n -r " + std::to_string(t.rate) + " -c " + std::to_string(t.channels) + " -b " +
           std::to_string(t.bits) + " -e " + t.encoding + " '" + wav + "' synth 0.05 whitenoise");
        const Bytes reference = sox_decode(wav, 16);
        // Without this check, two empty decodings would compare equal and the case would pass
        // without testing a sample.
        ASSERT_FALSE(reference.empty()) << what;
        const Bytes ours =
            library_decode(wav, std::to_string(t.channels) + " " + std::to_string(t.rate));
        EXPECT_EQ(hex(ours), hex(reference)) << what;
    }
}

TEST_F(SoxInterop, CompandedFilesWrittenBySoxExpandAsSoxExpandsThem) {
    // Every one of the 256 codes, in a WAV file that sox wraps around them.
    Bytes codes(256);
    // The index equals the code, so the position of a difference in the hex dump tells which code
    // was expanded differently: code 0x10 is found at byte offset 32 of the decoding.
    for (int i = 0; i < 256; ++i) codes[i] = static_cast<uint8_t>(i);
    const std::string raw = path("codes.raw");
    write_file(raw, codes);
    for (const char* law : {"a-law", "u-law"}) {
        const std::string wav = path("companded.wav");
        sh("sox -t raw -r 8000 -c 1 -e " + std::string(law) + " -b 8 '" + raw + "' '" + wav + "'");
        const Bytes reference = sox_decode(wav, 16);
        // 256 codes of one byte become 256 samples of two bytes, so 512 bytes show that sox kept
        // each code.
        ASSERT_EQ(reference.size(), 512u) << law;
        EXPECT_EQ(hex(library_decode(wav, "1 8000")), hex(reference)) << law;
    }
}

// PvfSamples spread over the whole range and beyond full scale.
std::vector<int32_t> test_samples(std::size_t count) {
    std::vector<int32_t> s(count);
    // The fixed seed gives the same samples on each run, and the unsigned arithmetic wraps by
    // definition instead of overflowing.
    uint32_t x = 12345;
    for (std::size_t i = 0; i < count; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<int32_t>(x) >> 7;  // about +-0x1000000, twice full scale
    }
    return s;
}

// The sample data a WAV file of the given width holds for these samples, as little-endian
// signed values of `decode_bits` (what sox decodes it to).
Bytes expected_decoding(const std::vector<int32_t>& samples, int wav_bits) {
    Bytes b;
    for (int32_t s : samples) {
        // The 8-bit file keeps only the bits above the lowest 16, and sox widens them by 256. For
        // 0x123456 that is 0x12 in the file and 0x1200 after decoding.
        if (wav_bits == 8) append(b, le16(std::clamp(s >> 16, -128, 127) * 256));
        // Samples beyond full scale are clamped after the shift: 0x900000 gives 0x9000, or 36864,
        // which becomes 32767.
        if (wav_bits == 16) append(b, le16(std::clamp(s >> 8, -32768, 32767)));
        // At 32 bits the value is neither shifted nor clamped.
        if (wav_bits == 32) append(b, le32(static_cast<uint32_t>(s)));
    }
    return b;
}

Bytes pvf32(const std::vector<int32_t>& samples, int channels, int rate) {
    Bytes b = bytes_of("PVF1\n" + std::to_string(channels) + " " + std::to_string(rate) + " 32\n");
    for (int32_t s : samples) append(b, le32(static_cast<uint32_t>(s)));
    return b;
}

// Here wav_bits is both the width requested and the width expected in the file, so only 8, 16 and
// 32 fit; a request for 12 would be stored as 16.
struct WriteCase {
    int wav_bits, channels, rate;
};
constexpr WriteCase kWriteCases[] = {
    {8, 1, 8000}, {16, 1, 9600}, {16, 2, 11025}, {32, 1, 22050}, {32, 2, 44100}, {8, 2, 7200},
};

TEST_F(SoxInterop, FilesWrittenByTheLibraryReadBackInSox) {
    // An even count keeps the stereo cases in whole frames.
    const std::vector<int32_t> samples = test_samples(1000);
    for (const WriteCase& t : kWriteCases) {
        const std::string what = std::to_string(t.wav_bits) + " bits " +
                                 std::to_string(t.channels) + "ch " + std::to_string(t.rate);
        const std::string pvf = path("in.pvf"), wav = path("out.wav");
        write_file(pvf, pvf32(samples, t.channels, t.rate));
        api.SetWavParameters(t.wav_bits);
        ASSERT_EQ(api.PvfToWav(pvf.c_str(), const_cast<char*>(wav.c_str())), CONVERT_OK) << what;

        // Asks sox for a single header property. A failed command yields a visible text instead of
        // an empty optional, so the comparison fails with a readable message.
        auto info = [&](const char* option) {
            return trimmed(output_of("sox --i -" + std::string(option) + " '" + wav + "'")
                               .value_or("(sox failed)"));
        };
        EXPECT_EQ(info("r"), std::to_string(t.rate)) << what;
        EXPECT_EQ(info("c"), std::to_string(t.channels)) << what;
        EXPECT_EQ(info("b"), std::to_string(t.wav_bits)) << what;
        // sox counts samples per channel, so 1000 values in two channels are reported as 500.
        EXPECT_EQ(info("s"), std::to_string(samples.size() / t.channels)) << what;
        EXPECT_EQ(info("e"), t.wav_bits == 8 ? "Unsigned Integer PCM" : "Signed Integer PCM")
            << what;
        // Must match the width expected_decoding uses: 8-bit and 16-bit files are compared at 16
        // bits, while 32-bit files need all 32 to show the low bits.
        const int decode_bits = t.wav_bits == 32 ? 32 : 16;
        EXPECT_EQ(hex(sox_decode(wav, decode_bits)), hex(expected_decoding(samples, t.wav_bits)))
            << what;
    }
}

TEST_F(SoxInterop, FilesWrittenByTheLibraryReadBackInPythonWave) {
    if (!tool_runs("python3")) GTEST_SKIP() << "python3 is not installed";
    const std::vector<int32_t> samples = test_samples(600);
    for (const WriteCase& t : kWriteCases) {
        const std::string what = std::to_string(t.wav_bits) + " bits " +
                                 std::to_string(t.channels) + "ch " + std::to_string(t.rate);
        const std::string pvf = path("in.pvf"), wav = path("out.wav"), frames = path("frames");
        write_file(pvf, pvf32(samples, t.channels, t.rate));
        api.SetWavParameters(t.wav_bits);
        ASSERT_EQ(api.PvfToWav(pvf.c_str(), const_cast<char*>(wav.c_str())), CONVERT_OK) << what;

        // The script prints the header fields as text and writes the frames to a second file,
        // which keeps binary data out of the captured output.
        const std::string script =
            "import sys, wave\n"
            "w = wave.open(sys.argv[1], 'rb')\n"
            "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes())\n"
            "open(sys.argv[2], 'wb').write(w.readframes(w.getnframes()))\n";
        const std::string script_path = path("read.py");
        write_file(script_path, bytes_of(script));
        const std::optional<std::string> header =
            output_of("python3 '" + script_path + "' '" + wav + "' '" + frames + "'");
        // A Python exception gives a non-zero exit and so no value; stopping here protects the
        // dereference below.
        ASSERT_TRUE(header.has_value()) << what;
        std::ostringstream want;
        // Follows the order of the script's print, with the width in bytes: the 16-bit stereo case
        // at 11025 Hz gives "2 2 11025 300".
        want << t.channels << ' ' << t.wav_bits / 8 << ' ' << t.rate << ' '
             << samples.size() / t.channels;
        EXPECT_EQ(trimmed(*header), want.str()) << what;

        // The frames as stored: unsigned bytes at 8 bits, signed little-endian otherwise.
        Bytes stored;
        for (int32_t s : samples) {
            if (t.wav_bits == 8)
                stored.push_back(static_cast<uint8_t>(std::clamp(s >> 16, -128, 127) + 128));
            if (t.wav_bits == 16) append(stored, le16(std::clamp(s >> 8, -32768, 32767)));
            if (t.wav_bits == 32) append(stored, le32(static_cast<uint32_t>(s)));
        }
        EXPECT_EQ(hex(read_file(frames)), hex(stored)) << what;
    }
}

}  // namespace
