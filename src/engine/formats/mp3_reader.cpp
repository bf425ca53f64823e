// Decoding an MP3 through libmpg123 over the engine's bytes, with the settings libsndfile
// gives it (no resampling, 32-bit float samples, gapless, one stream only), so that the
// samples are libsndfile's, only not cut off at a guessed length.
#include "engine/formats/mp3_reader.h"

#ifdef MVE_MPG123

#include <mpg123.h>
#include <sys/types.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace mve {

namespace {

std::string system_error(int errnum) { return errnum ? std::strerror(errnum) : "failed"; }

// libmpg123's tables are filled once, before the first handle.
bool mpg123_ready() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = mpg123_init() == MPG123_OK; });
    return ready;
}

// The decoder's callbacks, over the bytes and a record of their failure.
struct Input {
    std::unique_ptr<Mp3Bytes> bytes;
    bool failed = false;
    int errnum = 0;
};

ssize_t input_read(void* handle, void* to, size_t bytes) {
    auto* in = static_cast<Input*>(handle);
    const int64_t n = in->bytes->read(to, static_cast<int64_t>(bytes));
    if (n < 0) {
        in->failed = true;
        in->errnum = in->bytes->errnum();
        return -1;
    }
    return static_cast<ssize_t>(n);
}

off_t input_seek(void* handle, off_t offset, int whence) {
    auto* in = static_cast<Input*>(handle);
    return static_cast<off_t>(in->bytes->seek(static_cast<int64_t>(offset), whence));
}

class Mp3Reader final : public SampleReader {
public:
    Mp3Reader(std::unique_ptr<Input> input, mpg123_handle* mh, int32_t channels, int32_t rate,
              Mp3Known known)
        : input_(std::move(input)),
          mh_(mh),
          channels_(channels),
          rate_(rate),
          known_(std::move(known)) {}
    ~Mp3Reader() override {
        mpg123_close(mh_);
        mpg123_delete(mh_);
    }

    int32_t channels() const override { return channels_; }
    int32_t rate() const override { return rate_; }
    int64_t frames() const override { return known_.frames; }

    int64_t read(double* frames, int64_t count, Status& status) override {
        int64_t total = 0;
        while (total < count) {
            const int64_t n =
                decode(block_, std::min<int64_t>(count - total, BLOCK_FRAMES), status);
            if (n < 0) return -1;
            if (n == 0) break;
            // libsndfile's doubles are its floats as they are (normalised: no scaling).
            const auto values = static_cast<std::size_t>(n * channels_);
            double* to = frames + total * channels_;
            for (std::size_t i = 0; i < values; ++i) to[i] = block_[i];
            total += n;
        }
        return total;
    }

    // The floats as libmpg123 gives them, which is what libsndfile's float reading gives; other
    // types are converted by the caller from the doubles.
    int64_t read_typed(void* frames, int64_t count, int32_t type, Status& status) override {
        if (type != MVE_SAMPLES_FLOAT) return -2;
        return decode(static_cast<float*>(frames), count, status);
    }

    bool seek(int64_t frame, Status&) override {
        const int64_t known = known_.frames;
        return mpg123_seek(mh_, static_cast<off_t>(known >= 0 && frame > known ? known : frame),
                           SEEK_SET) >= 0;
    }

    bool rewind(Status& status) override {
        if (mpg123_seek(mh_, 0, SEEK_SET) != 0)
            return status.fail(MVE_ERR_READ, "cannot go back to the start of the MP3 input");
        return true;
    }

    std::vector<std::pair<std::string, std::string>> tags() const override { return known_.tags; }

private:
    static constexpr int64_t BLOCK_FRAMES = 4096;

    // Up to `count` frames of floats (0 at the end), or -1 with the reason in `status`.
    int64_t decode(float* to, int64_t count, Status& status) {
        const std::size_t frame_bytes = sizeof(float) * static_cast<std::size_t>(channels_);
        std::size_t done = 0;
        const int error =
            mpg123_read(mh_, to, static_cast<std::size_t>(count) * frame_bytes, &done);
        if (input_->failed)
            return status.fail(MVE_ERR_READ, "cannot read: " + system_error(input_->errnum)), -1;
        if (error == MPG123_NEW_FORMAT)
            return status.fail(MVE_ERR_READ,
                               "a damaged MP3 file (its rate or channels change midway)"),
                   -1;
        if (error != MPG123_OK && error != MPG123_DONE)
            return status.fail(MVE_ERR_READ,
                               std::string("a damaged MP3 file (") + mpg123_strerror(mh_) + ")"),
                   -1;
        return static_cast<int64_t>(done / frame_bytes);
    }

    std::unique_ptr<Input> input_;
    mpg123_handle* mh_;
    int32_t channels_, rate_;
    Mp3Known known_;
    float block_[BLOCK_FRAMES * 2];  // at most two channels in an MPEG audio stream
};

}  // namespace

std::unique_ptr<SampleReader> open_mp3_reader(std::unique_ptr<Mp3Bytes> bytes, Mp3Known known,
                                              Status& status) {
    if (!mpg123_ready())
        return status.fail(MVE_ERR_UNSUPPORTED, "the MP3 decoder cannot be started"), nullptr;
    int error = MPG123_OK;
    mpg123_handle* mh = mpg123_new(nullptr, &error);
    if (!mh)
        return status.fail(MVE_ERR_READ, std::string("cannot start the MP3 decoder: ") +
                                             mpg123_plain_strerror(error)),
               nullptr;
    auto input = std::make_unique<Input>();
    input->bytes = std::move(bytes);
    auto fail = [&](const std::string& why) {
        mpg123_delete(mh);
        if (input->failed)
            return status.fail(MVE_ERR_READ, "cannot read: " + system_error(input->errnum)),
                   std::unique_ptr<SampleReader>();
        return status.fail(MVE_ERR_FORMAT, "not a readable MP3 file (" + why + ")"),
               std::unique_ptr<SampleReader>();
    };
    // libsndfile's settings; quiet, since a library prints nothing of its own.
    mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0.0);
    mpg123_param(mh, MPG123_ADD_FLAGS,
                 MPG123_FORCE_FLOAT | MPG123_GAPLESS | MPG123_NO_FRANKENSTEIN | MPG123_QUIET, 0.0);
    // A damaged stretch of any length is passed over to the next frame (libmpg123 gives up
    // after 1 kB by default, and the rest of the recording with it), as the frame count does.
    mpg123_param(mh, MPG123_RESYNC_LIMIT, -1, 0.0);
    if (mpg123_replace_reader_handle(mh, input_read, input_seek, nullptr) != MPG123_OK ||
        mpg123_open_handle(mh, input.get()) != MPG123_OK)
        return fail(mpg123_strerror(mh));
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(mh, &rate, &channels, &encoding) != MPG123_OK) {
        const std::string why = mpg123_strerror(mh);
        mpg123_close(mh);
        return fail(why);
    }
    if (encoding != MPG123_ENC_FLOAT_32 || channels < 1 || channels > 2 || rate < 1) {
        mpg123_close(mh);
        return fail("no 32-bit float decoding of it");
    }
    return std::make_unique<Mp3Reader>(std::move(input), mh, channels, static_cast<int32_t>(rate),
                                       std::move(known));
}

}  // namespace mve

#endif  // MVE_MPG123
