// Temporary files, renames and the interrupt handler.
#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace cli {

namespace {

// ---- what the interrupt handler knows -----------------------------------------------------
// Plain buffers, filled while the signals are blocked, so that the handler reads whole values.

constexpr std::size_t NAME_BYTES = 4096;
// The handler cannot use a std::string, which might be caught in the middle of a change, so the
// name is copied here. It counts only while temp_armed is set; old bytes may stay in the buffer
// afterwards.
char temp_name[NAME_BYTES];
volatile std::sig_atomic_t temp_armed = 0;
char input_name[NAME_BYTES];
char output_name[NAME_BYTES];
volatile std::sig_atomic_t current_set = 0;

constexpr int MAX_WORKERS = 1024;
// The first worker_count slots have been used; a slot holding 0 belongs to a worker already
// removed, and the handler skips it.
volatile long workers[MAX_WORKERS];
volatile std::sig_atomic_t worker_count = 0;
// A worker between two files has nothing to say: its parent's other workers name theirs.
volatile std::sig_atomic_t is_worker = 0;

// Read twice for each file: by plan_output before converting, and by commit, where it forbids the
// rename to replace a file.
bool no_clobber = false;

void copy_name(char* to, const std::string& from) {
    // At most 4095 bytes are copied, so the terminating NUL has room and the handler can scan the
    // buffer without a length.
    const std::size_t n = from.size() < NAME_BYTES - 1 ? from.size() : NAME_BYTES - 1;
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

std::size_t length(const char* text) {
    std::size_t n = 0;
    while (text[n]) ++n;
    return n;
}

// The handler's message, built whole and written in one piece, so that the messages of workers
// interrupted together do not interleave.
char message[3 * NAME_BYTES];
std::size_t message_length = 0;

// Text beyond the buffer is dropped, not written past its end. An interrupt line fits: two names
// of at most 4095 bytes take 8190 of the 12288, leaving 4098 for the fixed words.
void add(const char* text) {
    for (std::size_t n = length(text), i = 0; i < n && message_length < sizeof message; ++i)
        message[message_length++] = text[i];
}

// Uses write and not stdio, whose locks and buffers may be in use by the code that was
// interrupted. A short write goes on from where it stopped and EINTR is retried; on another error
// the rest is dropped, as there is nowhere left to report it.
void say() {
    const int fd = 2;
    const char* text = message;
    std::size_t n = message_length;
    while (n > 0) {
        const auto put = ::write(fd, text, static_cast<unsigned>(n));
        if (put <= 0) {
            if (put < 0 && errno == EINTR) continue;
            break;
        }
        text += put;
        n -= static_cast<std::size_t>(put);
    }
    message_length = 0;
}

// Returns string literals, so nothing is allocated inside the handler.
const char* signal_word(int sig) {
    switch (sig) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
#ifdef SIGHUP
        case SIGHUP:
            return "SIGHUP";
#endif
        default:
            return "a signal";
    }
}

// Async-signal-safe: unlink, write, kill, waitpid, signal, raise.
extern "C" void on_interrupt(int sig) {
    const int saved_errno = errno;
    // The temporary file goes first, before the waiting below, which can last as long as the
    // workers take to end.
    if (temp_armed) {
        remove_file_in_handler(temp_name);
        temp_armed = 0;
    }
#ifndef _WIN32
    // All workers are signalled before the first is waited for, so they wind down side by side.
    // The test for > 0 matters: kill with pid 0 would signal the whole process group.
    for (int i = 0; i < worker_count; ++i)
        if (workers[i] > 0) ::kill(static_cast<pid_t>(workers[i]), sig);
    for (int i = 0; i < worker_count; ++i)
        if (workers[i] > 0)
            while (::waitpid(static_cast<pid_t>(workers[i]), nullptr, 0) < 0 && errno == EINTR) {
            }
#endif
    if (current_set) {
        add("modemvoice: ");
        add(input_name);
        add(": interrupted by ");
        add(signal_word(sig));
        // An empty output name leaves out the "was not written" part, for work that has no output
        // to name.
        if (output_name[0]) {
            add("; ");
            add(output_name);
            add(" was not written");
        }
        add("\n");
        say();
    } else if (worker_count == 0 && !is_worker) {
        // Said only by a process that never had workers and is not one itself. A parent of workers
        // stays silent here, since each busy worker names its own file.
        add("modemvoice: interrupted by ");
        add(signal_word(sig));
        add("\n");
        say();
    }
    errno = saved_errno;
    // With the default action restored, raising the signal again ends the process by that signal,
    // so a shell sees an interrupt and not an ordinary exit. On POSIX the signal is blocked while
    // its handler runs, so it takes effect when the handler returns.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

#ifndef _WIN32
// Blocks the interrupts while the handler's state changes.
class Blocked {
public:
    Blocked() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGHUP);
        // A signal that arrives inside the scope stays pending and is delivered once the
        // destructor restores the mask.
        sigprocmask(SIG_BLOCK, &set, &old_);
    }
    // Puts back the earlier mask and does not simply unblock, so a scope inside another one does
    // not end the outer protection early.
    ~Blocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

private:
    sigset_t old_;
};
#else
struct Blocked {
    Blocked() {}
};
#endif

