// The conversion of one file: the output planned (never the input itself, never half a file),
// then one engine call from the input's end to the output's, and its status as report lines.
#include "convert.h"

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>

#include "modemvoice_engine.h"
#include "output.h"
#include "platform.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace cli {

namespace {

// The engine's options for the command's.
struct EngineOptions {
    // Null when memory ran out; check_conversion() tests for that before it calls fill().
    mve_options* o = mve_options_new();
    ~EngineOptions() { mve_options_free(o); }
    void set(const char* key, const std::string& value) {
        mve_options_set(o, key, value.c_str(), nullptr);
    }
};

// An optional without a value is not sent at all, while pvf-text, fit, mono and normalize are sent
// every time as 1 or 0. The free pairs in options.engine go between the two groups of named ones,
// so that is the order in which the engine sees a key given twice.
void fill(EngineOptions& e, const ConvertOptions& options) {
    if (options.from) e.set("from", *options.from);
    if (options.to) e.set("to", *options.to);
    if (options.modem) e.set("modem", *options.modem);
    if (options.compression) e.set("compression", std::to_string(*options.compression));
    if (options.pvf_bits) e.set("pvf-bits", std::to_string(*options.pvf_bits));
    e.set("pvf-text", options.pvf_text ? "1" : "0");
    if (options.bits) e.set("bits", std::to_string(*options.bits));
    for (const auto& [key, value] : options.engine) e.set(key.c_str(), value);
    if (options.lin_16bit) e.set("lin-16bit", "1");
    if (options.lin_signed) e.set("lin-signed", "1");
    if (options.rate) e.set("rate", std::to_string(*options.rate));
    e.set("fit", options.fit ? "1" : "0");
    e.set("mono", options.mono ? "1" : "0");
    e.set("normalize", options.normalize ? "1" : "0");
}

// A file descriptor as the engine's I/O: standard input or output, a device or a pipe.
struct Descriptor {
    int fd;
    int errnum = 0;
    static int64_t read(void* user, void* buffer, int64_t bytes) {
        auto* d = static_cast<Descriptor*>(user);
        for (;;) {
            // One call asks for at most 1 MiB, which keeps the count within an unsigned: a request
            // for 3000000 bytes gets 1048576 or fewer. A short read is passed on as it is, and so
            // is the 0 at the end of the input.
            const auto n =
                ::read(d->fd, buffer, static_cast<unsigned>(bytes > (1 << 20) ? (1 << 20) : bytes));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) d->errnum = errno;
            return n;
        }
    }
    static int64_t write(void* user, const void* buffer, int64_t bytes) {
        auto* d = static_cast<Descriptor*>(user);
        int errnum = 0;
        if (!write_all(d->fd, static_cast<const unsigned char*>(buffer),
                       static_cast<std::size_t>(bytes), errnum)) {
            // The return value only says that the write failed. The reason stays here, where
            // convert() looks for it once the engine has given up.
            d->errnum = errnum;
            return -1;
        }
        return bytes;
    }
    // The result points back at this Descriptor, which must therefore stay in place as long as the
    // engine may call it. The fd is looked up at each call, so convert() can take the io first and
    // fill in the fd later.
    mve_io io() { return mve_io{read, write, nullptr, nullptr, this}; }
};

// The engine's progress callback: tells the command's hook, never cancels (interrupts do).
int tell_progress(void* user, int64_t done, int64_t total) {
    (*static_cast<const ProgressHook*>(user))(done, total);
    return 0;
}

struct End {
    mve_end* end = nullptr;
    ~End() { mve_end_free(end); }
};

class Conversion {
public:
    Conversion(const std::string& input, const std::string& output, const ConvertOptions& options,
               const ProgressHook& progress, Report& report)
        : input_(input),
          output_(output),
          options_(options),
          progress_(progress),
          report_(report),
          input_shown_(shown_input(input)) {}

    // The order matters: open_input() sets the input_id_ that plan_output() is given, and
    // plan_output() fills the target_ that the later steps use. convert() has many early returns,
    // so the current file is cleared out here, after whichever one was taken.
    void run() {
        if (!open_input()) return;
        if (!plan_output(output_, input_id_, target_, report_)) return;
        set_current_file(input_shown_, target_.shown);
        convert();
        clear_current_file();
    }

private:
    bool open_input() {
        if (input_ == "-") {
            use_as_bytes(0);
            const mve_io io = stdin_.io();
            in_.end = mve_end_io(&io);
            return true;
        }
        const PathInfo info = look_at(input_);
        if (info.directory)
            return fail_input("cannot read: it is a directory (with -r its files are converted)");
        // A file that cannot be opened is said so before the output is looked at; a pipe or a
        // device is left unread until the conversion reads it.
        if (!info.exists || info.regular) {
            // One byte is asked for, just to have a real open and its error. A path that does not
            // exist comes this way too, so its message carries the system's own reason.
            int errnum = 0;
            std::vector<unsigned char> head;
            if (!read_file_prefix(input_, 1, head, errnum))
                return fail_input("cannot open: " + error_text(errnum));
        }
        input_id_ = file_id(input_);
        in_.end = mve_end_path(input_.c_str());
        return true;
    }

