// The containers that libsndfile reads and writes for the engine, one row each, and the kinds
// of file that are refused in words (M4A/AAC, video). Only these containers are ever opened
// through libsndfile: whatever else it could read is not offered.
#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <utility>

#include "engine/formats/mp3_frames.h"
#include "engine/formats/sndfile_common.h"

namespace mve {

namespace {

bool has(const unsigned char* b, std::size_t n, std::size_t at, const void* magic,
         std::size_t length) {
    return n >= at + length && std::memcmp(b + at, magic, length) == 0;
}
bool has(const unsigned char* b, std::size_t n, std::size_t at, const char* magic) {
    return has(b, n, at, magic, std::strlen(magic));
}

bool is_wav(const unsigned char* b, std::size_t n) {
    return (has(b, n, 0, "RIFF") || has(b, n, 0, "RIFX")) && has(b, n, 8, "WAVE");
}
bool is_w64(const unsigned char* b, std::size_t n) {
    static const unsigned char riff[16] = {'r',  'i',  'f',  'f',  0x2E, 0x91, 0xCF, 0x11,
                                           0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
    static const unsigned char wave[16] = {'w',  'a',  'v',  'e',  0xF3, 0xAC, 0xD3, 0x11,
                                           0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
    return has(b, n, 0, riff, 16) && has(b, n, 24, wave, 16);
}
bool is_rf64(const unsigned char* b, std::size_t n) {
    return (has(b, n, 0, "RF64") || has(b, n, 0, "BW64")) && has(b, n, 8, "WAVE");
}
bool is_aiff(const unsigned char* b, std::size_t n) {
    return has(b, n, 0, "FORM") && (has(b, n, 8, "AIFF") || has(b, n, 8, "AIFC"));
}
bool is_caf(const unsigned char* b, std::size_t n) { return has(b, n, 0, "caff"); }
bool is_au(const unsigned char* b, std::size_t n) {
    return has(b, n, 0, ".snd") || has(b, n, 0, "dns.");
}
bool is_flac(const unsigned char* b, std::size_t n) { return has(b, n, after_id3(b, n), "fLaC"); }
bool is_vorbis(const unsigned char* b, std::size_t n) {
    return has(b, n, 0, "OggS") && has(b, n, 28, "\x01vorbis");
}
bool is_opus(const unsigned char* b, std::size_t n) {
    return has(b, n, 0, "OggS") && has(b, n, 28, "OpusHead");
}
bool is_mp3(const unsigned char* b, std::size_t n) {
    const std::size_t at = after_id3(b, n);
    // A tag longer than the bytes looked at hides the first frame: a tagged file that is not
    // FLAC is taken to be MP3.
    if (at > 0 && at + 4 > n) return true;
    if (!mpeg_frame(b, n, at)) return false;
    if (at > 0) return true;
    // Without a tag two bytes of sync are weak evidence (any data may start so): the next frame
    // must follow where the first one ends, unless it lies beyond the bytes looked at or the
    // file is that one frame.
    const std::size_t length = mpeg_frame_bytes(b + at);
    if (length == 0) return true;
    if (at + length + 4 <= n) return mpeg_frame(b, n, at + length);
    return at + length == n || n >= DETECT_BYTES;
}

// Rows, one per container: {name, description, extensions, options, readable, writable, read
// options}, then the name shown, the container, the coding of a lossy output, the detection, the
// widths and rates an output may have (0-ended; no rates: any) and the most channels (0: any).
// clang-format off
constexpr SndContainer CONTAINERS[] = {
    {{"wav", "WAV (any width, float, extensible)", ".wav .wave", "bits", 1, 1, ""},
     "WAV", SF_FORMAT_WAV, 0, is_wav, {8, 16, 24, 32, 0}, {0}, 0},
    {{"w64", "Sony Wave64", ".w64", "bits", 1, 1, ""},
     "Wave64", SF_FORMAT_W64, 0, is_w64, {8, 16, 24, 32, 0}, {0}, 0},
    {{"rf64", "RF64 (WAV beyond 4 GB)", ".rf64", "bits", 1, 1, ""},
     "RF64", SF_FORMAT_RF64, 0, is_rf64, {8, 16, 24, 32, 0}, {0}, 0},
    {{"aiff", "AIFF and AIFF-C", ".aiff .aif .aifc", "bits", 1, 1, ""},
     "AIFF", SF_FORMAT_AIFF, 0, is_aiff, {8, 16, 24, 32, 0}, {0}, 0},
    {{"caf", "Core Audio Format", ".caf", "bits", 1, 1, ""},
     "CAF", SF_FORMAT_CAF, 0, is_caf, {8, 16, 24, 32, 0}, {0}, 0},
    {{"au", "Sun/NeXT audio", ".au .snd", "bits", 1, 1, ""},
     "AU", SF_FORMAT_AU, 0, is_au, {8, 16, 24, 32, 0}, {0}, 0},
    {{"flac", "FLAC, lossless", ".flac", "bits", 1, 1, ""},
     "FLAC", SF_FORMAT_FLAC, 0, is_flac, {8, 16, 24, 0}, {0}, 8},
    {{"ogg", "Ogg Vorbis", ".ogg .oga", "", 1, 1, ""},
     "Ogg Vorbis", SF_FORMAT_OGG, SF_FORMAT_VORBIS, is_vorbis, {0}, {0}, 255},
    {{"opus", "Ogg Opus (voice bit rate by default)", ".opus", "opus-bitrate", 1, 1, ""},
     "Opus", SF_FORMAT_OGG, SF_FORMAT_OPUS, is_opus, {0}, {8000, 12000, 16000, 24000, 48000, 0}, 255},
    {{"mp3", "MP3 (voice quality by default)", ".mp3", "mp3-quality", 1, 1, ""},
     "MP3", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III, is_mp3, {0},
     {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 0}, 2},
};
// clang-format on

// Each row's functions, by the row's place in CONTAINERS.
template <std::size_t I>
std::unique_ptr<SampleReader> open_reader_at(ByteSource& in, const Options&, Status& status) {
    return sndfile_open_reader(CONTAINERS[I], in, status);
}
template <std::size_t I>
std::unique_ptr<SampleWriter> open_writer_at(ByteSink& out, const AudioShape& shape,
                                             const Options& options, Status& status) {
    return sndfile_open_writer(CONTAINERS[I], out, shape, options, status);
}
template <std::size_t I>
bool describe_at(ByteSource& in, const Options&, Facts& facts, Status& status) {
    return sndfile_describe(CONTAINERS[I], in, facts, status);
}
template <std::size_t I>
bool check_at(const Options& options, Status& status) {
    return sndfile_check(CONTAINERS[I], options, status);
}

template <std::size_t... I>
std::vector<FormatRow> make_rows(std::index_sequence<I...>) {
    return {FormatRow{CONTAINERS[I].info, CONTAINERS[I].detect, open_reader_at<I>,
                      open_writer_at<I>, describe_at<I>, nullptr, check_at<I>}...};
}

constexpr std::size_t ROW_COUNT = std::size(CONTAINERS);

// ---- refusals --------------------------------------------------------------------------------

// The brand of an ISO media file ("M4A ", "isom", "qt  "), else "".
std::string iso_brand(const unsigned char* b, std::size_t n) {
    if (!has(b, n, 4, "ftyp") || n < 12) return "";
    return std::string(reinterpret_cast<const char*>(b + 8), 4);
}

bool iso_audio(const unsigned char* b, std::size_t n) {
    const std::string brand = iso_brand(b, n);
    return brand == "M4A " || brand == "M4B " || brand == "M4P " || brand == "F4A " ||
           brand == "F4B ";
}
bool aac_stream(const unsigned char* b, std::size_t n) {
    const std::size_t at = after_id3(b, n);
    return has(b, n, at, "ADIF") || (n >= at + 2 && b[at] == 0xFF && (b[at + 1] & 0xF6) == 0xF0);
}
bool m4a(const unsigned char* b, std::size_t n) { return iso_audio(b, n) || aac_stream(b, n); }
bool iso_video(const unsigned char* b, std::size_t n) {
    return !iso_brand(b, n).empty() && !iso_audio(b, n);
}
bool matroska(const unsigned char* b, std::size_t n) { return has(b, n, 0, "\x1A\x45\xDF\xA3"); }
bool avi(const unsigned char* b, std::size_t n) {
    return has(b, n, 0, "RIFF") && has(b, n, 8, "AVI ");
}
bool flv(const unsigned char* b, std::size_t n) { return has(b, n, 0, "FLV\x01"); }
bool asf(const unsigned char* b, std::size_t n) {
    static const unsigned char guid[8] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11};
    return has(b, n, 0, guid, 8);
}
bool mpeg_video(const unsigned char* b, std::size_t n) {
    static const unsigned char pack[4] = {0, 0, 1, 0xBA}, sequence[4] = {0, 0, 1, 0xB3};
    const bool transport = n >= 377 && b[0] == 0x47 && b[188] == 0x47 && b[376] == 0x47;
    return has(b, n, 0, pack, 4) || has(b, n, 0, sequence, 4) || transport;
}

struct Refusal {
    bool (*detect)(const unsigned char*, std::size_t);
    const char* extensions;
    const char* found;
    const char* what_to_do;
};

constexpr const char* AUDIO_FIRST = "convert it to WAV or FLAC first";
constexpr const char* VIDEO_FIRST = "save its sound as WAV or FLAC first";

const Refusal REFUSALS[] = {
    {m4a, ".m4a .m4b .m4p .aac .adts", "M4A/AAC audio", AUDIO_FIRST},
    {iso_video, ".mp4 .m4v .mov .3gp .3g2", "a video file (MP4/QuickTime)", VIDEO_FIRST},
    {matroska, ".mkv .webm .mka", "a video file (Matroska/WebM)", VIDEO_FIRST},
    {avi, ".avi", "a video file (AVI)", VIDEO_FIRST},
    {flv, ".flv", "a video file (Flash)", VIDEO_FIRST},
    {asf, ".wmv .wma .asf", "a Windows Media file", VIDEO_FIRST},
    {mpeg_video, ".mpg .mpeg .ts .m2ts .vob", "a video file (MPEG)", VIDEO_FIRST},
};

std::string refusal_words(const Refusal& r) {
    return std::string(r.found) + " is not read: " + r.what_to_do;
}

}  // namespace

const std::vector<SndContainer>& sndfile_containers() {
    static const std::vector<SndContainer> rows(std::begin(CONTAINERS), std::end(CONTAINERS));
    return rows;
}

const std::vector<const FormatRow*>& sndfile_rows() {
    static const std::vector<FormatRow> rows = make_rows(std::make_index_sequence<ROW_COUNT>());
    static const std::vector<const FormatRow*> pointers = [] {
        std::vector<const FormatRow*> p;
        for (const FormatRow& r : rows) p.push_back(&r);
        return p;
    }();
    return pointers;
}

std::string sndfile_refusal(const unsigned char* bytes, std::size_t size, const std::string& name) {
    for (const Refusal& r : REFUSALS)
        if (r.detect(bytes, size)) return refusal_words(r);
    const std::string extension = path_extension(name);
    for (const Refusal& r : REFUSALS)
        if (in_list(r.extensions, extension)) return refusal_words(r);
    return "";
}

}  // namespace mve
