// Reading, writing and describing any container of the table through libsndfile, over the
// engine's byte sources and sinks (libsndfile's virtual I/O). A source or sink that cannot seek
// is spooled through a temporary file, which libsndfile can move about in.
#include "engine/formats/sndfile_common.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>

#include "engine/base/facts.h"
#include "engine/fitting/fit.h"
#include "engine/fitting/resample.h"
#include "engine/formats/mp3_frames.h"
#include "engine/formats/mp3_reader.h"

namespace mve {

namespace {

// ---- the codings libsndfile reports, in words -----------------------------------------------

struct Coding {
    int subtype;
    const char* name;
    int32_t stored_bits;  // the width in the file; 0 for compressed codings
    int32_t detail_bits;  // how wide a copy must be to lose nothing (0: lossy, any will do)
};

constexpr Coding CODINGS[] = {
    {SF_FORMAT_PCM_S8, "8-bit PCM", 8, 8},
    {SF_FORMAT_PCM_U8, "8-bit unsigned PCM", 8, 8},
    {SF_FORMAT_PCM_16, "16-bit PCM", 16, 16},
    {SF_FORMAT_PCM_24, "24-bit PCM", 24, 24},
    {SF_FORMAT_PCM_32, "32-bit PCM", 32, 32},
    {SF_FORMAT_FLOAT, "32-bit float", 32, 32},
    {SF_FORMAT_DOUBLE, "64-bit float", 64, 32},
    {SF_FORMAT_ULAW, "mu-law", 8, 16},
    {SF_FORMAT_ALAW, "A-law", 8, 16},
    {SF_FORMAT_IMA_ADPCM, "IMA ADPCM", 4, 16},
    {SF_FORMAT_MS_ADPCM, "Microsoft ADPCM", 4, 16},
    {SF_FORMAT_GSM610, "GSM 06.10", 0, 16},
    {SF_FORMAT_G721_32, "G.721 ADPCM", 4, 16},
    {SF_FORMAT_G723_24, "G.723 ADPCM (24 kbit/s)", 3, 16},
    {SF_FORMAT_G723_40, "G.723 ADPCM (40 kbit/s)", 5, 16},
    {SF_FORMAT_DWVW_12, "12-bit DWVW", 12, 16},
    {SF_FORMAT_DWVW_16, "16-bit DWVW", 16, 16},
    {SF_FORMAT_DWVW_24, "24-bit DWVW", 24, 24},
    {SF_FORMAT_DPCM_8, "8-bit DPCM", 8, 8},
    {SF_FORMAT_DPCM_16, "16-bit DPCM", 16, 16},
    {SF_FORMAT_ALAC_16, "16-bit ALAC", 16, 16},
    {SF_FORMAT_ALAC_20, "20-bit ALAC", 20, 24},
    {SF_FORMAT_ALAC_24, "24-bit ALAC", 24, 24},
    {SF_FORMAT_ALAC_32, "32-bit ALAC", 32, 32},
    {SF_FORMAT_VORBIS, "Vorbis", 0, 0},
    {SF_FORMAT_OPUS, "Opus", 0, 0},
    {SF_FORMAT_MPEG_LAYER_I, "MPEG layer I", 0, 0},
    {SF_FORMAT_MPEG_LAYER_II, "MPEG layer II", 0, 0},
    {SF_FORMAT_MPEG_LAYER_III, "MPEG layer III", 0, 0},
};

const Coding* coding_of(int format) {
    for (const Coding& c : CODINGS)
        if (c.subtype == (format & SF_FORMAT_SUBMASK)) return &c;
    return nullptr;
}

// ---- tags: libsndfile's string fields under the keys of tag_keys() ---------------------------

struct TagField {
    const char* key;
    int id;
};
constexpr TagField TAG_FIELDS[] = {
    {"TITLE", SF_STR_TITLE},
    {"ARTIST", SF_STR_ARTIST},
    {"ALBUM", SF_STR_ALBUM},
    {"DATE", SF_STR_DATE},
    {"COMMENT", SF_STR_COMMENT},
    {"GENRE", SF_STR_GENRE},
    {"TRACKNUMBER", SF_STR_TRACKNUMBER},
    {"COPYRIGHT", SF_STR_COPYRIGHT},
    {"LICENSE", SF_STR_LICENSE},
    {"SOFTWARE", SF_STR_SOFTWARE},
};

// Text as UTF-8, and as ISO 8859-1 for an MP3's ID3v2 frames, which the encoder writes in
// that character set: a character beyond it becomes "?".
bool is_utf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t n = c < 0x80         ? 1
                              : (c >> 5) == 6  ? 2
                              : (c >> 4) == 14 ? 3
                              : (c >> 3) == 30 ? 4
                                               : 0;
        if (n == 0 || i + n > text.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) return false;
        i += n;
    }
    return true;
}