    void convert() {
        EngineOptions options;
        fill(options, options_);
        // Stays at -1 with errnum 0 when the target is a file, since the engine then writes by
        // path; a failure there is told from the status below.
        Descriptor out_fd{-1};
        mve_io out_io = out_fd.io();
        End out;
        PendingOutput pending;
        if (target_.kind == OutputKind::File) {
            // The engine opens the temporary file itself by its path, so the descriptor is closed
            // first. Only the commit at the end of this function completes the output; every
            // return before it leaves that undone.
            if (!pending.open(target_, report_)) return;
            pending.close_fd();
            out.end = mve_end_path(pending.temp_path());
        } else {
            if (target_.kind == OutputKind::Stream) {
                use_as_bytes(1);
                out_fd.fd = 1;
            } else {
#ifdef _WIN32
                out_fd.fd = open_file(target_.path, _O_WRONLY | _O_BINARY);
#else
                out_fd.fd = open_file(target_.path, O_WRONLY);
#endif
                if (out_fd.fd < 0) {
                    report_.fail(target_.shown, "cannot open: " + error_text(errno));
                    return;
                }
            }
            out.end = mve_end_io(&out_io);
        }
        // Formats are told from the names as given.
        mve_end_set_name(out.end, output_ == "-" ? "" : output_.c_str());
        if (input_ == "-") mve_end_set_name(in_.end, "");
        mve_status status{};
        // An empty hook becomes two nulls, so tell_progress() never calls an empty one. The
        // const_cast only fits the void pointer; the hook is cast back to const there.
        const int32_t code =
            mve_convert(in_.end, out.end, options.o, progress_ ? tell_progress : nullptr,
                        progress_ ? const_cast<ProgressHook*>(&progress_) : nullptr, &status);
        // A device may report a failed write only at its close. The close comes before the test of
        // code so that it happens after a failed conversion too, whose own error is then the one
        // reported.
        if (target_.kind == OutputKind::Device && ::close(out_fd.fd) != 0 && code == MVE_OK) {
            report_.fail(target_.shown, "cannot write: " + error_text(errno));
            return;
        }
        if (code != MVE_OK) {
            if (target_.kind == OutputKind::Stream && out_fd.errnum == EPIPE) {
                // The reader has what it wanted (`| head`): an end, as for other audio tools.
                report_.closed_pipe = true;
                return;
            }
            // A write error of the descriptor goes before the engine's message, as it holds the
            // system's reason.
            if (out_fd.errnum) {
                report_.fail(target_.shown, "cannot write: " + error_text(out_fd.errnum));
                return;
            }
            report_.fail(status.about_output ? target_.shown : input_shown_, status.message);
            // This is what becomes exit status 2 in run_batch(), where other failures give 1.
            report_.usage = code == MVE_ERR_USAGE;
            return;
        }
        // What was done is said of a conversion that succeeded.
        for (const std::string& line : lines(status.notes)) report_.note(input_shown_, line);
        if (target_.kind == OutputKind::File) {
            // Filled only on request and from a regular file; otherwise commit() gets the times as
            // default-constructed.
            FileTimes times;
            if (options_.preserve_time && input_ != "-" && look_at(input_).regular)
                times = file_times(input_);
            pending.commit(report_, &times);
        }
    }

    // Each line has to end in a newline to be returned: "a\nb\n" gives two lines, "a\nb" only the
    // first, and an empty text none.
    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> out;
        std::size_t at = 0;
        for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            out.push_back(text.substr(at, end - at));
        return out;
    }

    bool fail_input(const std::string& text) {
        report_.fail(input_shown_, text);
        return false;
    }

    const std::string& input_;
    const std::string& output_;
    const ConvertOptions& options_;
    const ProgressHook& progress_;
    Report& report_;
    std::string input_shown_;
    FileId input_id_;
    OutputTarget target_;
    // A member, not a local of open_input(), because the engine reads through it later, in
    // convert(). It is declared before in_, so the end is freed first.
    Descriptor stdin_{0};
    End in_;
};

}  // namespace

// Tries the pair on an options object of its own, which is freed again; `why` is written only on a
// refusal.
bool takes_option(const std::string& key, const std::string& value, std::string& why) {
    mve_options* o = mve_options_new();
    mve_status status{};
    const bool ok = o && mve_options_set(o, key.c_str(), value.c_str(), &status) == MVE_OK;
    mve_options_free(o);
    if (!ok) why = o ? status.message : "memory ran out";
    return ok;
}

// Asks the engine once for each different source format and stops at the first refusal. With
// options.from set, all inputs share one word and one check does; without it, ten names that give
// the same word also cost one. No inputs means no check, and true.
bool check_conversion(const ConvertOptions& options, const std::vector<std::string>& inputs,
                      const std::string& to, std::string& why) {
    EngineOptions e;
    if (!e.o) {
        why = "memory ran out";
        return false;
    }
    fill(e, options);
    std::vector<std::string> checked;
    for (const std::string& input : inputs) {
        std::string from;
        if (options.from)
            from = *options.from;
        else if (input != "-")
            from = format_word_of_name(input).value_or("");
        if (std::find(checked.begin(), checked.end(), from) != checked.end()) continue;
        checked.push_back(from);
        mve_status status{};
        if (mve_options_check(e.o, from.c_str(), to.c_str(), &status) != MVE_OK) {
            why = status.message;
            return false;
        }
    }
    return true;
}

// Nothing is printed here: messages and outcome gather in the report. The Conversion is a
// temporary that holds references to these arguments, and it is gone, its engine ends freed,
// before the report is returned.
Report convert_file(const std::string& input, const std::string& output,
                    const ConvertOptions& options, const ProgressHook& progress) {
    Report report;
    Conversion(input, output, options, progress, report).run();
    return report;
}

}  // namespace cli