// The permissions of a new file: what the umask leaves of rw-rw-rw-.
unsigned creation_mode() {
#ifdef _WIN32
    return 0666;
#else
    static const unsigned mode = [] {
        // The umask can be read only by setting it, so it is set to 0 and put straight back. This
        // happens once, on the first call. A umask of 022 gives 0666 & ~022 = 0644.
        const mode_t mask = umask(0);
        umask(mask);
        return 0666 & ~static_cast<unsigned>(mask);
    }();
    return mode;
#endif
}

// Never returns an empty string: "a.wav" gives ".", "/a.wav" gives "/", "out/a.wav" gives "out".
// PendingOutput::open relies on this when it looks at the last character.
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    if (slash == 0) return path.substr(0, 1);
    return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void set_no_clobber(bool keep) { no_clobber = keep; }

std::string path_in_folder(const std::string& folder, const std::string& input,
                           const std::string& extension) {
    std::string base = base_of(input);
    const std::size_t dot = base.find_last_of('.');
    // Only the last extension goes, and a leading dot is not taken for one: "in/a.b.wav" with
    // ".rmd" becomes "a.b.rmd", ".wav" becomes ".wav.rmd". The extension is appended as given, so
    // it must bring its own dot.
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    std::string path = folder;
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    return path + base + extension;
}

bool make_folders(const std::string& folder, Report& report) {
    std::string path = folder;
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    const PathInfo info = look_at(path);
    if (info.exists) {
        if (info.directory) return true;
        report.fail(path, "cannot write into it: it is not a directory");
        return false;
    }
    // A name that is simply missing has to come back with errnum 0, or nothing would ever be
    // created; other reasons end here.
    if (info.errnum) {
        report.fail(path, "cannot write into it: " + error_text(info.errnum));
        return false;
    }
    const std::string parent = folder_of(path);
    // Parents are made first: "out/a/b" asks for "out/a", which asks for "out", which asks for
    // ".". The recursion stops at a folder that exists, or at the root, which is its own parent.
    if (parent != path && !make_folders(parent, report)) return false;
    int errnum = 0;
    const bool made = create_folder(path, errnum);
    // EEXIST means someone else, such as another worker, made the name after the look above. That
    // counts as success, but without a "created" line.
    if (!made && errnum != EEXIST) {
        report.fail(path, "cannot create the folder: " + error_text(errnum));
        return false;
    }
    if (made) report.detail(path, "created the folder");
    return true;
}

void install_signal_handlers() {
#ifdef _WIN32
    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);
#else
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    // Each handler runs with all three signals held back, so a second interrupt cannot enter it
    // and mix up the shared message buffer.
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGHUP);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
    // A write past a file size limit, or into a closed pipe, then fails with its reason.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

// Both names and the flag change under one block, so the handler cannot pair a new input with the
// previous output.
void set_current_file(const std::string& input_shown, const std::string& output_shown) {
    Blocked blocked;
    copy_name(input_name, input_shown);
    copy_name(output_name, output_shown);
    current_set = 1;
}

void clear_current_file() {
    Blocked blocked;
    current_set = 0;
}

