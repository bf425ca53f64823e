// Frames of the library's formats straight through its codec objects: a reader that decodes the
// bytes of a source block by block, and a writer that codes frames into a sink, with no thread,
// pipe or PVF between them.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/report.h"
#include "engine/formats/library_bridge.h"

namespace mve {

namespace {

// Bytes read per block (the decoded samples go to the caller's block, a few aside).
constexpr std::size_t READ_BYTES = 64 * 1024;
// Bytes decoded aside when the caller's room is too small for a piece of its own.
constexpr std::size_t ASIDE_BYTES = 64;
// Samples coded per block on the way out.
constexpr int64_t WRITE_SAMPLES = 8192;

std::string cannot_write(const ByteSink& sink) {
    return "cannot write: " + std::string(std::strerror(sink.errnum() ? sink.errnum() : EIO));
}

class CodecReader final : public SampleReader {
public:
    CodecReader(ByteSource& in, const CodecInput& codec, const AudioShape& shape)
        : in_(in), codec_(codec), shape_(shape) {}

    // Past the bytes in front of the samples, with a fresh decoder.
    bool open(Status& status) {
        decoder_.reset();
        finished_ = false;
        begin_ = end_ = 0;
        byte_at_ = byte_end_ = 0;
        refusal_ = {};
        {
            std::string said;
            mv::ReportCapture capture(said);
            decoder_ = codec_.make();
            refusal_.message = one_line(said);
        }
        if (!decoder_) refusal_.code = codec_.failure_code;
        unsigned char skip[4096];
        for (int64_t left = codec_.data_offset; left > 0;) {
            const int64_t got = in_.read(skip, std::min<int64_t>(left, sizeof skip));
            if (got < 0) return status.fail(MVE_ERR_READ, "cannot read all of it");
            if (got == 0) break;
            left -= got;
        }
        return true;
    }

    int32_t channels() const override { return shape_.channels; }
    int32_t rate() const override { return shape_.rate; }
    int64_t frames() const override { return shape_.frames; }
    int64_t estimated_frames() const override {
        return shape_.frames >= 0 ? shape_.frames : shape_.estimated_frames;
    }
    int32_t bits() const override { return shape_.bits; }
    bool gives_samples() const override { return true; }

    // Whole frames only; a last partial frame is dropped. Where the caller's room holds what a
    // piece of the bytes decodes to, it is decoded there; what is left of a frame, or of a
    // piece too small for the room, waits in decoded_.
    int64_t read_samples(int32_t* samples, int64_t count, Status& status) override {
        if (!decoder_) {
            status.fail(refusal_.code, library_refusal(refusal_));
            return -1;
        }
        const int64_t ch = shape_.channels;
        int64_t done = 0;
        while (done < count) {
            const int64_t ready = static_cast<int64_t>(end_ - begin_) / ch;
            if (ready > 0) {
                const int64_t n = std::min(ready, count - done);
                std::memcpy(samples + done * ch, decoded_.data() + begin_,
                            sizeof(int32_t) * static_cast<std::size_t>(n * ch));
                begin_ += static_cast<std::size_t>(n * ch);
                done += n;
                continue;
            }
            if (finished_) break;
            if (byte_at_ == byte_end_ && !read_bytes()) {
                finish_decoding();
                continue;
            }
            const std::size_t room = static_cast<std::size_t>((count - done) * ch);
            // Behind part of a frame kept from before, samples go aside too (in their order).
            const std::size_t piece = end_ == begin_ ? piece_for(room) : 0;
            if (piece == 0) {
                // The last few samples of the room: a small piece decoded aside.
                decode_pending(std::min(byte_end_ - byte_at_, ASIDE_BYTES));
                continue;
            }
            int32_t* to = samples + done * ch;
            const std::size_t n = decoder_->decode(bytes_ + byte_at_, piece, to);
            byte_at_ += piece;
            if (decoder_->ended()) finished_ = true;
            // A partial frame waits for the rest of it.
            const std::size_t whole =
                n / static_cast<std::size_t>(ch) * static_cast<std::size_t>(ch);
            keep_pending(to + whole, n - whole);
            done += static_cast<int64_t>(whole) / ch;
        }
        return done;
    }

    int64_t read(double* frames, int64_t count, Status& status) override {
        const int64_t ch = shape_.channels;
        int32_t block[WRITE_SAMPLES];
        int64_t done = 0;
        while (done < count) {
            const int64_t n =
                read_samples(block, std::min(count - done, WRITE_SAMPLES / ch), status);
            if (n < 0) return -1;
            for (int64_t i = 0; i < n * ch; ++i) frames[done * ch + i] = block[i] / PVF_FULL_SCALE;
            done += n;
            if (n == 0) break;
        }
        return done;
    }

    bool rewind(Status& status) override {
        if (!in_.rewind()) return status.fail(MVE_ERR_READ, "cannot read it a second time");
        return open(status);
    }

private:
    // The next block of bytes; false at the end of the input or a failed read, which ends the
    // samples as the end does.
    bool read_bytes() {
        const int64_t got = in_.read(bytes_, READ_BYTES);
        byte_at_ = 0;
        byte_end_ = got > 0 ? static_cast<std::size_t>(got) : 0;
        return got > 0;
    }

    // The most of the bytes read whose samples surely fit in `room`, or 0.
    std::size_t piece_for(std::size_t room) const {
        std::size_t low = 0, high = byte_end_ - byte_at_;
        while (low < high) {
            const std::size_t middle = low + (high - low + 1) / 2;
            if (decoder_->max_samples(middle) <= room)
                low = middle;
            else
                high = middle - 1;
        }
        return low;
    }

