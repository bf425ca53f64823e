// The bounded pipe between a producing and a consuming thread, and the task at its other end.
#include "engine/io/pipe.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace mve {

#if MVE_PIPE_THREADS

// Moves bytes from a PipeSink to a PipeSource through a Pipe, in one of two builds. With threads,
// both ends share a ring of fixed size under `lock_` and sleep on `changed_` until the other end
// moves bytes, closes or stops. Without threads nothing sleeps: put piles the bytes up in
// `pieces_`, and the task's work runs inside the first take that finds the pipe empty and still
// open, or else in PipeTask::join.
bool Pipe::put(const unsigned char* bytes, std::size_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    while (count > 0) {
        changed_.wait(hold, [&] { return used_ < ring_.size() || stopped_; });
        if (stopped_) return false;
        const std::size_t end = (start_ + used_) % ring_.size();
        // One copy stops at the end of the ring. With a ring of 262144 bytes, `start_` 262000 and
        // `used_` 100, a put of 100 bytes copies 44 at offset 262100, then 56 at offset 0.
        const std::size_t n = std::min({count, ring_.size() - used_, ring_.size() - end});
        std::memcpy(ring_.data() + end, bytes, n);
        used_ += n;
        bytes += n;
        count -= n;
        // The reader is woken on each pass, as a put larger than the ring must wait here for a
        // take to make room.
        changed_.notify_all();
    }
    return true;
}

std::size_t Pipe::take(unsigned char* bytes, std::size_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    // Waits for the first bytes only, so a take may return fewer than `count`. Bytes still in the
    // ring when the writing end closes are delivered before any 0.
    changed_.wait(hold, [&] { return used_ > 0 || closed_; });
    std::size_t done = 0;
    while (done < count && used_ > 0) {
        const std::size_t n = std::min({count - done, used_, ring_.size() - start_});
        std::memcpy(bytes + done, ring_.data() + start_, n);
        start_ = (start_ + n) % ring_.size();
        used_ -= n;
        done += n;
    }
    changed_.notify_all();
    return done;
}

void Pipe::close_writing() {
    std::lock_guard<std::mutex> hold(lock_);
    closed_ = true;
    changed_.notify_all();
}

void Pipe::stop_reading() {
    std::lock_guard<std::mutex> hold(lock_);
    stopped_ = true;
    changed_.notify_all();
}

void PipeTask::start(Pipe&, std::function<void()> work) { thread_ = std::thread(std::move(work)); }

bool PipeTask::joinable() const { return thread_.joinable(); }

void PipeTask::join() { thread_.join(); }

#else

bool Pipe::put(const unsigned char* bytes, std::size_t count) {
    if (stopped_) return false;
    constexpr std::size_t PIECE = 1 << 20;
    // A piece is filled no further than its reserved capacity, so appending never moves the bytes
    // it already holds.
    if (pieces_.empty() || pieces_.back().size() + count > pieces_.back().capacity()) {
        pieces_.emplace_back();
        pieces_.back().reserve(std::max(PIECE, count));
    }
    pieces_.back().insert(pieces_.back().end(), bytes, bytes + count);
    used_ += count;
    return true;
}

std::size_t Pipe::take(unsigned char* bytes, std::size_t count) {
    if (used_ == 0 && !closed_) run_pending();
    std::size_t done = 0;
    while (done < count && !pieces_.empty()) {
        const std::vector<unsigned char>& piece = pieces_.front();
        const std::size_t n = std::min(count - done, piece.size() - front_);
        std::memcpy(bytes + done, piece.data() + front_, n);
        done += n;
        front_ += n;
        if (front_ == piece.size()) {
            pieces_.pop_front();
            front_ = 0;
        }
    }
    used_ -= done;
    return done;
}

void Pipe::close_writing() { closed_ = true; }

void Pipe::stop_reading() { stopped_ = true; }

void Pipe::run_pending() {
    // The work leaves `pending_` before it is called, so it runs once, even where it takes from
    // this pipe itself or join follows.
    auto work = std::move(pending_);
    pending_ = nullptr;
    if (work) work();
}

void PipeTask::start(Pipe& pipe, std::function<void()> work) {
    pipe_ = &pipe;
    pipe.pending_ = std::move(work);
}

bool PipeTask::joinable() const { return pipe_ != nullptr; }

void PipeTask::join() {
    if (pipe_) pipe_->run_pending();
    pipe_ = nullptr;
}

#endif

bool PipeSink::write(const void* buffer, int64_t bytes) {
    if (bytes <= 0) return bytes == 0;
    // A put that is stopped halfway may have left some bytes in the ring, but `position_` counts
    // whole writes only.
    if (!pipe_.put(static_cast<const unsigned char*>(buffer), static_cast<std::size_t>(bytes))) {
        errnum_ = EPIPE;
        return false;
    }
    position_ += bytes;
    return true;
}

int64_t PipeSource::raw_read(void* buffer, int64_t bytes) {
    if (bytes <= 0) return 0;
    return static_cast<int64_t>(
        pipe_.take(static_cast<unsigned char*>(buffer), static_cast<std::size_t>(bytes)));
}

}  // namespace mve