void add_worker(long pid) {
    Blocked blocked;
    if (worker_count < MAX_WORKERS) {
        workers[worker_count] = pid;
        worker_count = worker_count + 1;
    }
}

void remove_worker(long pid) {
    Blocked blocked;
    for (int i = 0; i < worker_count; ++i)
        if (workers[i] == pid) workers[i] = 0;
}

void forget_workers() {
    Blocked blocked;
    // A forked worker starts with a copy of its parent's table; without this, an interrupt would
    // make it signal its siblings.
    worker_count = 0;
    is_worker = 1;
}

bool plan_output(const std::string& path, const FileId& input, OutputTarget& target,
                 Report& report) {
    // Clears what an earlier plan may have left in the same object.
    target = OutputTarget{};
    target.path = path;
    target.shown = shown_output(path);
    if (path == "-") {
        target.kind = OutputKind::Stream;
        return true;
    }
    if (path.empty()) {
        report.fail("(empty name)", "cannot write an output without a name");
        return false;
    }
    const PathInfo info = look_at(path);
    if (info.errnum) {
        report.fail(target.shown, "cannot write: " + error_text(info.errnum));
        return false;
    }
    if (info.directory) {
        report.fail(target.shown, "cannot write: it is a directory");
        return false;
    }
    // This comes before the device and -n tests, so naming the input as the output is a failure
    // even with -n, not a "kept" line.
    if (info.exists && file_id(path) == input) {
        report.fail(target.shown, "is the input itself; refusing to write over it");
        return false;
    }
    // Renaming over a device or pipe would replace it with a regular file, so these are written
    // through directly. final_path stays empty for them.
    if (info.exists && !info.regular) {
        target.kind = OutputKind::Device;
        return true;
    }
    if (info.exists && no_clobber) {
        report.keep(target.shown);
        return false;
    }
    target.kind = OutputKind::File;
    target.final_path = path;
    target.exists = info.exists;
    target.mode = creation_mode();
#ifndef _WIN32
    struct stat link;
    if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        // Replace the file the link points to, not the link.
        if (char* resolved = realpath(path.c_str(), nullptr)) {
            target.final_path = resolved;
            std::free(resolved);
        }
    }
    struct stat st;
    // The rename puts a new file in the old one's place, so the old permission bits are copied to
    // keep them from changing; a new file keeps the mode left by the umask.
    if (info.exists && ::stat(target.final_path.c_str(), &st) == 0)
        target.mode = st.st_mode & 07777;
#endif
    // Checked on the resolved path, because the temporary file is created in the folder where the
    // link leads. A missing folder is thus reported before any conversion.
    const std::string folder = folder_of(target.final_path);
    const PathInfo where = look_at(folder);
    if (!where.exists || !where.directory) {
        report.fail(target.shown, "cannot write: the folder " + folder +
                                      (where.exists ? " is not a directory" : " does not exist"));
        return false;
    }
    return true;
}

PendingOutput::~PendingOutput() { discard(); }

bool PendingOutput::open(const OutputTarget& target, Report& report) {
    // Only the address is kept, so the target must outlive this object's use up to commit.
    target_ = &target;
    const std::string folder = folder_of(target.final_path);
    std::string base = base_of(target.final_path);
    // Leaves room in the usual limit of 255 bytes for a name: two dots and six random characters
    // make at most 208.
    if (base.size() > 200) base.resize(200);
    // Beside the output; a folder that ends in a separator (the root) takes no second one,
    // which Windows would read as the start of a network path.
    std::string prefix = folder;
    if (prefix.back() != '/' && prefix.back() != '\\') prefix += '/';
    prefix += "." + base + ".";
    int failure = 0;
#ifdef _WIN32
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_ = prefix + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter) +
                ".tmp";
        fd_ = open_file(temp_, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, 0666);
        failure = errno;
        // Only a name already taken is worth another try; another error would come back each time.
        // The process id keeps apart commands that run together.
        if (fd_ >= 0 || failure != EEXIST) break;
    }
    if (fd_ >= 0) {
        copy_name(temp_name, temp_);
        temp_armed = 1;
    }