    // `count` samples at `from` kept for the next read (they are behind any still kept).
    void keep_pending(const int32_t* from, std::size_t count) {
        if (count == 0) return;
        compact(count);
        std::memcpy(decoded_.data() + end_, from, sizeof(int32_t) * count);
        end_ += count;
    }

    // Decodes `bytes` of what was read into decoded_.
    void decode_pending(std::size_t bytes) {
        compact(decoder_->max_samples(bytes));
        end_ += decoder_->decode(bytes_ + byte_at_, bytes, decoded_.data() + end_);
        byte_at_ += bytes;
        if (decoder_->ended()) finished_ = true;
    }

    // The end of the data: what the decoder still holds.
    void finish_decoding() {
        compact(decoder_->max_samples(0));
        end_ += decoder_->finish(decoded_.data() + end_);
        finished_ = true;
    }

    // The kept samples moved to the front, with room for `more` behind them.
    void compact(std::size_t more) {
        const std::size_t left = end_ - begin_;
        if (left > 0 && begin_ > 0)
            std::memmove(decoded_.data(), decoded_.data() + begin_, sizeof(int32_t) * left);
        begin_ = 0;
        end_ = left;
        if (decoded_.size() < left + more) decoded_.resize(left + more);
    }

    ByteSource& in_;
    CodecInput codec_;
    AudioShape shape_;
    std::unique_ptr<mv::SampleDecoder> decoder_;
    DriverResult refusal_;
    bool finished_ = false;
    unsigned char bytes_[READ_BYTES];
    std::size_t byte_at_ = 0, byte_end_ = 0;  // the bytes read, not yet decoded
    std::vector<int32_t> decoded_;
    std::size_t begin_ = 0, end_ = 0;  // the decoded samples not yet given
};

class CodecWriter final : public SampleWriter {
public:
    CodecWriter(ByteSink& out, CodecOutput codec, const AudioShape& shape)
        : out_(out), codec_(std::move(codec)), shape_(shape) {}

    bool takes_samples() const override { return true; }

    bool write_samples(const int32_t* samples, int64_t count, Status& status) override {
        if (!start(status)) return false;
        const int64_t total = count * shape_.channels;
        for (int64_t at = 0; at < total; at += WRITE_SAMPLES) {
            const auto n = static_cast<std::size_t>(std::min(WRITE_SAMPLES, total - at));
            const std::size_t bytes = encoder_->encode(samples + at, n, coded(n));
            if (!put(bytes, status)) return false;
        }
        return true;
    }

    bool write(const double* frames, int64_t count, Status& status) override {
        int32_t block[WRITE_SAMPLES];
        const int64_t total = count * shape_.channels;
        for (int64_t at = 0; at < total; at += WRITE_SAMPLES) {
            const int64_t n = std::min(WRITE_SAMPLES, total - at);
            for (int64_t i = 0; i < n; ++i) block[i] = to_pvf_sample(frames[at + i]);
            if (!start(status)) return false;
            const std::size_t bytes = encoder_->encode(block, static_cast<std::size_t>(n),
                                                       coded(static_cast<std::size_t>(n)));
            if (!put(bytes, status)) return false;
        }
        return true;
    }

    bool finish(Status& status) override {
        if (!start(status)) return false;
        return put(encoder_->flush(coded(0)), status);
    }

private:
    // Before the first samples: the refusals the library's driver makes of this output, then the
    // header in front of the samples.
    bool start(Status& status) {
        if (encoder_) return true;
        DriverResult refusal;
        // What the library's PVF header takes.
        if (shape_.channels < 1 || shape_.channels > mv::PVF_MAX_CHANNELS || shape_.rate < 0 ||
            shape_.rate > mv::PVF_MAX_SPEED)
            refusal.code = ERR_PVF_HEADER_READ;
        else
            refusal.code = codec_.refusal;
        if (refusal.ok()) {
            std::string said;
            {
                mv::ReportCapture capture(said);
                encoder_ = codec_.make();
            }
            if (!encoder_) refusal = {codec_.failure_code, one_line(said)};
        }
        if (!refusal.ok()) return status.fail(refusal.code, library_refusal(refusal));
        if (!codec_.header.empty() &&
            !out_.write(codec_.header.data(), static_cast<int64_t>(codec_.header.size())))
            return status.fail(MVE_ERR_WRITE, cannot_write(out_));
        return true;
    }

    unsigned char* coded(std::size_t samples) {
        const std::size_t room = encoder_->max_bytes(samples);
        if (coded_.size() < room) coded_.resize(room);
        return coded_.data();
    }

    bool put(std::size_t bytes, Status& status) {
        if (bytes == 0 || out_.write(coded_.data(), static_cast<int64_t>(bytes))) return true;
        return status.fail(MVE_ERR_WRITE, cannot_write(out_));
    }

    ByteSink& out_;
    CodecOutput codec_;
    AudioShape shape_;
    std::unique_ptr<mv::SampleEncoder> encoder_;
    std::vector<unsigned char> coded_;
};

}  // namespace

std::unique_ptr<SampleReader> codec_reader(ByteSource& in, const CodecInput& codec,
                                           const AudioShape& shape, Status& status) {
    auto reader = std::make_unique<CodecReader>(in, codec, shape);
    if (!reader->open(status)) return nullptr;
    return reader;
}

std::unique_ptr<SampleWriter> codec_writer(ByteSink& out, CodecOutput codec,
                                           const AudioShape& shape, Status&) {
    return std::make_unique<CodecWriter>(out, std::move(codec), shape);
}

}  // namespace mve
