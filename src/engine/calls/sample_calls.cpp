// The sample API: a reader of any readable format, and a writer of any writable one (fitted for
// an RMD output as a conversion fits it, on a thread of its own that pulls what write() gives),
// in doubles or in the other sample types, and a reader's seek.
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

#include "engine/base/audio.h"
#include "engine/calls/sample_types.h"
#include "engine/fitting/fit.h"
#include "engine/formats/library_bridge.h"
#include "engine/formats/row_turns.h"

// Streams frames in and out through C handles that pair a byte source or sink with the decoder or
// encoder working on it. Reads go straight to the decoder or through block buffers that change the
// sample type, and `position` follows them so that a seek knows where it stands. Writes go
// straight to the encoder unless the output's rate or channels differ from the caller's. In that
// case they pass through a bounded queue to a worker thread, and mve_writer_close ends the queue,
// joins the thread and finishes the output.
struct mve_reader {
    std::unique_ptr<mve::ByteSource> source;
    // Opened on `*source`, so it is declared after it: members are destroyed in reverse order, and
    // the reader goes first.
    std::unique_ptr<mve::SampleReader> reader;
    int64_t position = 0;          // the frame the next read gives
    std::vector<int32_t> samples;  // a block on its way to another type
    std::vector<double> values;
};

namespace mve {

namespace {

const FormatRow* input_row(ByteSource& in, const mve_end& end, const Options& o, Status& status) {
    const auto& head = in.head(DETECT_BYTES);
    return input_format(head.data(), head.size(), end_name(end), o.from, status);
}

// Frames handed over from write() calls to the thread that fits and writes them. Bounded:
// write() waits while the thread is behind.
class FrameQueue final : public SampleReader {
public:
    FrameQueue(int32_t rate, int32_t channels) : rate_(rate), channels_(channels) {}
    int32_t channels() const override { return channels_; }
    int32_t rate() const override { return rate_; }
    int64_t frames() const override { return -1; }
    int64_t read(double* frames, int64_t count, Status&) override {
        std::unique_lock<std::mutex> hold(lock_);
        // Sleeps until there are values or close() was called. Values still queued at close() are
        // handed out first, so for a count above 0 a result of 0 means closed and drained.
        changed_.wait(hold, [&] { return !values_.empty() || closed_; });
        const auto want = static_cast<std::size_t>(count * channels_);
        // Takes what is there, cut to whole frames, and does not wait for the full count: with 2
        // channels, 4096 frames wanted and 5000 values held, it gives 2500 frames.
        const std::size_t n = std::min(want, values_.size()) / static_cast<std::size_t>(channels_) *
                              static_cast<std::size_t>(channels_);
        std::copy(values_.begin(), values_.begin() + static_cast<std::ptrdiff_t>(n), frames);
        values_.erase(values_.begin(), values_.begin() + static_cast<std::ptrdiff_t>(n));
        // A push() may be waiting for the room just made.
        changed_.notify_all();
        return static_cast<int64_t>(n) / channels_;
    }
    bool rewind(Status& status) override {
        return status.fail(MVE_ERR_USAGE, "a writer's frames cannot be read twice");
    }
    // False once the consumer has stopped.
    bool push(const double* frames, int64_t count) {
        std::unique_lock<std::mutex> hold(lock_);
        const auto n = static_cast<std::size_t>(count * channels_);
        // The test is on what is already queued, not on what would be after the insert, so one
        // push of any size goes in whole. With 65535 values held, a push of 8192 still enters and
        // leaves 73727.
        changed_.wait(hold, [&] { return values_.size() < LIMIT || stopped_; });
        if (stopped_) return false;
        values_.insert(values_.end(), frames, frames + n);
        changed_.notify_all();
        return true;
    }
    void close() {
        std::lock_guard<std::mutex> hold(lock_);
        closed_ = true;
        changed_.notify_all();
    }
    // Called by the consumer when it gives up. It wakes a push() that waits for room, which would
    // otherwise sleep for good as nobody reads any more.
    void stop() {
        std::lock_guard<std::mutex> hold(lock_);
        stopped_ = true;
        changed_.notify_all();
    }

private:
    // Counted in values, not frames: 65536 values are 32768 stereo frames.
    static constexpr std::size_t LIMIT = 1 << 16;
    int32_t rate_, channels_;
    std::mutex lock_;
    std::condition_variable changed_;
    // Interleaved values, added in whole frames; like both flags, touched only with `lock_` held.
    std::deque<double> values_;
    bool closed_ = false, stopped_ = false;
};

constexpr int64_t TYPED_BLOCK = 8192;  // values converted at a time

// Frames of `type` from `r`: straight where the reader has them so, else converted from its
// PVF samples or its doubles one block at a time.
int64_t read_as(mve_reader& r, void* frames, int64_t count, int32_t type, Status& s) {
    if (type == MVE_SAMPLES_DOUBLE) return r.reader->read(static_cast<double*>(frames), count, s);
    // -2 says the reader has no direct way to this type; any other result, errors included, is
    // final.
    if (const int64_t n = r.reader->read_typed(frames, count, type, s); n != -2) return n;
    const int64_t channels = r.reader->channels();
    // Whole frames per block, at least one: 6 channels give 1365 frames, or 8190 values. The floor
    // of 1 keeps the loop moving when there are more channels than TYPED_BLOCK.
    const int64_t block = std::max<int64_t>(1, TYPED_BLOCK / channels);
    const bool samples = r.reader->gives_samples();
    if (samples)
        r.samples.resize(static_cast<std::size_t>(block * channels));
    else
        r.values.resize(static_cast<std::size_t>(block * channels));
    int64_t done = 0;
    while (done < count) {
        const int64_t want = std::min(block, count - done);
        const int64_t n = samples ? r.reader->read_samples(r.samples.data(), want, s)
                                  : r.reader->read(r.values.data(), want, s);
        if (n < 0) return -1;
        // An offset in values, not bytes, as `frames` has no element type here: after 4096 stereo
        // frames the next block lands at value 8192.
        const auto at = static_cast<std::size_t>(done * channels);
        const auto values = static_cast<std::size_t>(n * channels);
        if (samples)
            convert_samples(r.samples.data(), values, frames, at, type);
        else
            convert_values(r.values.data(), values, frames, at, type);
        done += n;
        // A short block is taken as the end, so the result may be below `count`.
        if (n < want) break;
    }
    return done;
}

// To frame `frame`: straight where the reader can go there, else by decoding (from the start,
// after a rewind, when it lies behind).
bool seek(mve_reader& r, int64_t frame, Status& s) {
    if (r.reader->seek(frame, s)) {
        r.position = frame;
        return true;
    }
    // A false from the reader with a clean status means only that it cannot jump, and decoding
    // takes over. A failed status is a real error and ends the seek.
    if (!s.ok()) return false;
    // Going forward continues from the present frame. From 10000 to 10500 decodes 500 frames; from
    // 10000 back to 9000 rewinds and, in stereo, decodes blocks of 4096, 4096 and 808.
    if (frame < r.position) {
        if (!r.reader->rewind(s)) return false;
        r.position = 0;
    }
    const int64_t channels = r.reader->channels();
    const int64_t block = std::max<int64_t>(1, TYPED_BLOCK / channels);
    r.samples.resize(static_cast<std::size_t>(block * channels));
    while (r.position < frame) {
        const int64_t want = std::min(block, frame - r.position);
        // The decoded frames are thrown away. Without PVF samples, read_as converts by way of
        // `r.values`, so `r.samples` is free to be its target. read_as leaves `position` alone,
        // which is why it is advanced here.
        const int64_t n = r.reader->gives_samples()
                              ? r.reader->read_samples(r.samples.data(), want, s)
                              : read_as(r, r.samples.data(), want, MVE_SAMPLES_INT32, s);
        if (n < 0) return false;
        if (n == 0) return true;  // past the end: nothing more to read
        r.position += n;
    }
    return true;
}

}  // namespace

}  // namespace mve