#else
    std::string pattern = prefix + "XXXXXX";
    {
        // Creating the file and arming the handler are one step to a signal; an interrupt in
        // between would leave a file that nobody removes.
        Blocked blocked;
        fd_ = mkstemp(pattern.data());
        failure = errno;
        if (fd_ >= 0) {
            copy_name(temp_name, pattern);
            temp_armed = 1;
        }
    }
    temp_ = pattern;
    // mkstemp creates the file with mode 0600, which the rename would carry over to the output.
    if (fd_ >= 0) fchmod(fd_, static_cast<mode_t>(target.mode));
#endif
    if (fd_ < 0) {
        report.fail(target.shown, "cannot create a file in " + folder + ": " + error_text(failure));
        // An empty temp_ means there is no file to remove, so the discard in the destructor does
        // nothing more than check the descriptor.
        temp_.clear();
        return false;
    }
    return true;
}

void PendingOutput::close_fd() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool PendingOutput::commit(Report& report, const FileTimes* times) {
    int failure = 0;
    // No flush to disk before the rename: the temporary file and the rename keep a failed or
    // interrupted conversion from touching an existing file; surviving a power cut in between is
    // the file system's part, as for other audio tools (a flush costs about a millisecond a file).
    if (fd_ >= 0 && ::close(fd_) != 0) failure = errno;
    fd_ = -1;
    if (failure) {
        report.fail(target_->shown, "cannot write: " + error_text(failure));
        discard();
        return false;
    }
    // Follows the close, since later writes would change the times again. Failing to set them is
    // only a note, and failure is reset so that the tests after the rename do not take it for
    // theirs.
    if (times && times->valid && !set_file_times(temp_, *times, failure)) {
        report.note(target_->shown, "cannot give it the input's times: " + error_text(failure));
        failure = 0;
    }
    {
        // The handler sees either a temporary file to remove or none at all. Emptying temp_ also
        // keeps the destructor from touching a file already moved.
        Blocked blocked;
        const bool moved = rename_file(temp_, target_->final_path, !no_clobber, failure);
        if (moved) {
            temp_armed = 0;
            temp_.clear();
        }
    }
    if (failure == EEXIST && no_clobber) {
        // Made by someone else while converting: theirs stays.
        report.keep(target_->shown);
        discard();
        return false;
    }
    if (failure) {
        report.fail(target_->shown, "cannot put the output in place: " + error_text(failure));
        discard();
        return false;
    }
    report.detail(target_->shown, "written");
    return true;
}

void PendingOutput::discard() {
    // Closed before removal, as Windows normally refuses to delete an open file. A second call, or
    // one after a successful commit, finds temp_ empty and returns.
    close_fd();
    if (temp_.empty()) return;
    {
        Blocked blocked;
        remove_file(temp_);
        temp_armed = 0;
    }
    temp_.clear();
}

bool write_direct(const OutputTarget& target, const unsigned char* data, std::size_t size,
                  Report& report) {
    int errnum = 0;
    if (target.kind == OutputKind::Stream) {
        use_as_bytes(1);
        if (!write_all(1, data, size, errnum)) {
            // EPIPE comes back as an error only because install_signal_handlers ignores SIGPIPE.
            // This returns false without a failure line, so callers need closed_pipe to tell the
            // two apart.
            if (errnum == EPIPE) {
                // The reader has what it wanted (`| head`): an end, as for other audio tools.
                report.closed_pipe = true;
                return false;
            }
            report.fail(target.shown, "cannot write: " + error_text(errnum));
            return false;
        }
        return true;
    }
#ifdef _WIN32
    const int fd = open_file(target.path, _O_WRONLY | _O_BINARY);
#else
    // Opened without O_CREAT: if the device has vanished since plan_output, this fails and no
    // regular file appears under its name.
    const int fd = open_file(target.path, O_WRONLY);
#endif
    if (fd < 0) {
        report.fail(target.shown, "cannot open: " + error_text(errno));
        return false;
    }
    bool ok = write_all(fd, data, size, errnum);
    // A close error counts only when the writes succeeded; otherwise the earlier and more telling
    // reason is kept.
    if (::close(fd) != 0 && ok) {
        ok = false;
        errnum = errno;
    }
    if (!ok) report.fail(target.shown, "cannot write: " + error_text(errnum));
    return ok;
}

}  // namespace cli
