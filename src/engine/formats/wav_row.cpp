// The WAV row for the forms the library reads and writes at full scale (8- and 16-bit PCM, A-law
// and mu-law in; 8- and 16-bit PCM out), through the library's WAV drivers. Any other WAV goes to
// the next WAV row of the table.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "core/arith.h"
#include "core/byte_order.h"
#include "core/report.h"
#include "engine/base/facts.h"
#include "engine/formats/library_bridge.h"
#include "engine/formats/pcm_reader.h"
#include "engine/formats/sndfile_common.h"
#include "wav/wav.h"

namespace mve {

namespace {

bool detect(const unsigned char* bytes, std::size_t size) {
    return size >= 12 && std::memcmp(bytes, "RIFF", 4) == 0 &&
           std::memcmp(bytes + 8, "WAVE", 4) == 0;
}

struct Header {
    mv::WavHeader wav{};
    int64_t data_offset = 0;
};

// The header as the library's reader takes it, from the first bytes, or from the whole input
// where its chunks reach further and it can be read again. False with the reader's message.
bool read_header(ByteSource& in, Header& h, std::string& message) {
    const auto parse = [&](ByteSource& source) {
        mv::Stream* stream = engine_input_stream(source);
        if (!stream) return false;
        message.clear();
        bool ok;
        {
            mv::ReportCapture capture(message);
            ok = mv::wav_read_header(stream, h.wav);
        }
        h.data_offset = engine_stream_consumed(stream, source);
        mv::close_input_stream(stream);
        return ok;
    };
    const auto& head = in.head(DETECT_BYTES);
    mve_end bytes{mve_end::Kind::Memory};
    bytes.data = head.data();
    bytes.size = head.size();
    Status ignored;
    auto first = open_source(bytes, ignored);
    if (parse(*first)) return true;
    if (head.size() < DETECT_BYTES || !in.seekable()) return false;
    const bool ok = parse(in);
    in.rewind();
    return ok;
}

const char* tag_name(uint16_t tag) {
    switch (tag) {
        case mv::WAV_FORMAT_PCM:
            return "PCM";
        case mv::WAV_FORMAT_ALAW:
            return "A-law";
        case mv::WAV_FORMAT_MULAW:
            return "mu-law";
        default:
            return "other";
    }
}

// Whether the library's sample loop reads this coding.
bool readable(const mv::WavHeader& w) { return w.bits_per_sample == 16 || w.bits_per_sample == 8; }

std::string refused(const std::string& message) {
    return "the WAV file is refused: " +
           (message.empty() ? std::string("not a WAV file") : message);
}

std::unique_ptr<SampleReader> open_reader(ByteSource& in, const Options&, Status& status) {
    Header h;
    std::string message;
    if (!read_header(in, h, message)) {
        // A RIFF WAVE file that the library refuses may still be read by another row.
        const auto& head = in.head(DETECT_BYTES);
        status.fail(detect(head.data(), head.size()) ? MVE_ERR_UNSUPPORTED : ERR_WAV_TO_PVF,
                    "the library refused it: " + message + "; " + code_words(ERR_WAV_TO_PVF));
        return nullptr;
    }
    if (!readable(h.wav)) {
        status.fail(MVE_ERR_UNSUPPORTED, "the library does not read " +
                                             std::to_string(h.wav.bits_per_sample) +
                                             "-bit WAV samples");
        return nullptr;
    }
    if (h.wav.sample_rate > static_cast<uint32_t>(mv::PVF_MAX_SPEED)) {
        status.fail(MVE_ERR_UNSUPPORTED,
                    "its rate of " + std::to_string(h.wav.sample_rate) + " Hz is above the " +
                        std::to_string(mv::PVF_MAX_SPEED) + " Hz that a PVF can carry");
        return nullptr;
    }
    if (h.wav.channels < 1 || h.wav.channels > mv::PVF_MAX_CHANNELS) {
        status.fail(MVE_ERR_UNSUPPORTED, "its " + std::to_string(h.wav.channels) +
                                             " channels are more than a PVF can carry (1 to " +
                                             std::to_string(mv::PVF_MAX_CHANNELS) + ")");
        return nullptr;
    }
    AudioShape shape;
    shape.channels = h.wav.channels;
    shape.rate = static_cast<int32_t>(h.wav.sample_rate);
    // A-law and mu-law expand to 16-bit values.
    shape.bits = h.wav.format_tag == mv::WAV_FORMAT_PCM ? h.wav.bits_per_sample : 16;
    // The samples the data chunk states, as far as the file holds them, in whole frames.
    if (const int64_t size = in.size(); size >= 0) {
        const int64_t bytes = h.wav.bytes_per_sample;
        const int64_t present = size > h.data_offset ? (size - h.data_offset) / bytes : 0;
        shape.frames = std::min<int64_t>(h.wav.data_length / bytes, present) / h.wav.channels;
    }
    if (h.wav.format_tag == mv::WAV_FORMAT_PCM) {
        // Constant-size samples: read straight from the data chunk, from any frame.
        PcmForm form;
        form.bytes = h.wav.bytes_per_sample;
        form.is_signed = form.bytes == 2;
        form.offset = h.data_offset;
        form.samples = h.wav.data_length / h.wav.bytes_per_sample;
        form.shape = shape;
        return pcm_reader(in, form, status);
    }
    // A-law and mu-law through the library's decoder.
    const mv::WavHeader wav = h.wav;
    return codec_reader(
        in, {[wav] { return mv::wav_sample_decoder(wav); }, h.data_offset, ERR_WAV_TO_PVF}, shape,
        status);
}

// The width written: the one asked for, else 16 bits, or the source's where wider (24 or 32).
int32_t output_bits(const AudioShape& shape, const Options& options) {
    if (options.bits) return *options.bits;
    // 24 and 32 bits go to libsndfile's WAV row (see open_writer).
    return shape.bits > 24 ? 32 : shape.bits > 16 ? 24 : 16;
}

// The library's PCM WAV bytes, written as the frames come: the header (with the sample count
// that the library's writer gathers the whole input to know) is completed at the end, by going
// back where the output can seek, else by spooling the samples to a temporary file first.
class StreamingWavWriter final : public SampleWriter {
public:
    StreamingWavWriter(ByteSink& out, const AudioShape& shape, int32_t bytes)
        : out_(out), shape_(shape), bytes_(bytes) {}
    ~StreamingWavWriter() override {
        if (spool_) std::fclose(spool_);
    }
    bool open(Status& status) {
        if (!out_.seekable()) {
            spool_ = std::tmpfile();
            if (!spool_)
                return status.fail(MVE_ERR_WRITE, std::string("cannot write a temporary file: ") +
                                                      std::strerror(errno));
            // Gathered in large writes, as a file output is; without the memory stdio's buffer.
            spool_buffer_.reset(new (std::nothrow) char[SPOOL_BUFFER]);
            if (spool_buffer_) std::setvbuf(spool_, spool_buffer_.get(), _IOFBF, SPOOL_BUFFER);
            return true;
        }
        // Where the length is known, the file's room is set aside at once.
        if (shape_.frames >= 0)
            out_.expect(static_cast<int64_t>(mv::WAV_HEADER_BYTES) +
                        shape_.frames * shape_.channels * bytes_);
        // The header's place, filled in at the end.
        return header(0, status);
    }
    bool write(const double* frames, int64_t count, Status& status) override {
        return coded_in_pieces(frames, count * shape_.channels, status);
    }
    bool takes_samples() const override { return true; }
    bool write_samples(const int32_t* samples, int64_t count, Status& status) override {
        return coded_in_pieces(samples, count * shape_.channels, status);
    }
    // 16-bit frames into 16-bit samples are the frames' own bytes on a little-endian machine:
    // they go out as they are.
    bool takes_typed(int32_t type) const override {
        return type == MVE_SAMPLES_INT16 && bytes_ == 2 &&
               std::endian::native == std::endian::little;
    }
    bool write_typed(const void* frames, int64_t count, int32_t, Status& status) override {
        const int64_t n = count * shape_.channels;
        return emit(static_cast<const unsigned char*>(frames), n, status);
    }
    bool finish(Status& status) override {
        // More samples than the header's 32-bit lengths describe: the library refuses them.
        if (samples_ > mv::wav_max_samples(bytes_))
            return status.fail(ERR_PVF_TO_WAV,
                               "the library refused it: " + code_words(ERR_PVF_TO_WAV) +
                                   ": more samples than a WAV header can count");
        const auto count = static_cast<uint32_t>(samples_);
        if (!spool_) return out_.seek(0, SEEK_SET) == 0 && header(count, status);
        if (!header(count, status)) return false;
        std::rewind(spool_);
        std::vector<unsigned char> chunk(1 << 16);
        for (std::size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), spool_)) > 0;)
            if (!put(chunk.data(), static_cast<int64_t>(n), status)) return false;
        if (std::ferror(spool_))
            return status.fail(MVE_ERR_WRITE, "cannot read back the temporary file");
        return true;
    }

