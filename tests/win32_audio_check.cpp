// Runs the Windows cross build's static audio libraries as the engine uses them: libsndfile
// writes and reads back a tone in memory in every compressed container it was built with, and
// libsoxr resamples 44.1 kHz to 8 kHz with its level and rejection intact.
#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "win32_audio_check: %s\n", what.c_str());
        ++failures;
    }
}

const double pi = std::acos(-1.0);

std::vector<double> tone(double hz, int rate, int frames, double amplitude) {
    std::vector<double> out(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) out[size_t(i)] = amplitude * std::sin(2 * pi * hz * i / rate);
    return out;
}

// Root mean square of the middle half, past any codec delay or filter edge.
double middle_rms(const std::vector<double>& s) {
    const size_t from = s.size() / 4, to = s.size() * 3 / 4;
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += s[i] * s[i];
    return std::sqrt(sum / double(to - from));
}

// A growable file in memory behind libsndfile's virtual I/O.
struct MemoryFile {
    std::vector<unsigned char> bytes;
    sf_count_t at = 0;
};
sf_count_t mem_length(void* user) {
    return sf_count_t(static_cast<MemoryFile*>(user)->bytes.size());
}
sf_count_t mem_seek(sf_count_t offset, int whence, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->at : mem_length(user);
    if (base + offset < 0) return -1;
    f->at = base + offset;
    return f->at;
}
sf_count_t mem_read(void* out, sf_count_t count, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    const sf_count_t left = std::max<sf_count_t>(0, mem_length(user) - f->at);
    const sf_count_t n = std::min(count, left);
    if (n > 0) std::memcpy(out, f->bytes.data() + f->at, size_t(n));
    f->at += n;
    return n;
}
sf_count_t mem_write(const void* in, sf_count_t count, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    if (f->bytes.size() < size_t(f->at + count)) f->bytes.resize(size_t(f->at + count));
    std::memcpy(f->bytes.data() + f->at, in, size_t(count));
    f->at += count;
    return count;
}
sf_count_t mem_tell(void* user) { return static_cast<MemoryFile*>(user)->at; }
SF_VIRTUAL_IO memory_io = {mem_length, mem_seek, mem_read, mem_write, mem_tell};

struct Container {
    const char* name;
    int format;
    int rate;
};

// Writes a 1 kHz tone at -6 dBFS and reads it back: the container is detected from its bytes,
// and the tone keeps its level.
void round_trip(const Container& c) {
    const std::string name = c.name;
    const std::vector<double> in = tone(1000, c.rate, c.rate, 0.5);
    MemoryFile file;
    SF_INFO info{};
    info.samplerate = c.rate;
    info.channels = 1;
    info.format = c.format;
    check(sf_format_check(&info) != 0, name + ": not a format this build knows");
    SNDFILE* out = sf_open_virtual(&memory_io, SFM_WRITE, &info, &file);
    if (!out) {
        check(false, name + ": cannot write: " + sf_strerror(nullptr));
        return;
    }
    check(sf_writef_double(out, in.data(), sf_count_t(in.size())) == sf_count_t(in.size()),
          name + ": short write");
    sf_close(out);
    check(file.bytes.size() > 100, name + ": wrote only " + std::to_string(file.bytes.size()));

    file.at = 0;
    SF_INFO read_info{};
    SNDFILE* back = sf_open_virtual(&memory_io, SFM_READ, &read_info, &file);
    if (!back) {
        check(false, name + ": cannot read back: " + sf_strerror(nullptr));
        return;
    }
    check((read_info.format & SF_FORMAT_TYPEMASK) == (c.format & SF_FORMAT_TYPEMASK) &&
              (read_info.format & SF_FORMAT_SUBMASK) == (c.format & SF_FORMAT_SUBMASK),
          name + ": read back as format " + std::to_string(read_info.format));
    check(read_info.channels == 1 && read_info.samplerate == c.rate,
          name + ": read back with " + std::to_string(read_info.channels) + " channels at " +
              std::to_string(read_info.samplerate) + " Hz");
    std::vector<double> samples(size_t(c.rate) * 2);
    const sf_count_t got = sf_readf_double(back, samples.data(), sf_count_t(samples.size()));
    sf_close(back);
    // Lossy codecs pad to whole frames and may keep a delay: close to the length written.
    check(got >= c.rate * 95 / 100 && got <= c.rate * 105 / 100,
          name + ": read back " + std::to_string(got) + " frames of " + std::to_string(c.rate));
    samples.resize(size_t(std::max<sf_count_t>(got, 0)));
    const double db = 20 * std::log10(middle_rms(samples) / middle_rms(in));
    check(std::fabs(db) < 1.0, name + ": tone level changed by " + std::to_string(db) + " dB");
}

// Level (dB) of the 8 kHz output of soxr's very high quality for a tone at HZ in 44.1 kHz,
// relative to its input level.
double soxr_gain(double hz) {
    const int in_rate = 44100, out_rate = 8000;
    const std::vector<double> in = tone(hz, in_rate, in_rate * 2, 0.5);
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    std::vector<double> out(size_t(out_rate) * 2 + 64);
    size_t used = 0, made = 0;
    const soxr_error_t error = soxr_oneshot(in_rate, out_rate, 1, in.data(), in.size(), &used,
                                            out.data(), out.size(), &made, &io, &quality, nullptr);
    check(!error, std::string("soxr_oneshot: ") + (error ? error : ""));
    check(made >= size_t(out_rate) * 2 - 16 && made <= out.size(),
          "soxr made " + std::to_string(made) + " frames");
    out.resize(made);
    return 20 * std::log10(middle_rms(out) / middle_rms(in));
}

}  // namespace

int main() {
    const Container containers[] = {
        {"WAV float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100},
        {"FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100},
        {"Ogg Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100},
        {"Ogg Opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000},
        {"MP3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100},
    };
    for (const Container& c : containers) round_trip(c);

    const double pass = soxr_gain(1000);
    check(std::fabs(pass) < 0.1, "soxr changed a 1 kHz tone by " + std::to_string(pass) + " dB");
    const double stop = soxr_gain(5000);
    check(stop < -90, "soxr let a 5 kHz tone through at " + std::to_string(stop) + " dB");

    if (failures == 0)
        std::printf("win32_audio_check: %s; soxr 1 kHz %+.3f dB, 5 kHz %.1f dB\n",
                    sf_version_string(), pass, stop);
    return failures == 0 ? 0 : 1;
}
