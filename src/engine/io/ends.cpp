// The ends of a call (a path, memory, a growing buffer, the caller's I/O) and the byte sources
// and sinks opened on them for one pass each.
#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#define MVE_RESERVES_ROOM 1
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "engine/base/audio.h"
#include "engine/io/path.h"

namespace mve {

// ---- the source's common part: look-ahead bytes and the position --------------------------

const std::vector<unsigned char>& ByteSource::head(std::size_t bytes) {
    if (head_.size() < bytes && raw_position_ == static_cast<int64_t>(head_.size()) &&
        !head_done_) {
        const std::size_t had = head_.size();
        head_.resize(bytes);
        std::size_t got = had;
        while (got < bytes) {
            const int64_t n = raw_read(head_.data() + got, static_cast<int64_t>(bytes - got));
            if (n <= 0) {
                head_done_ = true;
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        head_.resize(got);
        raw_position_ = static_cast<int64_t>(got);
    }
    return head_;
}

int64_t ByteSource::read(void* buffer, int64_t bytes) {
    auto* to = static_cast<unsigned char*>(buffer);
    int64_t done = 0;
    // First from the look-ahead bytes, which are the first bytes of the source.
    const auto held = static_cast<int64_t>(head_.size());
    if (position_ < held && bytes > 0) {
        const int64_t n = std::min(bytes, held - position_);
        std::memcpy(to, head_.data() + position_, static_cast<std::size_t>(n));
        position_ += n;
        done = n;
    }
    if (done == bytes) return done;
    if (raw_position_ != position_) {
        if (raw_seek(position_, 0) < 0) {
            errnum_ = ESPIPE;
            return done ? done : -1;
        }
        raw_position_ = position_;
    }
    const int64_t n = raw_read(to + done, bytes - done);
    if (n < 0) return done ? done : -1;
    position_ += n;
    raw_position_ += n;
    return done + n;
}

int64_t ByteSource::seek(int64_t offset, int whence) {
    int64_t target;
    if (whence == 0) {
        target = offset;
    } else if (whence == 1) {
        target = position_ + offset;
    } else {
        const int64_t total = size();
        if (total < 0) return -1;
        target = total + offset;
    }
    if (target < 0) return -1;
    // Within the look-ahead bytes a source that cannot seek goes back too; beyond them, or
    // ahead of what was read, only a seekable one.
    const bool in_head = target <= static_cast<int64_t>(head_.size()) &&
                         raw_position_ == static_cast<int64_t>(head_.size());
    if (!in_head && !seekable()) {
        if (target == position_) return target;
        return -1;
    }
    position_ = target;
    return target;
}

namespace {

const std::string NO_PATH;

// ---- files ----------------------------------------------------------------------------------

bool is_regular(std::FILE* file, int64_t* size) {
    struct stat st;
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (size) *size = static_cast<int64_t>(st.st_size);
    return true;
}

bool is_directory(std::FILE* file) {
    struct stat st;
    return fstat(fileno(file), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t file_seek(std::FILE* file, int64_t offset, int whence) {
#ifdef _WIN32
    if (_fseeki64(file, offset, whence) != 0) return -1;
    return _ftelli64(file);
#else
    if (fseeko(file, static_cast<off_t>(offset), whence) != 0) return -1;
    return static_cast<int64_t>(ftello(file));
#endif
}

// How many bytes a file source reads at a time: readers ask for a block of frames (8 KiB of
// 16-bit samples), which stdio's own buffer (a page) turned into two system calls each.
constexpr std::size_t SOURCE_BUFFER = 1 << 16;

class FileSource final : public ByteSource {
public:
    FileSource(std::string path, std::FILE* file)
        : ByteSource(path),
          path_(std::move(path)),
          file_(file),
          buffer_(new (std::nothrow) char[SOURCE_BUFFER]) {
        regular_ = is_regular(file_, &size_);
        // Without the memory stdio's own buffer serves.
        if (buffer_) std::setvbuf(file_, buffer_.get(), _IOFBF, SOURCE_BUFFER);
    }
    ~FileSource() override { std::fclose(file_); }
    bool seekable() const override { return regular_; }
    int64_t size() override {
        if (!regular_) return -1;
        is_regular(file_, &size_);
        return size_;
    }
    const std::string& path() const override { return path_; }
    bool modified(int64_t& seconds) const override {
        struct stat st;
        if (!regular_ || fstat(fileno(file_), &st) != 0) return false;
        seconds = static_cast<int64_t>(st.st_mtime);
        return true;
    }

protected:
    int64_t raw_read(void* buffer, int64_t bytes) override {
        const std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(bytes), file_);
        if (got == 0 && std::ferror(file_)) {
            errnum_ = errno ? errno : EIO;
            return -1;
        }
        return static_cast<int64_t>(got);
    }
    int64_t raw_seek(int64_t offset, int whence) override {
        return regular_ ? file_seek(file_, offset, whence) : -1;
    }

private:
    std::string path_;
    std::FILE* file_;
    std::unique_ptr<char[]> buffer_;  // file_'s, which is closed first
    bool regular_ = false;
    int64_t size_ = -1;
};

// How many bytes a file sink gathers before each write: stdio's own buffer (a page or so)
// would turn an hour of audio into tens of thousands of system calls.
constexpr std::size_t SINK_BUFFER = 1 << 20;

// The smallest expected size that a file sink sets aside: for small files the reservation costs
// more than it saves (a batch of 1000 ten-second WAV files took 1.6 times as long with it, an
// hour's file 0.85 times as long).
constexpr int64_t RESERVED_FROM = int64_t{16} << 20;

// The sink writes the file's descriptor itself, from its own buffer, so that every write, seek
// and close is seen to succeed or fail: stdio's buffer would hand a failed write on to a later
// call whose result nobody looks at (a seek before a header is rewritten). The first failure
// sticks: every later call fails, and so does finish(), so that the output is never taken for
// whole.
class FileSink final : public ByteSink {
public:
    FileSink(std::string path, std::FILE* file)
        : ByteSink(std::move(path)),
          file_(file),
          fd_(fileno(file)),
          buffer_(new (std::nothrow) char[SINK_BUFFER]) {
        regular_ = is_regular(file_, nullptr);
    }
    ~FileSink() override {
        if (!file_) return;
        // An output given up on keeps no room beyond what it holds.
        if (reserved_ > end_ && flush()) release_room();
        std::fclose(file_);
    }
    bool write(const void* buffer, int64_t bytes) override {
        if (errnum_ || closed()) return false;
        if (bytes <= 0) return bytes == 0;
        const auto* from = static_cast<const char*>(buffer);
        auto n = static_cast<std::size_t>(bytes);
        if (!buffer_ || n >= SINK_BUFFER) {
            if (!flush() || !write_out(from, n)) return false;
        } else {
            if (held_ + n > SINK_BUFFER && !flush()) return false;
            std::memcpy(buffer_.get() + held_, from, n);
            held_ += n;
        }
        position_ += bytes;
        end_ = std::max(end_, position_);
        return true;
    }
    void expect(int64_t bytes) override {
#ifdef MVE_RESERVES_ROOM
        // Blocks set aside past the end are not part of the file (its size stays what is
        // written); where the file system has no such call, nothing changes.
        if (regular_ && reserved_ == 0 && bytes >= RESERVED_FROM && bytes > end_ &&
            fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) == 0)
            reserved_ = bytes;
#else
        (void)bytes;
#endif
    }
    bool seekable() const override { return regular_; }
    int64_t seek(int64_t offset, int whence) override {
        if (!regular_ || errnum_ || closed() || !flush()) return -1;
        const int64_t at = raw_seek(offset, whence);
        if (at < 0) return fail(errno ? errno : EINVAL), -1;
        position_ = at;
        return at;
    }
    int64_t tell() const override { return position_; }
    int64_t read(void* buffer, int64_t bytes) override {
        if (!regular_ || errnum_ || closed() || !flush()) return -1;
        int64_t done = 0;
        while (done < bytes) {
            const int64_t n = raw_read(static_cast<char*>(buffer) + done, bytes - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail(errno ? errno : EIO), -1;
            if (n == 0) break;
            done += n;
        }
        position_ += done;
        return done;
    }
    int64_t size() override {
        if (!regular_ || errnum_ || closed() || !flush()) return -1;
        int64_t size = -1;
        is_regular(file_, &size);
        return size;
    }
    bool finish() override {
        // Closed once: a second finish gives the first one's result.
        if (!file_) return !errnum_;
        // Room set aside beyond what was written goes back (an output that ended early).
        const bool flushed = flush() && (reserved_ <= end_ || release_room());
        std::FILE* file = file_;
        file_ = nullptr;
        errno = 0;
        if (std::fclose(file) != 0 && !errnum_) fail(errno ? errno : EIO);
        return flushed && !errnum_;
    }

private:
    bool fail(int errnum) {
        if (!errnum_) errnum_ = errnum;
        return false;
    }
    // After finish the descriptor is closed (and its number may be another file's): nothing
    // more goes through it.
    bool closed() { return !file_ && !fail(EBADF); }
    // Cuts the file at its end, which frees the blocks set aside past it.
    bool release_room() {
#ifdef MVE_RESERVES_ROOM
        if (ftruncate(fd_, static_cast<off_t>(end_)) != 0) return fail(errno ? errno : EIO);
#endif
        reserved_ = 0;
        return true;
    }
    bool flush() {
        if (errnum_) return false;
        const std::size_t n = held_;
        held_ = 0;
        return n == 0 || write_out(buffer_.get(), n);
    }
    // Every byte written, or the reason why not (a short write is retried for the rest, so that
    // a full disk says ENOSPC rather than nothing).
    bool write_out(const char* from, std::size_t n) {
        while (n > 0) {
            const int64_t put = raw_write(from, n);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return fail(put < 0 && errno ? errno : ENOSPC);
            from += put;
            n -= static_cast<std::size_t>(put);
        }
        return true;
    }
#ifdef _WIN32
    int64_t raw_write(const char* from, std::size_t n) {
        return _write(fd_, from, static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30)));
    }
    int64_t raw_read(char* to, int64_t n) {
        return _read(fd_, to, static_cast<unsigned>(std::min<int64_t>(n, 1 << 30)));
    }
    int64_t raw_seek(int64_t offset, int whence) { return _lseeki64(fd_, offset, whence); }
#else
    int64_t raw_write(const char* from, std::size_t n) { return ::write(fd_, from, n); }
    int64_t raw_read(char* to, int64_t n) { return ::read(fd_, to, static_cast<std::size_t>(n)); }
    int64_t raw_seek(int64_t offset, int whence) {
        return static_cast<int64_t>(::lseek(fd_, static_cast<off_t>(offset), whence));
    }
#endif

    std::FILE* file_;  // only opened and closed: the descriptor does the I/O, unbuffered
    int fd_;
    std::unique_ptr<char[]> buffer_;  // null when memory ran out: each write goes straight on
    std::size_t held_ = 0;
    bool regular_ = false;
    int64_t position_ = 0;
    int64_t end_ = 0;       // the furthest byte written
    int64_t reserved_ = 0;  // the room set aside by expect(), until released
};

// ---- memory ---------------------------------------------------------------------------------

class MemorySource final : public ByteSource {
public:
    MemorySource(std::string name, const unsigned char* data, std::size_t size)
        : ByteSource(std::move(name)), data_(data), size_(size) {}
    bool seekable() const override { return true; }
    int64_t size() override { return static_cast<int64_t>(size_); }

protected:
    int64_t raw_read(void* buffer, int64_t bytes) override {
        const std::size_t n = std::min(static_cast<std::size_t>(bytes), size_ - at_);
        if (n) std::memcpy(buffer, data_ + at_, n);
        at_ += n;
        return static_cast<int64_t>(n);
    }
    int64_t raw_seek(int64_t offset, int whence) override {
        if (whence != 0 || offset < 0) return -1;
        at_ = std::min(static_cast<std::size_t>(offset), size_);
        return static_cast<int64_t>(at_);
    }

private:
    const unsigned char* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

class BufferSink final : public ByteSink {
public:
    BufferSink(std::string name, std::vector<unsigned char>& bytes)
        : ByteSink(std::move(name)), bytes_(bytes) {
        bytes_.clear();
    }
    bool write(const void* buffer, int64_t bytes) override {
        if (bytes <= 0) return bytes == 0;
        const auto n = static_cast<std::size_t>(bytes);
        try {
            if (at_ + n > bytes_.size()) bytes_.resize(at_ + n);
        } catch (const std::bad_alloc&) {
            errnum_ = ENOMEM;
            return false;
        }
        std::memcpy(bytes_.data() + at_, buffer, n);
        at_ += n;
        return true;
    }
    bool seekable() const override { return true; }
    int64_t seek(int64_t offset, int whence) override {
        const int64_t base = whence == 0   ? 0
                             : whence == 1 ? static_cast<int64_t>(at_)
                                           : static_cast<int64_t>(bytes_.size());
        if (base + offset < 0) return -1;
        at_ = static_cast<std::size_t>(base + offset);
        return static_cast<int64_t>(at_);
    }
    int64_t tell() const override { return static_cast<int64_t>(at_); }
    int64_t read(void* buffer, int64_t bytes) override {
        if (at_ >= bytes_.size()) return 0;
        const std::size_t n = std::min(static_cast<std::size_t>(bytes), bytes_.size() - at_);
        std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
        return static_cast<int64_t>(n);
    }
    int64_t size() override { return static_cast<int64_t>(bytes_.size()); }

private:
    std::vector<unsigned char>& bytes_;
    std::size_t at_ = 0;
};

// ---- the caller's I/O -------------------------------------------------------------------------

class IoSource final : public ByteSource {
public:
    IoSource(std::string name, const mve_io& io) : ByteSource(std::move(name)), io_(io) {}
    bool seekable() const override { return io_.seek != nullptr; }
    int64_t size() override { return io_.size ? io_.size(io_.user) : -1; }

protected:
    int64_t raw_read(void* buffer, int64_t bytes) override {
        if (!io_.read) {
            errnum_ = EBADF;
            return -1;
        }
        const int64_t n = io_.read(io_.user, buffer, bytes);
        if (n < 0 || n > bytes) {
            errnum_ = EIO;
            return -1;
        }
        return n;
    }
    int64_t raw_seek(int64_t offset, int whence) override {
        return io_.seek ? io_.seek(io_.user, offset, whence) : -1;
    }

private:
    mve_io io_;
};

class IoSink final : public ByteSink {
public:
    IoSink(std::string name, const mve_io& io) : ByteSink(std::move(name)), io_(io) {}
    bool write(const void* buffer, int64_t bytes) override {
        if (errnum_) return false;
        const auto* from = static_cast<const unsigned char*>(buffer);
        while (bytes > 0) {
            const int64_t n = io_.write ? io_.write(io_.user, from, bytes) : -1;
            if (n <= 0 || n > bytes) {
                errnum_ = EIO;
                return false;
            }
            from += n;
            bytes -= n;
            position_ += n;
        }
        return true;
    }
    bool seekable() const override { return io_.seek != nullptr; }
    int64_t seek(int64_t offset, int whence) override {
        if (!io_.seek || errnum_) return -1;
        const int64_t at = io_.seek(io_.user, offset, whence);
        // A stream that seeks and then cannot leaves a header unwritten: the output fails.
        if (at < 0) errnum_ = EIO;
        if (at >= 0) position_ = at;
        return at;
    }
    bool finish() override { return errnum_ == 0; }
    int64_t tell() const override { return position_; }
    int64_t read(void* buffer, int64_t bytes) override {
        if (!io_.read) return -1;
        const int64_t n = io_.read(io_.user, buffer, bytes);
        if (n > 0) position_ += n;
        return n;
    }
    int64_t size() override { return io_.size ? io_.size(io_.user) : -1; }

private:
    mve_io io_;
    int64_t position_ = 0;
};

std::string system_text(int errnum) { return std::strerror(errnum); }

}  // namespace

const std::string& ByteSource::path() const { return NO_PATH; }

std::string end_name(const mve_end& end) {
    if (!end.name.empty()) return end.name;
    return end.path;
}

std::string shown_end(const mve_end& end) {
    if (!end.name.empty()) return end.name;
    switch (end.kind) {
        case mve_end::Kind::Path:
            return end.path;
        case mve_end::Kind::Memory:
        case mve_end::Kind::Buffer:
            return "memory";
        case mve_end::Kind::Io:
            break;
    }
    return "the caller's stream";
}

std::unique_ptr<ByteSource> open_source(mve_end& end, Status& status) {
    const std::string name = end_name(end);
    switch (end.kind) {
        case mve_end::Kind::Path: {
            int errnum = 0;
            std::FILE* file = open_path(end.path, PathMode::Read, errnum);
            if (!file && errnum == EISDIR) {
                status.fail(MVE_ERR_READ, "cannot read: it is a directory");
                return nullptr;
            }
            if (!file) {
                status.fail(errnum == ENOMEM ? MVE_ERR_MEMORY : MVE_ERR_READ,
                            "cannot open: " + system_text(errnum));
                return nullptr;
            }
            if (is_directory(file)) {
                std::fclose(file);
                status.fail(MVE_ERR_READ, "cannot read: it is a directory");
                return nullptr;
            }
            return std::make_unique<FileSource>(end.path, file);
        }
        case mve_end::Kind::Memory:
            return std::make_unique<MemorySource>(name, end.data, end.size);
        case mve_end::Kind::Buffer:
            return std::make_unique<MemorySource>(name, end.bytes.data(), end.bytes.size());
        case mve_end::Kind::Io:
            if (!end.io.read) {
                status.fail(MVE_ERR_USAGE, "the caller's stream has no read function");
                return nullptr;
            }
            return std::make_unique<IoSource>(name, end.io);
    }
    return nullptr;
}

std::unique_ptr<ByteSource> spool_source(ByteSource& from, Status& status) {
    std::FILE* file = std::tmpfile();
    if (!file) {
        status.fail(MVE_ERR_READ,
                    "cannot make a temporary copy of the input: " + system_text(errno));
        return nullptr;
    }
    auto copy = std::make_unique<FileSource>(std::string(), file);
    std::vector<unsigned char> block(1 << 16);
    for (;;) {
        const int64_t n = from.read(block.data(), static_cast<int64_t>(block.size()));
        if (n < 0) {
            status.fail(MVE_ERR_READ,
                        "cannot read: " + system_text(from.errnum() ? from.errnum() : EIO));
            return nullptr;
        }
        if (n == 0) break;
        if (std::fwrite(block.data(), 1, static_cast<std::size_t>(n), file) !=
            static_cast<std::size_t>(n)) {
            status.fail(MVE_ERR_READ,
                        "cannot make a temporary copy of the input: " + system_text(errno));
            return nullptr;
        }
    }
    if (std::fflush(file) != 0 || file_seek(file, 0, SEEK_SET) != 0) {
        status.fail(MVE_ERR_READ,
                    "cannot make a temporary copy of the input: " + system_text(errno));
        return nullptr;
    }
    return copy;
}

std::unique_ptr<ByteSink> open_sink(mve_end& end, Status& status) {
    const std::string name = end_name(end);
    switch (end.kind) {
        case mve_end::Kind::Path: {
            int errnum = 0;
            std::FILE* file = open_path(end.path, PathMode::Write, errnum);
            if (!file) {
                status.fail(MVE_ERR_WRITE, "cannot open: " + system_text(errnum));
                return nullptr;
            }
            return std::make_unique<FileSink>(end.path, file);
        }
        case mve_end::Kind::Memory:
            status.fail(MVE_ERR_USAGE, "an input in memory cannot be written to");
            return nullptr;
        case mve_end::Kind::Buffer:
            return std::make_unique<BufferSink>(name, end.bytes);
        case mve_end::Kind::Io:
            if (!end.io.write) {
                status.fail(MVE_ERR_USAGE, "the caller's stream has no write function");
                return nullptr;
            }
            return std::make_unique<IoSink>(name, end.io);
    }
    return nullptr;
}

}  // namespace mve

extern "C" {

MVE_API mve_end* mve_end_path(const char* path) {
    if (!path) return nullptr;
    auto* end = new (std::nothrow) mve_end{mve_end::Kind::Path};
    if (end) end->path = path;
    return end;
}

MVE_API mve_end* mve_end_memory(const void* data, size_t size) {
    if (!data && size) return nullptr;
    auto* end = new (std::nothrow) mve_end{mve_end::Kind::Memory};
    if (end) {
        end->data = static_cast<const unsigned char*>(data);
        end->size = size;
    }
    return end;
}

MVE_API mve_end* mve_end_buffer(void) { return new (std::nothrow) mve_end{mve_end::Kind::Buffer}; }

MVE_API mve_end* mve_end_io(const mve_io* io) {
    if (!io) return nullptr;
    auto* end = new (std::nothrow) mve_end{mve_end::Kind::Io};
    if (end) end->io = *io;
    return end;
}

MVE_API void mve_end_set_name(mve_end* end, const char* name) {
    if (end) end->name = name ? name : "";
}

MVE_API const void* mve_end_data(const mve_end* end, size_t* size) {
    if (!end || end->kind != mve_end::Kind::Buffer) {
        if (size) *size = 0;
        return nullptr;
    }
    if (size) *size = end->bytes.size();
    static const unsigned char none = 0;
    return end->bytes.empty() ? &none : end->bytes.data();
}

MVE_API void mve_end_free(mve_end* end) { delete end; }

}  // extern "C"