private:
    // `n` samples coded and sent in pieces that stay in the cache, however many come at once.
    template <class Value>
    bool coded_in_pieces(const Value* values, int64_t n, Status& status) {
        constexpr int64_t PIECE = 1 << 15;
        coded_.resize(static_cast<std::size_t>(std::min(n, PIECE) * bytes_));
        for (int64_t at = 0; at < n; at += PIECE) {
            const int64_t k = std::min(PIECE, n - at);
            if (bytes_ == 1)
                code<1>(values + at, k, coded_.data());
            else
                code<2>(values + at, k, coded_.data());
            if (!emit(coded_.data(), k, status)) return false;
        }
        return true;
    }
    // The `n` samples coded in `coded`, on their way.
    bool emit(const unsigned char* coded, int64_t n, Status& status) {
        const auto size = static_cast<std::size_t>(n * bytes_);
        samples_ += static_cast<uint64_t>(n);
        if (spool_) {
            if (std::fwrite(coded, 1, size, spool_) != size)
                return status.fail(MVE_ERR_WRITE, std::string("cannot write a temporary file: ") +
                                                      std::strerror(errno));
            return true;
        }
        return put(coded, static_cast<int64_t>(size), status);
    }
    // The library's codings: 8 bits offset binary, 16 bits two's complement, low byte first;
    // one loop per width.
    template <int Bytes, class Value>
    static void code(const Value* values, int64_t n, unsigned char* at) {
#ifdef __SSE2__
        // Samples to 16 bits eight at a time: the shift, and the bound that packing with signed
        // saturation is (the compiler's own vectors bound with compares, four times the work).
        if constexpr (Bytes == 2 && std::is_same_v<Value, int32_t>) {
            for (; n >= 8; n -= 8, values += 8, at += 16) {
                const __m128i low =
                    _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values)), 8);
                const __m128i high = _mm_srai_epi32(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + 4)), 8);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_packs_epi32(low, high));
            }
        }
