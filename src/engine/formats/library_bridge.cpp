// The library's drivers over byte sources and sinks, and PVF reading and writing through the
// library's own header and sample code over an engine stream kind.
#include "engine/formats/library_bridge.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "core/report.h"
#include "core/results.h"
#include "lin/lin.h"
#include "stream/stream.h"
#include "wav/wav.h"

namespace mve {

namespace {

// ---- library streams over a byte source or sink ----------------------------------------------

int64_t source_read(void* user, void* buffer, int64_t bytes) {
    // The source's own result goes straight back to the stream, so a negative count for a failed
    // read arrives there unchanged.
    return static_cast<ByteSource*>(user)->read(buffer, bytes);
}

int64_t sink_write(void* user, const void* buffer, int64_t bytes) {
    // A sink says only whether it took everything, so the stream gets either the full count or -1
    // and never a partial count to resume from.
    return static_cast<ByteSink*>(user)->write(buffer, bytes) ? bytes : -1;
}

}  // namespace

// The library's own buffered streams over callbacks, which copy them.
mv::Stream* engine_input_stream(ByteSource& source) {
    // The struct is a local and may go once the stream has its copy, but the copy still points at
    // `source`, which must outlive the stream.
    mv::StreamCallbacks io{source_read, nullptr, &source};
    return mv::open_input_stream(mv::LOCATION_CALLBACKS, &io);
}

mv::Stream* engine_output_stream(ByteSink& sink) {
    mv::StreamCallbacks io{nullptr, sink_write, &sink};
    return mv::open_output_stream(mv::LOCATION_CALLBACKS, &io);
}

// The stream reads ahead, so the source stands further on than the reader does. With 4096 bytes
// fetched and 20 used, tell() gives 4096, 4076 are still buffered, and the result is 20. This
// holds only while nothing else reads from or moves the source.
int64_t engine_stream_consumed(const mv::Stream* stream, const ByteSource& source) {
    return source.tell() - static_cast<int64_t>(stream->end - stream->pos);
}

// ---- drivers --------------------------------------------------------------------------------

std::string one_line(std::string text) {
    // Line ends become spaces first, so that the loop after this also strips a closing newline:
    // "a\nb\n" ends as "a b".
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

namespace {

// `f` carries the settings of all six conversions, and each case passes on only the part its
// driver takes. `in` and `out` are untyped; `where` tells the driver how to read them.
int32_t call_driver(Driver driver, const LibraryForms& f, const mv::Locations& where,
                    const void* in, void* out) {
    switch (driver) {
        case Driver::RmdToPvf:
            return mv::rmd_to_pvf(where, in, out, f.pvf, nullptr);
        case Driver::PvfToRmd:
            return mv::pvf_to_rmd(where, in, out, f.rmd);
        case Driver::PvfToWav:
            return mv::pvf_to_wav(where, in, out, f.wav_bits);
        case Driver::WavToPvf:
            return mv::wav_to_pvf(where, in, out, f.pvf);
        case Driver::PvfToLin:
            return mv::pvf_to_lin(where, in, out, f.lin);
        case Driver::LinToPvf:
            return mv::lin_to_pvf(where, in, out, f.lin, f.pvf);
    }
    // Reached only by a value outside the enumerators; the switch has no default.
    return ERR_OPEN_INPUT;
}

}  // namespace

// A refusal is not raised here: the code and the captured text come back together, for
// library_refusal() to put into words.
DriverResult run_driver(Driver driver, const LibraryForms& forms, ByteSource& in, ByteSink& out) {
    DriverResult result;
    // The driver streams from the source to the sink through the library's callback streams.
    mv::StreamCallbacks input{source_read, nullptr, &in};
    mv::StreamCallbacks output{nullptr, sink_write, &out};
    std::string said;
    {
        // The capture covers the driver call alone, and its text is used after the scope has
        // closed.
        mv::ReportCapture capture(said);
        result.code = call_driver(driver, forms, {mv::LOCATION_CALLBACKS, mv::LOCATION_CALLBACKS},
                                  &input, &output);
    }
    result.message = one_line(said);
    return result;
}

LibraryForms library_forms(const Options& o) {
    LibraryForms f;
    f.pvf = {o.pvf_text ? 1 : 0, o.pvf_bits};
    const mv::ModemRow* modem = mv::modem_by_index(o.modem);
    // An explicit compression wins, then the default of the modem's row; an index without a row
    // falls back to 1.
    const int32_t compression = o.compression.value_or(modem ? modem->default_compression : 1);
    f.rmd = {static_cast<int16_t>(o.modem), static_cast<int16_t>(compression)};
    f.wav_bits = o.bits.value_or(16);
    f.lin = {o.lin_wide() ? 1 : 0, o.lin_is_signed() ? 1 : 0, o.lin_rate()};
    return f;
}

// A known code reads as its meaning with the name in brackets; an unknown one, say 99, reads as
// "result 99", so there is text for any code.
std::string code_words(int32_t code) {
    const mv::ResultRow* row = mv::result_by_code(code);
    if (!row) return "result " + std::to_string(code);
    return std::string(row->meaning) + " (" + row->name + ")";
}

std::string library_refusal(const DriverResult& result) {
    std::string text = "the library refused it: ";
    if (!result.message.empty()) text += result.message + "; ";
    return text + code_words(result.code);
}

// ---- PVF samples ------------------------------------------------------------------------------

PvfInput::~PvfInput() {
    // Null after a restart_at() that failed, when the old stream is already closed.
    if (stream_) mv::close_input_stream(stream_);
}

// Keeps a pointer to `in` for restart_at(), so the source must outlive this object. On a refused
// header the stream stays open until the destructor closes it.
bool PvfInput::open(ByteSource& in, Status& status) {
    source_ = &in;
    stream_ = engine_input_stream(in);
    if (!stream_) return status.fail(MVE_ERR_MEMORY, "cannot read: out of memory");
    if (!mv::pvf_read_header(stream_, header_))
        return status.fail(ERR_PVF_HEADER_READ,
                           "not a PVF file the library reads: " +
                               std::string(mv::result_by_code(ERR_PVF_HEADER_READ)->meaning));
    return true;
}

// Counts single samples, not frames. It comes back short only when the samples have ended or no
// decoder could be made for the header's form, so a caller may take a short count as the end.
int64_t PvfInput::read(mv::PvfSample* samples, int64_t count) {
    if (!decoder_) {
        // Made on the first read, since its form comes from the header; restart_at() drops it and
        // the next read makes another from the same header.
        decoder_ = mv::pvf_sample_decoder(header_.ascii, header_.bits);
        if (!decoder_) return 0;
    }
    int64_t done = 0;
    while (done < count) {
        if (begin_ == end_) {
            // Tested only once the decoded samples are used up, so whatever finish() yields is
            // still handed out before the loop stops.
            if (ended_) break;
            // The next bytes after the header, decoded; the end of the bytes (or a read that
            // failed) ends the samples, as does a text value that does not scan.
            unsigned char bytes[4096];
            const std::size_t got = mv::stream_read(bytes, 1, sizeof bytes, stream_);
            // The decoder is given no limit on what it writes, so the room for the most it can
            // yield must be there beforehand. At the end `got` is 0, and the room is for what
            // finish() may release.
            decoded_.resize(decoder_->max_samples(got));
            begin_ = 0;
            end_ = got > 0 ? decoder_->decode(bytes, got, decoded_.data())
                           : decoder_->finish(decoded_.data());
            // Set in the same pass as finish(), which therefore runs once per decoder.
            if (got == 0 || decoder_->ended()) ended_ = true;
            continue;
        }
        // What does not fit the request stays for the next call. A full block of 16-bit binary
        // data gives 2048 samples: a request for 3000 takes 2048, then 952 of the next block, and
        // leaves 1096.
        const auto n = static_cast<std::size_t>(
            std::min<int64_t>(count - done, static_cast<int64_t>(end_ - begin_)));
        std::memcpy(samples + done, decoded_.data() + begin_, sizeof(mv::PvfSample) * n);
        begin_ += n;
        done += static_cast<int64_t>(n);
    }
    return done;
}

// Continues at a byte offset without reading the header again, so `offset` has to be the start of
// a sample in the form header_ describes.
bool PvfInput::restart_at(int64_t offset, Status& status) {
    // The old stream holds bytes read ahead from the former position, so it is closed and a new
    // one opened after the seek. The pointer is cleared at once, because a failed seek returns
    // early and the destructor would otherwise close the stream twice.
    mv::close_input_stream(stream_);
    stream_ = nullptr;
    ended_ = false;
    // A fresh decoder, with nothing decoded held over.
    decoder_.reset();
    begin_ = end_ = 0;
    if (source_->seek(offset, 0) != offset)
        return status.fail(MVE_ERR_READ, "cannot go to byte " + std::to_string(offset));
    stream_ = engine_input_stream(*source_);
    if (!stream_) return status.fail(MVE_ERR_MEMORY, "cannot read: out of memory");
    return true;
}

PvfOutput::~PvfOutput() {
    // Reached with a stream only when finish() was not called; the result of this close is not
    // reported.
    if (stream_) mv::close_output_stream(stream_);
}

bool PvfOutput::open(ByteSink& out, const mv::PvfHeader& header, Status& status) {
    sink_ = &out;
    header_ = header;
    stream_ = engine_output_stream(out);
    if (!stream_) return status.fail(MVE_ERR_MEMORY, "cannot write: out of memory");
    if (!mv::pvf_write_header(stream_, header_)) {
        // The failed call does not say why, so the width decides: one other than 8, 16 or 32 is
        // reported as the library's header refusal, anything else as a write error. EIO stands in
        // when the sink has no error number.
        if (header_.bits != 8 && header_.bits != 16 && header_.bits != 32)
            return status.fail(ERR_PVF_HEADER_WRITE, code_words(ERR_PVF_HEADER_WRITE));
        return status.fail(
            MVE_ERR_WRITE,
            "cannot write: " + std::string(std::strerror(out.errnum() ? out.errnum() : EIO)));
    }
    encoder_ = mv::pvf_sample_encoder(header_.ascii, header_.bits);
    return true;
}

// `count` is in samples over all channels, not frames. Needs a successful open(), which makes the
// encoder, and no finish() before it.
bool PvfOutput::write(const mv::PvfSample* samples, int64_t count, Status& status) {
    // Room for 12 bytes a sample. encode() is not told the size, so a longer coded form or a
    // larger block needs this raised with it.
    unsigned char bytes[mv::PVF_BLOCK_SAMPLES * 12];
    for (int64_t at = 0; at < count; at += static_cast<int64_t>(mv::PVF_BLOCK_SAMPLES)) {
        const auto n = static_cast<std::size_t>(
            std::min<int64_t>(count - at, static_cast<int64_t>(mv::PVF_BLOCK_SAMPLES)));
        mv::stream_write(bytes, 1, encoder_->encode(samples + at, n, bytes), stream_);
    }
    // Asked once after the loop, so a failure in any block is reported at the end of the call and
    // the blocks after it are still encoded.
    if (mv::stream_write_failed(stream_))
        return status.fail(
            MVE_ERR_WRITE,
            "cannot write: " + std::string(std::strerror(sink_->errnum() ? sink_->errnum() : EIO)));
    return true;
}

bool PvfOutput::finish(Status& status) {
    mv::Stream* s = stream_;
    // Cleared before the close so that the destructor does not close it again. No write may
    // follow.
    stream_ = nullptr;
    // Closing can itself fail, so output counts as written only when this has succeeded.
    const bool failed = mv::close_output_stream(s) != 0;
    if (failed)
        return status.fail(
            MVE_ERR_WRITE,
            "cannot write: " + std::string(std::strerror(sink_->errnum() ? sink_->errnum() : EIO)));
    return true;
}

}  // namespace mve

// ---- sample readers and writers over PVF ------------------------------------------------------

namespace mve {

namespace {

constexpr int64_t BLOCK_SAMPLES = 8192;

// Turns the flat run of samples from PvfInput into whole frames, and adds the length and seeking
// that a binary PVF allows.
class PvfSampleReader final : public SampleReader {
public:
    PvfSampleReader(ByteSource& in, int32_t bits) : in_(in), bits_(bits) {}
    bool open(Status& status) {
        input_ = std::make_unique<PvfInput>();
        if (!input_->open(in_, status)) return false;
        const int64_t size = in_.size();
        const mv::PvfHeader& h = input_->header();
        // Taken before any sample is read, while the position is still the end of the header;
        // seek() counts from it.
        data_start_ = input_->consumed();
        // Stays -1 for text or a source of unknown size. With 1000 bytes after the header, 16 bits
        // and 2 channels, it is 1000 / 2 / 2 = 250; the divisions drop a partial frame.
        if (!h.ascii && size >= 0) frames_ = (size - data_start_) / (h.bits / 8) / h.channels;
        return true;
    }
    // Binary samples have their places: straight there. Text lines have any length.
    bool seek(int64_t frame, Status& status) override {
        const mv::PvfHeader& h = input_->header();
        // False with no status set means that seeking is not possible here, unlike a restart that
        // failed, which fills `status`.
        if (h.ascii || !in_.seekable() || frames_ < 0) return false;
        pending_ = 0;
        // A frame past the end is held to frames_, where the next read gives nothing. For 16-bit
        // stereo, frame 100 lies 100 * 2 * 2 = 400 bytes after data_start_.
        return input_->restart_at(
            data_start_ + std::min(frame, frames_) * (h.bits / 8) * h.channels, status);
    }
    int32_t channels() const override { return input_->header().channels; }
    int32_t rate() const override { return input_->header().speed; }
    int64_t frames() const override { return frames_; }
    int32_t bits() const override { return bits_ ? bits_ : input_->header().bits; }
    int64_t read(double* frames, int64_t count, Status& status) override {
        const int64_t ch = channels();
        int64_t done = 0;
        mv::PvfSample block[BLOCK_SAMPLES];
        while (done < count) {
            // Rounded down to whole frames per block: with 3 channels, 8192 / 3 = 2730 frames, or
            // 8190 samples.
            const int64_t n =
                read_samples(block, std::min<int64_t>(count - done, BLOCK_SAMPLES / ch), status);
            for (int64_t i = 0; i < n * ch; ++i) frames[done * ch + i] = block[i] / PVF_FULL_SCALE;
            done += n;
            if (n == 0) break;
        }
        return done;
    }
    bool gives_samples() const override { return true; }
    // Whole frames only; a last partial frame is dropped.
    int64_t read_samples(int32_t* samples, int64_t count, Status&) override {
        const int64_t ch = channels();
        const int64_t want = count * ch;
        // Samples left from an incomplete frame go in front, so the channels keep their order.
        if (pending_) std::memcpy(samples, partial_, sizeof(mv::PvfSample) * pending_);
        const int64_t got = pending_ + input_->read(samples + pending_, want - pending_);
        const int64_t whole = got / ch;
        // PvfInput comes back short only at the end, so a remainder appears only there. For stereo
        // with 151 samples left, 75 frames are returned and one sample is kept; the next call
        // finds nothing to complete it and returns 0.
        pending_ = got - whole * ch;
        std::memcpy(partial_, samples + whole * ch, sizeof(mv::PvfSample) * pending_);
        return whole;
    }
    bool rewind(Status& status) override {
        // Closes the stream with its read-ahead bytes before the source goes back; open() then
        // reads the header anew.
        input_.reset();
        pending_ = 0;
        if (!in_.rewind()) return status.fail(MVE_ERR_READ, "cannot read it a second time");
        return open(status);
    }

private:
    ByteSource& in_;
    int32_t bits_;
    std::unique_ptr<PvfInput> input_;
    int64_t data_start_ = 0;  // the first sample's byte
    int64_t frames_ = -1;
    // A remainder is always shorter than one frame, so room for the most channels is enough.
    mv::PvfSample partial_[mv::PVF_MAX_CHANNELS];
    int64_t pending_ = 0;
};

class PvfSampleWriter final : public SampleWriter {
public:
    PvfSampleWriter(ByteSink& out, const AudioShape& shape) : out_(out), shape_(shape) {}
    bool open(int32_t ascii, int32_t bits, Status& status) {
        // Fields not set below keep the library's defaults.
        mv::PvfHeader header = mv::PVF_DEFAULT_HEADER;
        header.ascii = ascii;
        header.bits = bits;
        header.channels = shape_.channels;
        header.speed = shape_.rate;
        return output_.open(out_, header, status);
    }
    bool write(const double* frames, int64_t count, Status& status) override {
        mv::PvfSample block[BLOCK_SAMPLES];
        const int64_t total = count * shape_.channels;
        for (int64_t at = 0; at < total; at += BLOCK_SAMPLES) {
            // Blocks are cut by samples and may split a frame, which does no harm as the encoder
            // takes one continuous run: 3000 frames of 3 channels are 9000 samples, written as
            // 8192 and 808.
            const int64_t n = std::min<int64_t>(BLOCK_SAMPLES, total - at);
            for (int64_t i = 0; i < n; ++i) block[i] = to_pvf_sample(frames[at + i]);
            if (!output_.write(block, n, status)) return false;
        }
        return true;
    }
    bool takes_samples() const override { return true; }
    bool write_samples(const int32_t* samples, int64_t count, Status& status) override {
        return output_.write(samples, count * shape_.channels, status);
    }
    bool finish(Status& status) override { return output_.finish(status); }

private:
    ByteSink& out_;
    AudioShape shape_;
    PvfOutput output_;
};

}  // namespace

std::unique_ptr<SampleReader> pvf_sample_reader(ByteSource& in, Status& status) {
    // Zero bits makes the reader report the width in the header. The reader keeps a reference to
    // `in`, which must outlive it.
    auto reader = std::make_unique<PvfSampleReader>(in, 0);
    if (!reader->open(status)) return nullptr;
    return reader;
}

std::unique_ptr<SampleWriter> pvf_sample_writer(ByteSink& out, const AudioShape& shape,
                                                int32_t ascii, int32_t bits, Status& status) {
    auto writer = std::make_unique<PvfSampleWriter>(out, shape);
    // The header is written to the stream here, before any samples, so an unsupported width is
    // refused at creation. A null result leaves the reason in `status`.
    if (!writer->open(ascii, bits, status)) return nullptr;
    return writer;
}

}  // namespace mve