std::string latin1_of(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        std::size_t n = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        if (n == 2 && i + 1 < utf8.size())
            out += (c & 0x1F) <= 3
                       ? static_cast<char>(((c & 0x1F) << 6) |
                                           (static_cast<unsigned char>(utf8[i + 1]) & 0x3F))
                       : '?';
        else
            out += '?';
        i += n;
    }
    return out;
}

std::string utf8_of_latin1(const std::string& latin1) {
    std::string out;
    for (const char ch : latin1) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> tags_of(SNDFILE* sf) {
    std::vector<std::pair<std::string, std::string>> tags;
    for (const TagField& f : TAG_FIELDS)
        if (const char* value = sf_get_string(sf, f.id); value && *value)
            // Text that is not UTF-8 is taken as ISO 8859-1 (ID3v2's first character set).
            tags.emplace_back(f.key, is_utf8(value) ? std::string(value) : utf8_of_latin1(value));
    return tags;
}

// ---- virtual I/O ---------------------------------------------------------------------------

// Where libsndfile's bytes go: the engine's source or sink, or a temporary file standing in
// for one that cannot seek.
struct Bytes {
    ByteSource* source = nullptr;
    ByteSink* sink = nullptr;
    std::FILE* spool = nullptr;
    bool failed = false;  // a read or write of the engine's end failed
    int errnum = 0;
    int64_t skip = 0;  // bytes of the source libsndfile does not see (an MP3's ID3v2 tags)

    ~Bytes() {
        if (spool) std::fclose(spool);
    }
};

sf_count_t io_length(void* user) {
    auto* b = static_cast<Bytes*>(user);
    if (b->spool) {
        const long at = std::ftell(b->spool);
        std::fseek(b->spool, 0, SEEK_END);
        const long end = std::ftell(b->spool);
        std::fseek(b->spool, at, SEEK_SET);
        return end;
    }
    if (b->source) {
        const int64_t n = b->source->size();
        return n < 0 ? n : n - b->skip;
    }
    return b->sink->size();
}

sf_count_t io_seek(sf_count_t offset, int whence, void* user) {
    auto* b = static_cast<Bytes*>(user);
    if (b->spool) {
        if (fseeko(b->spool, static_cast<off_t>(offset), whence) != 0) return -1;
        return static_cast<sf_count_t>(ftello(b->spool));
    }
    if (!b->source) return b->sink->seek(offset, whence);
    const int64_t at = b->source->seek(whence == SEEK_SET ? offset + b->skip : offset, whence);
    return at < 0 ? at : at - b->skip;
}

sf_count_t io_read(void* to, sf_count_t bytes, void* user) {
    auto* b = static_cast<Bytes*>(user);
    if (b->spool)
        return static_cast<sf_count_t>(std::fread(to, 1, static_cast<size_t>(bytes), b->spool));
    const int64_t n = b->source ? b->source->read(to, bytes) : b->sink->read(to, bytes);
    if (n < 0) {
        // A sink that cannot read back is not a failure: libsndfile then writes as it goes.
        if (b->source) {
            b->failed = true;
            b->errnum = b->source->errnum();
        }
        return 0;
    }
    return n;
}

sf_count_t io_write(const void* from, sf_count_t bytes, void* user) {
    auto* b = static_cast<Bytes*>(user);
    if (b->spool)
        return static_cast<sf_count_t>(std::fwrite(from, 1, static_cast<size_t>(bytes), b->spool));
    if (!b->sink) return 0;
    if (!b->sink->write(from, bytes)) {
        b->failed = true;
        b->errnum = b->sink->errnum();
        return 0;
    }
    return bytes;
}

sf_count_t io_tell(void* user) {
    auto* b = static_cast<Bytes*>(user);
    if (b->spool) return static_cast<sf_count_t>(ftello(b->spool));
    return b->source ? b->source->tell() - b->skip : b->sink->tell();
}

SF_VIRTUAL_IO VIRTUAL_IO = {io_length, io_seek, io_read, io_write, io_tell};

// libsndfile keeps the error of an open that failed in one process-wide variable: opens are
// made one at a time, so that a conversion on another thread cannot change it in between.
std::mutex open_lock;

// sf_open_virtual, and the reason in words when it failed.
SNDFILE* open_virtual(int mode, SF_INFO& info, Bytes& b, std::string& why) {
    std::lock_guard<std::mutex> hold(open_lock);
    SNDFILE* sf = sf_open_virtual(&VIRTUAL_IO, mode, &info, &b);
    if (!sf) why = sf_error_number(sf_error(nullptr));
    return sf;
}

// "a FLAC", "an MP3": the article as the name is spoken.
std::string with_article(const char* shown) {
    const bool vowel_sound = std::strchr("AEIOU", shown[0]) || std::strncmp(shown, "MP", 2) == 0 ||
                             std::strncmp(shown, "RF", 2) == 0;
    return std::string(vowel_sound ? "an " : "a ") + shown;
}

std::string system_error(int errnum) { return errnum ? std::strerror(errnum) : "failed"; }

// Copies a source that cannot seek into a temporary file, which then stands in for it.
bool spool_source(Bytes& b, ByteSource& in, Status& status) {
    b.spool = std::tmpfile();
    if (!b.spool)
        return status.fail(MVE_ERR_READ,
                           "cannot make a temporary copy of the input: " + system_error(errno));
    std::vector<unsigned char> block(1 << 16);
    for (;;) {
        const int64_t n = in.read(block.data(), static_cast<int64_t>(block.size()));
        if (n < 0) return status.fail(MVE_ERR_READ, "cannot read: " + system_error(in.errnum()));
        if (n == 0) break;
        if (std::fwrite(block.data(), 1, static_cast<size_t>(n), b.spool) != static_cast<size_t>(n))
            return status.fail(MVE_ERR_READ,
                               "cannot make a temporary copy of the input: " + system_error(errno));
    }
    std::rewind(b.spool);
    return true;
}

// The input opened by libsndfile, refused unless libsndfile found the container of `c` in it.
SNDFILE* open_for_reading(const SndContainer& c, ByteSource& in, Bytes& b, SF_INFO& info,
                          Status& status) {
    // Only the container asked for is opened: libsndfile never looks at anything else (its
    // detection would also take formats that are not offered here).
    const auto& head = in.head(DETECT_BYTES);
    if (!c.detect(head.data(), head.size())) {
        status.fail(MVE_ERR_FORMAT, "not " + with_article(c.shown) + " file");
        return nullptr;
    }
    b.source = &in;
    if (!in.seekable()) {
        if (!spool_source(b, in, status)) return nullptr;
    } else if (c.coding == SF_FORMAT_MPEG_LAYER_III) {
        // libsndfile skips one ID3v2 tag, not its footer nor a second tag: it sees the frames.
        b.skip = mp3_frames_start(in);
        if (b.skip < 0 || in.seek(b.skip, SEEK_SET) != b.skip) {
            status.fail(MVE_ERR_READ, "cannot read: " + system_error(in.errnum()));
            return nullptr;
        }
    } else if (in.seek(0, SEEK_SET) != 0) {
        status.fail(MVE_ERR_READ, "cannot read: " + system_error(in.errnum()));
        return nullptr;
    }
    std::memset(&info, 0, sizeof info);
    std::string why;
    SNDFILE* sf = open_virtual(SFM_READ, info, b, why);
    if (!sf) {
        if (b.failed) {
            status.fail(MVE_ERR_READ, "cannot read: " + system_error(b.errnum));
        } else {
            status.fail(MVE_ERR_FORMAT,
                        std::string("not a readable ") + c.shown + " file (" + why + ")");
        }
        return nullptr;
    }
    const int major = info.format & SF_FORMAT_TYPEMASK;
    const bool wav_family = c.major == SF_FORMAT_WAV && major == SF_FORMAT_WAVEX;
    if (major != c.major && !wav_family) {
        sf_close(sf);
        status.fail(MVE_ERR_FORMAT, "not " + with_article(c.shown) + " file");
        return nullptr;
    }
    if (info.channels < 1 || info.samplerate < 1) {
        sf_close(sf);
        status.fail(MVE_ERR_READ,
                    std::string("a damaged ") + c.shown + " file (no channels or rate)");
        return nullptr;
    }
    return sf;
}

// ---- reading -------------------------------------------------------------------------------

class SndReader final : public SampleReader {
public:
    SndReader(const SndContainer& c, std::unique_ptr<Bytes> bytes, SNDFILE* sf, const SF_INFO& info)
        : container_(c), bytes_(std::move(bytes)), sf_(sf), info_(info) {}
    ~SndReader() override { sf_close(sf_); }

    int32_t channels() const override { return info_.channels; }
    int32_t rate() const override { return info_.samplerate; }
    int64_t frames() const override {
        return info_.frames >= 0 && info_.frames != SF_COUNT_MAX ? info_.frames : -1;
    }
    int32_t bits() const override {
        const Coding* c = coding_of(info_.format);
        return c ? c->detail_bits : 0;
    }

    int64_t read(double* frames, int64_t count, Status& status) override {
        return checked(sf_readf_double(sf_, frames, count), count, status);
    }

    // libsndfile's own conversions where they give what converting its doubles would: floats
    // always (its scaling is by powers of two), integers from integer codings no wider than the
    // type (it shifts them; it would scale floats by 2^15 - 1 and truncate wider ones).
    int64_t read_typed(void* frames, int64_t count, int32_t type, Status& status) override {
        const int subtype = info_.format & SF_FORMAT_SUBMASK;
        const bool narrow = subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_U8 ||
                            subtype == SF_FORMAT_PCM_16 || subtype == SF_FORMAT_ULAW ||
                            subtype == SF_FORMAT_ALAW || subtype == SF_FORMAT_ALAC_16;
        const bool whole = narrow || subtype == SF_FORMAT_PCM_24 || subtype == SF_FORMAT_PCM_32 ||
                           subtype == SF_FORMAT_ALAC_20 || subtype == SF_FORMAT_ALAC_24 ||
                           subtype == SF_FORMAT_ALAC_32;
        sf_count_t n;
        if (type == MVE_SAMPLES_FLOAT)
            n = sf_readf_float(sf_, static_cast<float*>(frames), count);
        else if (type == MVE_SAMPLES_INT16 && narrow)
            n = sf_readf_short(sf_, static_cast<short*>(frames), count);
        else if (type == MVE_SAMPLES_INT32 && whole)
            n = sf_readf_int(sf_, static_cast<int*>(frames), count);
        else
            return -2;
        return checked(n, count, status);
    }

    bool seek(int64_t frame, Status&) override {
        // Past the end: at the end. A failed seek (an input that cannot) leaves decoding to it.
        const int64_t known = frames();
        return sf_seek(sf_, known >= 0 && frame > known ? known : frame, SEEK_SET) >= 0;
    }

    std::vector<std::pair<std::string, std::string>> tags() const override { return tags_of(sf_); }

    bool rewind(Status& status) override {
        if (sf_seek(sf_, 0, SEEK_SET) != 0)
            return status.fail(MVE_ERR_READ, std::string("cannot go back to the start of the ") +
                                                 container_.shown + " input");
        return true;
    }

private:
    int64_t checked(sf_count_t n, int64_t count, Status& status) {
        if (bytes_->failed)
            return status.fail(MVE_ERR_READ, "cannot read: " + system_error(bytes_->errnum)), -1;
        if (n < count && sf_error(sf_) != SF_ERR_NO_ERROR)
            return status.fail(MVE_ERR_READ, std::string("a damaged ") + container_.shown +
                                                 " file (" + sf_strerror(sf_) + ")"),
                   -1;
        return n;
    }

    const SndContainer& container_;
    std::unique_ptr<Bytes> bytes_;
    SNDFILE* sf_;
    SF_INFO info_;
};

#ifdef MVE_MPG123
// The bytes libsndfile was given, for libmpg123 to decode (a pipe's copy with them).
class Mp3BytesOf final : public Mp3Bytes {
public:
    Mp3BytesOf(std::unique_ptr<ByteSource> copy, std::unique_ptr<Bytes> bytes)
        : copy_(std::move(copy)), bytes_(std::move(bytes)) {}
    int64_t read(void* to, int64_t bytes) override {
        const sf_count_t n = io_read(to, bytes, bytes_.get());
        return bytes_->failed ? -1 : n;
    }
    int64_t seek(int64_t offset, int whence) override {
        return io_seek(offset, whence, bytes_.get());
    }
    int errnum() const override { return bytes_->errnum; }

private:
    std::unique_ptr<ByteSource> copy_;
    std::unique_ptr<Bytes> bytes_;
};

// An MP3: opened by libsndfile, which checks it and reads its tags, then decoded to its end by
// libmpg123 over the same bytes. A pipe is copied into a temporary file first, as libsndfile
// would, so that its frames can be counted too.
std::unique_ptr<SampleReader> open_mp3(const SndContainer& c, ByteSource& in, Status& status) {
    std::unique_ptr<ByteSource> copy;
    ByteSource* source = &in;
    if (!in.seekable()) {
        copy = spool_source(in, status);
        if (!copy) return nullptr;
        source = copy.get();
    }
    auto bytes = std::make_unique<Bytes>();
    SF_INFO info;
    SNDFILE* sf = open_for_reading(c, *source, *bytes, info, status);
    if (!sf) return nullptr;
    Mp3Known known;
    known.tags = tags_of(sf);
    sf_close(sf);
    Mp3Length length;
    if (mp3_length(*source, length) && length.rate == info.samplerate) known.frames = length.frames;
    if (io_seek(0, SEEK_SET, bytes.get()) != 0)
        return status.fail(MVE_ERR_READ, "cannot read: " + system_error(source->errnum())), nullptr;
    auto reader = open_mp3_reader(std::make_unique<Mp3BytesOf>(std::move(copy), std::move(bytes)),
                                  std::move(known), status);
    // libmpg123 finds what libsndfile found through it.
    if (reader && (reader->channels() != info.channels || reader->rate() != info.samplerate))
        return status.fail(MVE_ERR_READ, "a damaged MP3 file (its first frames disagree)"), nullptr;
    return reader;
}
#endif

// ---- writing -------------------------------------------------------------------------------

class SndWriter final : public SampleWriter {
public:
    SndWriter(const SndContainer& c, std::unique_ptr<Bytes> bytes, SNDFILE* sf)
        : container_(c), bytes_(std::move(bytes)), sf_(sf) {}
    ~SndWriter() override {
        if (sf_) sf_close(sf_);
    }

    bool write(const double* frames, int64_t count, Status& status) override {
        const sf_count_t n = sf_writef_double(sf_, frames, count);
        if (n != count || bytes_->failed) return failed(status);
        return true;
    }

    bool finish(Status& status) override {
        const int closed = sf_close(sf_);
        sf_ = nullptr;
        if (closed != 0 || bytes_->failed) return failed(status, closed);
        // The sink itself is finished by the caller, which owns it.
        return !bytes_->spool || copy_spool(status);
    }

private:
    bool failed(Status& status, int code = -1) {
        if (bytes_->failed)
            return status.fail(MVE_ERR_WRITE, "cannot write: " + system_error(bytes_->errnum));
        const char* why = code > 0 ? sf_error_number(code) : sf_ ? sf_strerror(sf_) : "failed";
        return status.fail(MVE_ERR_WRITE,
                           std::string("cannot write the ") + container_.shown + " output: " + why);
    }

    // The finished temporary file into the sink that could not seek.
    bool copy_spool(Status& status) {
        std::FILE* f = bytes_->spool;
        std::rewind(f);
        std::vector<unsigned char> block(1 << 16);
        for (;;) {
            const size_t n = std::fread(block.data(), 1, block.size(), f);
            if (n == 0) break;
            if (!bytes_->sink->write(block.data(), static_cast<int64_t>(n)))
                return status.fail(MVE_ERR_WRITE,
                                   "cannot write: " + system_error(bytes_->sink->errnum()));
        }
        if (std::ferror(f))
            return status.fail(MVE_ERR_WRITE, "cannot read back the temporary copy of the output");
        return true;
    }

    const SndContainer& container_;
    std::unique_ptr<Bytes> bytes_;
    SNDFILE* sf_;
};

// Frames at one rate into a writer at another (a container that takes only some rates).
class ResamplingWriter final : public SampleWriter {
public:
    ResamplingWriter(std::unique_ptr<SampleWriter> inner, std::unique_ptr<Resampler> resampler,
                     int32_t channels)
        : inner_(std::move(inner)), resampler_(std::move(resampler)), channels_(channels) {}

    bool write(const double* frames, int64_t count, Status& status) override {
        return push(frames, count, false, status);
    }
    bool finish(Status& status) override {
        return push(nullptr, 0, true, status) && inner_->finish(status);
    }

private:
    bool push(const double* frames, int64_t count, bool last, Status& status) {
        out_.clear();
        std::string error;
        // process_all: at the end what the converter holds back comes out too (its delay, and
        // what a steep rise in rate makes beyond one block's room).
        if (!process_all(*resampler_, frames, static_cast<std::size_t>(count), last, out_, error))
            return status.fail(MVE_ERR_WRITE, error);
        const auto n = static_cast<int64_t>(out_.size() / static_cast<std::size_t>(channels_));
        return n == 0 || inner_->write(out_.data(), n, status);
    }

    std::unique_ptr<SampleWriter> inner_;
    std::unique_ptr<Resampler> resampler_;
    int32_t channels_;
    std::vector<double> out_;
};

// The rate a container that takes only some is written at: the lowest it takes at or above
// the audio's, else its highest.
int32_t written_rate(const SndContainer& c, int32_t rate) {
    if (!c.rates[0]) return rate;
    int32_t highest = 0;
    for (const int32_t* r = c.rates; *r; ++r) {
        if (*r >= rate) return *r;
        highest = *r;
    }
    return highest;
}

int pcm_coding(const SndContainer& c, int32_t bits) {
    switch (bits) {
        case 8:
            // WAV's 8-bit samples are unsigned; the other containers' signed.
            return c.major == SF_FORMAT_WAV || c.major == SF_FORMAT_W64 || c.major == SF_FORMAT_RF64
                       ? SF_FORMAT_PCM_U8
                       : SF_FORMAT_PCM_S8;
        case 16:
            return SF_FORMAT_PCM_16;
        case 24:
            return SF_FORMAT_PCM_24;
        default:
            return SF_FORMAT_PCM_32;
    }
}

// libsndfile's Opus encoder takes its bit rate as a compression level: level 0 is 256 kbit/s
// per channel, level 1 is 6 kbit/s, linear between them.
constexpr int32_t OPUS_LOWEST_BITRATE = 6000, OPUS_HIGHEST_BITRATE = 256000;
double opus_level(int32_t bitrate, int32_t channels) {
    const double per_channel = static_cast<double>(bitrate) / channels;
    return std::clamp(
        (OPUS_HIGHEST_BITRATE - per_channel) / (OPUS_HIGHEST_BITRATE - OPUS_LOWEST_BITRATE), 0.0,
        1.0);
}

// Sound for a voice at small size: for Opus 12 kbit/s per channel at the rates voice modems
// record (12 kHz or less), which keeps an archive of US Robotics GSM recordings smaller than
// the recordings and one of 4-bit ZyXEL recordings under half of them (README: "I archive a
// spool"), and 24 kbit/s per channel for wider audio; lame's VBR quality 5 for MP3.
constexpr int32_t OPUS_VOICE_BITRATE = 12000, OPUS_VOICE_RATE_MAX = 12000;
constexpr int32_t OPUS_WIDE_BITRATE = 24000;
constexpr double MP3_VOICE_QUALITY = 5.0;

bool set_lossy_options(const SndContainer& c, SNDFILE* sf, int32_t channels, int32_t rate,
                       const Options& options, Status& status) {
    double level = -1.0;
    if (c.coding == SF_FORMAT_OPUS) {
        const int32_t per_channel =
            rate <= OPUS_VOICE_RATE_MAX ? OPUS_VOICE_BITRATE : OPUS_WIDE_BITRATE;
        const int32_t bitrate = options.opus_bitrate.value_or(per_channel * channels);
        // Beyond the encoder's range a bit rate would be changed without a word: refused.
        const int64_t low = int64_t{OPUS_LOWEST_BITRATE} * channels,
                      high = int64_t{OPUS_HIGHEST_BITRATE} * channels;
        if (bitrate < low || bitrate > high)
            return status.fail(MVE_ERR_USAGE, "an Opus output of " + std::to_string(channels) +
                                                  (channels == 1 ? " channel" : " channels") +
                                                  " takes " + std::to_string(low) + " to " +
                                                  std::to_string(high) + " bit/s, not " +
                                                  std::to_string(bitrate));
        level = opus_level(bitrate, channels);
    } else if (c.coding == SF_FORMAT_MPEG_LAYER_III) {
        int mode = SF_BITRATE_MODE_VARIABLE;
        sf_command(sf, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
        level = options.mp3_quality.value_or(MP3_VOICE_QUALITY) / 9.0;
    }
    if (level >= 0.0 &&
        sf_command(sf, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level) != SF_TRUE &&
        sf_error(sf) != SF_ERR_NO_ERROR)
        return status.fail(MVE_ERR_UNSUPPORTED, std::string("cannot set the ") + c.shown +
                                                    " encoder's quality: " + sf_strerror(sf));
    return true;
}

}  // namespace

bool output_bits(const int32_t* widths, const char* shown, const AudioShape& shape,
                 const Options& options, int32_t& bits, Status& status) {
    if (options.bits) {
        std::string held;
        for (const int32_t* w = widths; *w; ++w) {
            if (*w == *options.bits) {
                bits = *w;
                return true;
            }
            held += (held.empty() ? "" : w[1] ? ", " : " or ") + std::to_string(*w);
        }
        return status.fail(MVE_ERR_USAGE, std::string(shown) + " holds " + held + " bits, not " +
                                              std::to_string(*options.bits));
    }
    // 16 bits, or as wide as the source where it is wider: the narrowest width that holds it,
    // else the widest the container has.
    bits = 16;
    if (shape.bits > 16) {
        for (const int32_t* w = widths; *w; ++w) bits = *w;
        for (const int32_t* w = widths; *w; ++w) {
            if (*w >= shape.bits) {
                bits = *w;
                break;
            }
        }
    }
    return true;
}

bool sndfile_check(const SndContainer& c, const Options& options, Status& status) {
    if (c.coding || !options.bits) return true;
    int32_t bits = 0;
    return output_bits(c.widths, c.shown, AudioShape{}, options, bits, status);
}

std::unique_ptr<SampleReader> sndfile_open_reader(const SndContainer& c, ByteSource& in,
                                                  Status& status) {
#ifdef MVE_MPG123
    if (c.coding == SF_FORMAT_MPEG_LAYER_III) return open_mp3(c, in, status);
#endif
    auto bytes = std::make_unique<Bytes>();
    SF_INFO info;
    SNDFILE* sf = open_for_reading(c, in, *bytes, info, status);
    if (!sf) return nullptr;
    return std::make_unique<SndReader>(c, std::move(bytes), sf, info);
}

std::unique_ptr<SampleWriter> sndfile_open_writer(const SndContainer& c, ByteSink& out,
                                                  const AudioShape& shape, const Options& options,
                                                  Status& status) {
    if (c.max_channels && shape.channels > c.max_channels)
        return status.fail(MVE_ERR_UNSUPPORTED,
                           std::string(c.shown) + " holds at most " +
                               std::to_string(c.max_channels) + " channels, not " +
                               std::to_string(shape.channels) + ": give --mono to mix it down"),
               nullptr;
    SF_INFO info{};
    info.channels = shape.channels;
    info.samplerate = written_rate(c, shape.rate);
    if (c.coding) {
        info.format = c.major | c.coding;
    } else {
        int32_t bits = 16;
        if (!output_bits(c.widths, c.shown, shape, options, bits, status)) return nullptr;
        int major = c.major;
        // WAV beyond two channels or 16 bits is written in its extensible form, which names
        // the width and the speaker layout as players expect.
        if (major == SF_FORMAT_WAV && (shape.channels > 2 || bits > 16)) major = SF_FORMAT_WAVEX;
        info.format = major | pcm_coding(c, bits);
    }
    if (!sf_format_check(&info))
        return status.fail(MVE_ERR_UNSUPPORTED,
                           std::string(c.shown) + " cannot hold " + std::to_string(shape.channels) +
                               " channels at " + std::to_string(info.samplerate) + " Hz"),
               nullptr;

    auto bytes = std::make_unique<Bytes>();
    bytes->sink = &out;
    if (!out.seekable()) {
        bytes->spool = std::tmpfile();
        if (!bytes->spool)
            return status.fail(MVE_ERR_WRITE, "cannot make a temporary file for the output: " +
                                                  system_error(errno)),
                   nullptr;
    }
    std::string why;
    SNDFILE* sf = open_virtual(SFM_WRITE, info, *bytes, why);
    if (!sf) {
        if (bytes->failed)
            return status.fail(MVE_ERR_WRITE, "cannot write: " + system_error(bytes->errnum)),
                   nullptr;
        return status.fail(MVE_ERR_UNSUPPORTED,
                           std::string("cannot write ") + c.shown + ": " + why),
               nullptr;
    }
    // Values beyond full scale are clipped rather than wrapped round.
    sf_command(sf, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    if (!set_lossy_options(c, sf, shape.channels, info.samplerate, options, status)) {
        sf_close(sf);
        return nullptr;
    }
    // Before the first frame, which writes the header the tags are part of. A field that a
    // container does not hold (MP3 has no licence) is left out by libsndfile.
    for (const auto& [key, value] : shape.tags)
        for (const TagField& f : TAG_FIELDS)
            if (key == f.key)
                sf_set_string(
                    sf, f.id,
                    (c.coding == SF_FORMAT_MPEG_LAYER_III ? latin1_of(value) : value).c_str());
    std::unique_ptr<SampleWriter> writer = std::make_unique<SndWriter>(c, std::move(bytes), sf);
    if (info.samplerate == shape.rate) return writer;

    std::string error;
    auto resampler = make_resampler(shape.rate, info.samplerate, shape.channels, error);
    if (!resampler) return status.fail(MVE_ERR_UNSUPPORTED, error), nullptr;
    status.note("resampled " + std::to_string(shape.rate) + " Hz to " +
                std::to_string(info.samplerate) + " Hz, which " + c.shown + " takes");
    return std::make_unique<ResamplingWriter>(std::move(writer), std::move(resampler),
                                              shape.channels);
}

bool sndfile_describe(const SndContainer& c, ByteSource& in, Facts& facts, Status& status) {
    Bytes bytes;
    SF_INFO info;
    SNDFILE* sf = open_for_reading(c, in, bytes, info, status);
    if (!sf) return false;
    const auto tags = tags_of(sf);
    sf_close(sf);

    const Coding* coding = coding_of(info.format);
    FactList f(facts);
    const bool extensible = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAVEX;
    f.common(std::string(c.shown) + (extensible ? " (extensible)" : ""),
             coding ? coding->name : "unknown");
    std::optional<int64_t> bits, frames;
    if (coding && coding->stored_bits) bits = coding->stored_bits;
    if (info.frames >= 0 && info.frames != SF_COUNT_MAX) frames = info.frames;
    if (c.coding != SF_FORMAT_MPEG_LAYER_III) {
        f.shape(info.channels, info.samplerate, bits, frames);
        add_tags_fact(facts, tags);
        return true;
    }
    // libsndfile's count of an MP3 without a frame count is a guess from its first frame's bit
    // rate and the file's size (tags and all): the frames are counted instead.
    Mp3Length length;
    const bool found = mp3_length(in, length) && length.rate == info.samplerate;
    if (found) frames = length.frames;
    f.shape(info.channels, info.samplerate, bits, frames);
    f.add("duration_exact", "", found && length.exact ? "true" : "false", "");
    add_tags_fact(facts, tags);
    return true;
}

std::vector<std::pair<std::string, std::string>> sndfile_tags(ByteSource& in) {
    std::vector<std::pair<std::string, std::string>> tags;
    if (!in.seekable() || !in.rewind()) return tags;
    Bytes bytes;
    bytes.source = &in;
    SF_INFO info{};
    std::string why;
    if (SNDFILE* sf = open_virtual(SFM_READ, info, bytes, why)) {
        tags = tags_of(sf);
        sf_close(sf);
    }
    in.rewind();
    return tags;
}

void add_tags_fact(Facts& facts, const std::vector<std::pair<std::string, std::string>>& tags) {
    std::string json = "{", text;
    for (const auto& [key, value] : tags) {
        json += (json.size() > 1 ? ", " : "") + json_string(key) + ": " + json_string(value);
        text += (text.empty() ? "" : "; ") + key + "=" + quoted_field(value);
    }
    facts.push_back({"tags", "tags", json + "}", tags.empty() ? "none" : text});
}

}  // namespace mve