#endif
        for (int64_t i = 0; i < n; ++i, at += Bytes) {
            mv::PvfSample v;
            if constexpr (std::is_same_v<Value, double>)
                v = to_pvf_sample(values[i]);
            else
                v = values[i];
            if constexpr (Bytes == 1)
                at[0] = static_cast<unsigned char>(mv::narrow_to_8(v) + 128);
            else
                mv::store_le16(at, static_cast<uint32_t>(mv::narrow_to_16(v)));
        }
    }
    bool header(uint32_t samples, Status& status) {
        mv::Stream* stream = engine_output_stream(out_);
        if (!stream) return status.fail(MVE_ERR_MEMORY, "out of memory");
        mv::wav_write_header(stream, shape_.rate, shape_.channels, bytes_, samples);
        const bool ok = mv::close_output_stream(stream) == 0;
        if (!ok)
            return status.fail(
                MVE_ERR_WRITE,
                "cannot write: " + std::string(std::strerror(out_.errnum() ? out_.errnum() : EIO)));
        return true;
    }
    bool put(const unsigned char* bytes, int64_t n, Status& status) {
        if (out_.write(bytes, n)) return true;
        return status.fail(
            MVE_ERR_WRITE,
            "cannot write: " + std::string(std::strerror(out_.errnum() ? out_.errnum() : EIO)));
    }

    ByteSink& out_;
    AudioShape shape_;
    int32_t bytes_;
    static constexpr std::size_t SPOOL_BUFFER = 1 << 20;
    std::unique_ptr<char[]> spool_buffer_;  // spool_'s; spool_ is closed first
    std::FILE* spool_ = nullptr;
    uint64_t samples_ = 0;
    std::vector<unsigned char> coded_;  // one write's samples in their coding
};