struct mve_writer {
    std::unique_ptr<mve::ByteSink> sink;
    std::unique_ptr<mve::SampleWriter> writer;
    // Channels of the frames the caller hands in, which may differ from the output's.
    int32_t channels = 1;
    // With fitting: frames go through the queue to a thread.
    mve::FrameQueue* queue = nullptr;  // owned by `fitted`
    std::unique_ptr<mve::SampleReader> fitted;
    std::thread worker;
    // Written by the worker without a lock, so it may be read only after the join.
    mve::Status worker_status;
    // Set by the calls on the handle, not by the worker. Once set, later writes are refused and
    // closing skips the finish steps.
    bool failed = false;
    std::vector<int32_t> samples;  // a block of typed frames on its way
    std::vector<double> values;
};

namespace mve {

namespace {

// Pulls the fitted frames and writes them; its outcome lands in `w->worker_status`.
void run_fitted(mve_writer* w, SampleReader* reader) {
    Status& s = w->worker_status;
    constexpr int64_t BLOCK = 4096;
    std::vector<double> frames;
    const int32_t channels = reader->channels();
    frames.resize(static_cast<std::size_t>(BLOCK * channels));
    for (;;) {
        const int64_t n = reader->read(frames.data(), BLOCK, s);
        if (n < 0 || (n > 0 && !w->writer->write(frames.data(), n, s))) {
            // A failure that gave no reason gets one here, since mve_writer_close tells failure by
            // this status.
            if (s.ok()) s.fail(MVE_ERR_READ, "cannot fit the frames");
            // Makes the caller's next push() return false, and frees one that is waiting now.
            w->queue->stop();
            return;
        }
        // The queue was closed and all of it is written. Finishing the encoder is left to
        // mve_writer_close, after the join.
        if (n == 0) break;
    }
}

}  // namespace

}  // namespace mve

