// A bounded byte pipe between two threads: one end a ByteSink that waits while the pipe is
// full, the other a ByteSource that waits while it is empty. Either end may stop early; the
// other then sees a failed write or the end of the bytes. PipeTask runs the other end's work.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// WebAssembly in a page has no threads: there a pipe's other end runs whole when this end first
// waits for it, and the pipe holds whatever is put in. (The fuzz build asks for that form too:
// its runs must not depend on how the scheduler interleaves two threads.)
#ifndef MVE_PIPE_THREADS
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
#define MVE_PIPE_THREADS 0
#else
#define MVE_PIPE_THREADS 1
#endif
#endif

#include "engine/base/audio.h"

namespace mve {

class Pipe {
public:
#if MVE_PIPE_THREADS
    explicit Pipe(std::size_t capacity = 256 * 1024) : ring_(capacity) {}
#endif
    // Blocks until all bytes are in; false once the reading end has stopped.
    bool put(const unsigned char* bytes, std::size_t count);
    // Blocks until at least one byte is there or the writing end has closed; 0 then.
    std::size_t take(unsigned char* bytes, std::size_t count);
    void close_writing();  // no more bytes will come
    void stop_reading();   // no more bytes are wanted

private:
    friend class PipeTask;
#if MVE_PIPE_THREADS
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<unsigned char> ring_;
    std::size_t start_ = 0;
#else
    void run_pending();
    std::function<void()> pending_;
    // What was put and not yet taken, in pieces of at least 1 MiB; the first from `front_` on.
    std::deque<std::vector<unsigned char> > pieces_;
    std::size_t front_ = 0;
#endif
    std::size_t used_ = 0;
    bool closed_ = false, stopped_ = false;
};

// The work at a pipe's other end, on a thread of its own (without threads: run whole when the
// pipe is first waited for, or at join).
class PipeTask {
public:
    PipeTask() = default;
    PipeTask(const PipeTask&) = delete;
    PipeTask& operator=(const PipeTask&) = delete;
    void start(Pipe& pipe, std::function<void()> work);
    bool joinable() const;
    void join();

private:
#if MVE_PIPE_THREADS
    std::thread thread_;
#else
    Pipe* pipe_ = nullptr;
#endif
};

// The ends of a pipe as a sink and a source.
class PipeSink final : public ByteSink {
public:
    explicit PipeSink(Pipe& pipe) : ByteSink(""), pipe_(pipe) {}
    bool write(const void* buffer, int64_t bytes) override;
    int64_t tell() const override { return position_; }

private:
    Pipe& pipe_;
    int64_t position_ = 0;
};

class PipeSource final : public ByteSource {
public:
    explicit PipeSource(Pipe& pipe) : ByteSource(""), pipe_(pipe) {}

protected:
    int64_t raw_read(void* buffer, int64_t bytes) override;

private:
    Pipe& pipe_;
};

}  // namespace mve