std::unique_ptr<SampleWriter> open_writer(ByteSink& out, const AudioShape& shape,
                                          const Options& options, Status& status) {
    const int32_t bits = output_bits(shape, options);
    // The library's 32-bit WAV stores its internal values (full scale 2^23) unshifted, 48 dB
    // below standard 32-bit PCM; wider output goes to libsndfile's row, which writes it at
    // standard full scale.
    if (bits != 8 && bits != 16) {
        status.fail(MVE_ERR_UNSUPPORTED,
                    "the library writes WAV samples of 8 or 16 bits, not " + std::to_string(bits));
        return nullptr;
    }
    auto writer = std::make_unique<StreamingWavWriter>(out, shape, bits / 8);
    if (!writer->open(status)) return nullptr;
    return writer;
}

bool describe(ByteSource& in, const Options&, Facts& facts, Status& status) {
    Header h;
    std::string message;
    if (!read_header(in, h, message)) {
        const auto& head = in.head(DETECT_BYTES);
        return status.fail(detect(head.data(), head.size()) ? MVE_ERR_UNSUPPORTED : MVE_ERR_FORMAT,
                           refused(message));
    }
    const mv::WavHeader& w = h.wav;
    FactList f(facts);
    // Named as libsndfile's WAV row names them.
    std::string codec = tag_name(w.format_tag);
    if (w.format_tag == mv::WAV_FORMAT_PCM)
        codec = std::to_string(w.bits_per_sample) +
                (w.bits_per_sample == 8 ? "-bit unsigned PCM" : "-bit PCM");
    f.common("WAV", codec);
    f.number("format_tag", "format tag", w.format_tag,
             std::to_string(w.format_tag) + " (" + tag_name(w.format_tag) + ")");
    const int64_t size = in.size();
    int64_t present = w.data_length;
    if (size >= 0) {
        present = size > h.data_offset ? size - h.data_offset : 0;
    } else {
        in.seek(h.data_offset, 0);
        unsigned char chunk[64 * 1024];
        present = 0;
        for (int64_t n; (n = in.read(chunk, sizeof chunk)) > 0;) present += n;
    }
    const int64_t data = std::min<int64_t>(w.data_length, present);
    std::string text = std::to_string(w.data_length) + " bytes";
    if (data < w.data_length) text += " stated, " + std::to_string(data) + " present";
    f.number("data_bytes", "data", data, text);
    if (data < w.data_length) f.number("data_bytes_stated", "", w.data_length, "");
    const int64_t frame = static_cast<int64_t>(w.channels) * ((w.bits_per_sample + 7) / 8);
    f.shape(w.channels, w.sample_rate, w.bits_per_sample, frame ? data / frame : 0);
    // The library reads no tags; libsndfile reads a LIST/INFO chunk wherever it is.
    add_tags_fact(facts, sndfile_tags(in));
    return true;
}

}  // namespace

// The library's PVF to WAV gathers its whole input; the row's own writer streams the same bytes.
extern const LibraryFormat WAV_LIBRARY = {false, Driver::WavToPvf, Driver::PvfToWav, true};

extern const FormatRow WAV_ROW = {
    {"wav", "WAV (PCM, A-law, mu-law)", ".wav .wave", "bits", 1, 1, ""},
    detect,
    open_reader,
    open_writer,
    describe,
    &WAV_LIBRARY};

}  // namespace mve