extern "C" {

MVE_API mve_reader* mve_reader_open(mve_end* input, const mve_options* options,
                                    mve_status* status) {
    mve::Status s;
    const mve::Options& o = mve::options_of(options);
    auto* r = new (std::nothrow) mve_reader;
    if (!input || !r) {
        s.fail(input ? MVE_ERR_MEMORY : MVE_ERR_USAGE, input ? "out of memory" : "no input");
    } else if ((r->source = mve::open_source(*input, s))) {
        mve::first_row_that(
            mve::input_row(*r->source, *input, o, s), s,
            [&](const mve::FormatRow& row, mve::Status& tried) {
                if (!row.open_reader)
                    return tried.fail(MVE_ERR_UNSUPPORTED,
                                      "this build does not read " + mve::shown_name(row.info.name));
                // Every row tried must start at the first byte, whatever was read before it.
                r->source->rewind();
                r->reader = row.open_reader(*r->source, o, tried);
                return r->reader != nullptr;
            },
            [&] { return r->source->rewind(); });
    }
    // The one clean-up for all failures above: a handle without a reader is never returned, so the
    // other calls need to test only the handle itself.
    if (r && !r->reader) {
        delete r;
        r = nullptr;
    }
    s.copy_to(status);
    return r;
}

MVE_API int32_t mve_reader_channels(const mve_reader* reader) {
    return reader ? reader->reader->channels() : 0;
}
MVE_API int32_t mve_reader_rate(const mve_reader* reader) {
    return reader ? reader->reader->rate() : 0;
}
MVE_API int64_t mve_reader_frames(const mve_reader* reader) {
    return reader ? reader->reader->frames() : -1;
}

MVE_API int64_t mve_reader_read(mve_reader* reader, double* frames, int64_t count,
                                mve_status* status) {
    mve::Status s;
    int64_t n = -1;
    // A null buffer is accepted with a count of 0, where nothing is stored.
    if (!reader || (!frames && count > 0) || count < 0)
        s.fail(MVE_ERR_USAGE, "a read needs a reader and room for the frames");
    else
        n = reader->reader->read(frames, count, s);
    if (n < 0 && s.ok()) s.fail(MVE_ERR_READ, "cannot read all of it");
    // Errors and empty reads leave the position alone. It must match the decoder, as seek()
    // compares against it to choose between going on and rewinding.
    if (n > 0) reader->position += n;
    s.copy_to(status);
    return n;
}

MVE_API int64_t mve_reader_read_as(mve_reader* reader, void* frames, int64_t count, int32_t type,
                                   mve_status* status) {
    mve::Status s;
    int64_t n = -1;
    if (!reader || (!frames && count > 0) || count < 0)
        s.fail(MVE_ERR_USAGE, "a read needs a reader and room for the frames");
    else if (!mve::sample_type_known(type))
        s.fail(MVE_ERR_USAGE,
               "sample type " + std::to_string(type) + " is not one of MVE_SAMPLES_*");
    else
        n = mve::read_as(*reader, frames, count, type, s);
    if (n < 0 && s.ok()) s.fail(MVE_ERR_READ, "cannot read all of it");
    if (n > 0) reader->position += n;
    s.copy_to(status);
    return n;
}

MVE_API int32_t mve_reader_seek(mve_reader* reader, int64_t frame, mve_status* status) {
    mve::Status s;
    if (!reader || frame < 0)
        s.fail(MVE_ERR_USAGE, "a seek needs a reader and a frame of 0 or more");
    else if (!mve::seek(*reader, frame, s) && s.ok())
        s.fail(MVE_ERR_READ, "cannot go to frame " + std::to_string(frame));
    s.copy_to(status);
    return s.code;
}

MVE_API void mve_reader_close(mve_reader* reader) { delete reader; }

MVE_API mve_writer* mve_writer_open(mve_end* output, int32_t rate, int32_t channels,
                                    const mve_options* options, mve_status* status) {
    mve::Status s;
    const mve::Options& o = mve::options_of(options);
    const mve::FormatRow* row = nullptr;
    auto* w = new (std::nothrow) mve_writer;
    if (!output || !w) {
        s.fail(output ? MVE_ERR_MEMORY : MVE_ERR_USAGE, output ? "out of memory" : "no output");
    } else if (rate < 1 || channels < 1 || channels > 1024) {
        s.fail(MVE_ERR_USAGE, "a writer needs a rate of 1 Hz or more and 1 to 1024 channels");
    } else if (o.normalize) {
        s.fail(MVE_ERR_USAGE, "normalize needs two passes, which a writer cannot make");
    } else {
        // A format named in the options wins over the extension of the output's name.
        row = !o.to.empty() ? mve::format_by_name(o.to)
                            : mve::format_by_extension(mve::end_name(*output));
        if (!row) s.fail(MVE_ERR_FORMAT, "cannot tell the format to write (give --to)");
    }
    mve::AudioShape source, target;
    // `source` is the shape the caller will write and `target` the shape of the output. They start
    // equal, and the options below change only the target.
    source.rate = target.rate = rate;
    source.channels = target.channels = channels;
    // `row` is not null whenever the status is ok, so the status is tested first here and below.
    if (s.ok() && row->check && !row->check(o, s)) row = nullptr;
    if (s.ok()) {
        if (o.mono) target.channels = 1;
        if (o.rate) target.rate = *o.rate;
        // Runs after the options are in the target, so the row judges the shape asked for, and
        // before the sink is opened, so a refusal does not reach the output.
        if (row->fit && o.fit && !row->fit(target, o.rate.has_value(), o, s)) row = nullptr;
    }
    if (s.ok() && (w->sink = mve::open_sink(*output, s))) {
        mve::first_row_that(
            row, s,
            [&](const mve::FormatRow& r, mve::Status& tried) {
                w->writer = r.open_writer(*w->sink, target, o, tried);
                return w->writer != nullptr;
            },
            [] { return true; });
    }
    // Only a change of shape needs the thread: 2 channels written with `mono` set give a target of
    // 1 and go through the queue, while equal shapes are written directly.
    if (w && w->writer && (target.rate != source.rate || target.channels != source.channels)) {
        auto queue = std::make_unique<mve::FrameQueue>(rate, channels);
        // Taken before the move below. The pointer stays good as long as `fitted` lives, as that
        // owns the queue.
        w->queue = queue.get();
        mve::Status fitting;
        auto fitted = mve::fit_reader_for(std::move(queue), target.rate, target.channels, false,
                                          row->fit_for ? row->fit_for(o) : "", fitting);
        if (!fitted) {
            s.fail(fitting.code, fitting.message);
            // Dropping the writer sends this failure through the common clean-up below.
            w->writer.reset();
        } else {
            s.notes += fitting.notes;
            w->fitted = std::move(fitted);
            // Started last, since run_fitted uses `writer`, `queue` and the fitted reader at once.
            // From here on the handle must not be deleted before a join.
            w->worker = std::thread(mve::run_fitted, w, w->fitted.get());
        }
    }
    if (w) w->channels = channels;
    if (w && !w->writer) {
        delete w;
        w = nullptr;
    }
    s.copy_to(status);
    return w;
}

MVE_API int32_t mve_writer_write(mve_writer* writer, const double* frames, int64_t count,
                                 mve_status* status) {
    mve::Status s;
    if (!writer || (!frames && count > 0) || count < 0) {
        s.fail(MVE_ERR_USAGE, "a write needs a writer and its frames");
    } else if (writer->failed) {
        s.fail(MVE_ERR_WRITE, "the writer failed before");
    } else if (writer->queue) {
        // Success means queued, not written. An error in the worker shows up in a later write or
        // at close, and only close gives its own reason.
        if (!writer->queue->push(frames, count)) {
            writer->failed = true;
            s.fail(MVE_ERR_WRITE, "the writer failed before");
        }
    } else if (!writer->writer->write(frames, count, s)) {
        writer->failed = true;
    }
    s.copy_to(status);
    return s.code;
}

MVE_API int32_t mve_writer_write_as(mve_writer* writer, const void* frames, int64_t count,
                                    int32_t type, mve_status* status) {
    // Doubles need no conversion, so the plain call does its own checks and the write.
    if (type == MVE_SAMPLES_DOUBLE)
        return mve_writer_write(writer, static_cast<const double*>(frames), count, status);
    mve::Status s;
    if (!writer || (!frames && count > 0) || count < 0) {
        s.fail(MVE_ERR_USAGE, "a write needs a writer and its frames");
    } else if (!mve::sample_type_known(type)) {
        s.fail(MVE_ERR_USAGE,
               "sample type " + std::to_string(type) + " is not one of MVE_SAMPLES_*");
    } else if (writer->failed) {
        s.fail(MVE_ERR_WRITE, "the writer failed before");
    } else if (!writer->queue && writer->writer->takes_typed(type)) {
        if (!writer->writer->write_typed(frames, count, type, s)) writer->failed = true;
    } else {
        // One block at a time as PVF samples where the writer takes them, else as doubles.
        const int64_t channels = writer->channels;
        const int64_t block = std::max<int64_t>(1, mve::TYPED_BLOCK / channels);
        const bool samples = !writer->queue && writer->writer->takes_samples();
        // Stops at the first failed block; the blocks before it have already been handed on.
        for (int64_t at = 0; at < count && s.ok(); at += block) {
            const int64_t n = std::min(block, count - at);
            const auto first = static_cast<std::size_t>(at * channels);
            const auto values = static_cast<std::size_t>(n * channels);
            if (samples) {
                writer->samples.resize(values);
                mve::samples_from(frames, first, values, type, writer->samples.data());
                if (!writer->writer->write_samples(writer->samples.data(), n, s))
                    writer->failed = true;
            } else {
                writer->values.resize(values);
                mve::values_from(frames, first, values, type, writer->values.data());
                if (writer->queue) {
                    // Each block is a push of its own, so a long write waits for the worker
                    // between blocks instead of queueing everything at once.
                    if (!writer->queue->push(writer->values.data(), n)) {
                        writer->failed = true;
                        s.fail(MVE_ERR_WRITE, "the writer failed before");
                    }
                } else if (!writer->writer->write(writer->values.data(), n, s)) {
                    writer->failed = true;
                }
            }
        }
    }
    s.copy_to(status);
    return s.code;
}

MVE_API int32_t mve_writer_close(mve_writer* writer, mve_status* status) {
    mve::Status s;
    if (!writer) {
        s.fail(MVE_ERR_USAGE, "no writer");
    } else {
        if (writer->queue) {
            // Must come before the join: the worker sleeps in read() until it sees the queue
            // closed. What is still queued gets written first.
            writer->queue->close();
            writer->worker.join();
            if (!writer->worker_status.ok()) {
                // Passes on the worker's own reason, which the write calls could not give.
                s.fail(writer->worker_status.code, writer->worker_status.message);
                writer->failed = true;
            }
        }
        // The order matters: the encoder finishes before the sink under it, and the sink is
        // finished only if the encoder succeeded. After an earlier failure neither is run.
        if (!writer->failed && writer->writer->finish(s) && !writer->sink->finish())
            s.fail(MVE_ERR_WRITE,
                   "cannot write: " + std::string(std::strerror(writer->sink->errnum())));
        // An earlier write reported its error to its own caller, so closing must fail as well and
        // not pass for a complete output.
        if (writer->failed && s.ok()) s.fail(MVE_ERR_WRITE, "the writer failed before");
        // The handle is gone whether or not closing succeeded, so a failed close cannot be tried
        // again.
        delete writer;
    }
    s.copy_to(status);
    return s.code;
}

}  // extern "C"
