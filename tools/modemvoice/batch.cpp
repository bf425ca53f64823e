// Batch conversion, in this process or in worker processes. The parent takes the inputs one at
// a time, decides what needs no conversion (up to date, a clash of outputs, a file passed
// over), makes the output folders and hands each conversion to an idle worker over that
// worker's own pipe; results come back on another pipe per worker and are printed in input
// order. At most WINDOW results wait for an earlier one, so memory stays bounded.
#include "batch.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <unordered_map>

#include "output.h"
#include "platform.h"
#include "progress.h"

#ifndef _WIN32
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

namespace cli {

namespace {

// How many inputs may be taken ahead of the first one still being converted.
constexpr std::size_t WINDOW = 4096;

uint64_t name_hash(const std::string& name) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
    return h ? h : 1;  // 0 marks a free slot
}

// The outputs taken so far, as hashes of their names in an open-addressed table: 8 to 16 bytes
// a file, up to a million files (16 MiB); past that no further name is kept, and a clash with
// one of them is no longer seen.
class TakenNames {
public:
    // False when the name of `hash` was taken before.
    bool take(uint64_t hash) {
        if (slots_.empty()) slots_.assign(1024, 0);
        std::size_t at = static_cast<std::size_t>(hash) & (slots_.size() - 1);
        for (; slots_[at]; at = (at + 1) & (slots_.size() - 1))
            if (slots_[at] == hash) return false;
        if ((used_ + 1) * 2 > slots_.size()) {
            if (slots_.size() >= SLOTS_MAX) return true;
            grow();
            return take(hash);
        }
        slots_[at] = hash;
        ++used_;
        return true;
    }

private:
    static constexpr std::size_t SLOTS_MAX = std::size_t{1} << 21;
    void grow() {
        std::vector<uint64_t> old(slots_.size() * 2, 0);
        old.swap(slots_);
        used_ = 0;
        for (uint64_t h : old)
            if (h) take(h);
    }
    std::vector<uint64_t> slots_;
    std::size_t used_ = 0;
};

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    if (slash == 0) return path.substr(0, 1);
    return path.substr(0, slash);
}

struct Slot {
    std::string shown;  // the input, as messages name it
    Report before;      // what the parent said first (folders made)
    std::optional<Report> result;
};

class Batch {
public:
    explicit Batch(const BatchOptions& options)
        : options_(options), source_(options.inputs), line_(!options.quiet && is_terminal(2)) {}

    int run() {
        unsigned jobs = options_.jobs;
        const std::size_t total = source_.known_total();
        if (total && jobs > total) jobs = static_cast<unsigned>(total);
#ifndef _WIN32
        if (jobs > 1 && run_workers(jobs)) {
        } else
#endif
        {
            Input input;
            while (source_.next(input)) {
                Slot& slot = push(input);
                if (prepare(input, slot)) {
                    // Here every earlier input is printed: this one is the file in hand.
                    in_hand(printed_ + window_.size() - 1, std::chrono::steady_clock::now());
                    finish(slot, convert_file(input.path, input.output, options_.convert,
                                              [this](int64_t done, int64_t total) {
                                                  done_ = done;
                                                  total_ = total;
                                                  show_progress();
                                              }));
                }
                print_ready();
            }
        }
        print_ready();
        line_.clear();
        if (!options_.quiet || failed_) {
            std::string counts = std::to_string(converted_) + " converted, ";
            if (options_.update) counts += std::to_string(up_to_date_) + " up to date, ";
            if (kept_) counts += std::to_string(kept_) + " kept, ";
            counts += std::to_string(failed_) + " failed";
            if (passed_over_)
                counts += "; " + std::to_string(passed_over_) +
                          (passed_over_ == 1 ? " file" : " files") +
                          " passed over (not audio; -v names them)";
            std::fprintf(stderr, "modemvoice: %s\n", counts.c_str());
        }
        return usage_ ? 2 : failed_ ? 1 : 0;
    }

private:
    Slot& push(const Input& input) {
        window_.emplace_back();
        window_.back().shown = shown_input(input.path);
        return window_.back();
    }

    void finish(Slot& slot, const Report& report) {
        Report whole = slot.before;
        whole.append(report);
        whole.up_to_date = report.up_to_date;
        whole.passed_over = report.passed_over;
        slot.result = whole;
    }

    // What the parent decides of an input before it is converted; false when that is all.
    bool prepare(const Input& input, Slot& slot) {
        if (input.decided) {
            finish(slot, input.report);
            return false;
        }
        Report report;
        // Two inputs that would write one output: the first one's stays.
        const uint64_t hash = name_hash(input.output);
        if (!taken_.take(hash)) {
            const auto by_operand = operands_.find(hash);
            const std::string earlier = by_operand != operands_.end()
                                            ? options_.inputs.operands[by_operand->second - 1]
                                            : std::string("an earlier input");
            report.fail(slot.shown, "its output " + input.output + " is also the output of " +
                                        earlier + "; not converted");
            finish(slot, report);
            return false;
        }
        if (input.operand) operands_.emplace(hash, input.operand);
        if (options_.update) {
            const FileTimes out = file_times(input.output);
            const FileTimes in = file_times(input.path);
            if (out.valid && in.valid && !out.modified_before(in) &&
                look_at(input.output).regular) {
                report.up_to_date = true;
                report.detail(shown_output(input.output), "up to date");
                finish(slot, report);
                return false;
            }
        }
        const std::string folder = folder_of(input.output);
        if (folder != made_folder_) {
            if (!make_folders(folder, slot.before)) {
                finish(slot, Report{});
                return false;
            }
            made_folder_ = folder;
        }
        return true;
    }

    // Prints every result that is due, in input order.
    void print_ready() {
        while (!window_.empty() && window_.front().result) {
            const Report& r = *window_.front().result;
            if (!r.lines.empty()) {
                line_.clear();
                std::fputs(r.lines.c_str(), stderr);
            }
            usage_ = usage_ || r.usage;
            if (r.failed)
                ++failed_;
            else if (r.kept)
                ++kept_;
            else if (r.up_to_date)
                ++up_to_date_;
            else if (r.passed_over)
                ++passed_over_;
            else
                ++converted_;
            ++printed_;
            window_.pop_front();
        }
        show_progress();
    }

    // The conversion of input `seq` (in this process) started at `started`.
    void in_hand(uint64_t seq, std::chrono::steady_clock::time_point started) {
        hand_seq_ = seq;
        hand_started_ = started;
        done_ = 0;
        total_ = -1;
    }

    // How far the conversion of the first input not yet printed is, where one is known.
    bool front_progress(std::chrono::steady_clock::time_point& started, int64_t& done,
                        int64_t& total) const {
        if (hand_seq_ == printed_) {
            started = hand_started_;
            done = done_;
            total = total_;
            return true;
        }
#ifndef _WIN32
        for (const Worker& w : workers_)
            if (w.busy && w.seq == printed_) {
                started = w.started;
                done = w.done;
                total = w.total;
                return true;
            }
#endif
        return false;
    }

    // The first input not yet printed, how far its conversion is, and how many there are:
    // "[3/10] name  42%  0:09 elapsed, 0:12 left".
    void show_progress() {
        if (window_.empty() || !line_.shown()) return;
        const std::size_t total = source_.known_total();
        const std::string count = total ? std::to_string(printed_ + 1) + "/" + std::to_string(total)
                                        : std::to_string(printed_ + 1);
        auto started = std::chrono::steady_clock::now();
        int64_t done = 0, all = -1;
        const bool known = front_progress(started, done, all);
        const std::string label = "[" + count + "] " + window_.front().shown;
        if (label != label_ || (known && started != line_started_)) {
            label_ = label;
            line_started_ = started;
            line_.start(label, started);
        }
        line_.update(done, all);
    }

#ifndef _WIN32
    struct JobHead {
        uint64_t seq;
        uint32_t input_length;
        uint32_t output_length;
    };
    struct ResultHead {
        uint64_t seq;
        uint32_t failed;
        uint32_t kept;
        uint32_t length;  // of the lines that follow; PROGRESS: two int64_t, done and total
    };
    static constexpr uint32_t PROGRESS = UINT32_MAX;
    static constexpr std::size_t LINES_MAX = 60000;

    struct Worker {
        pid_t pid = -1;
        int jobs = -1;     // the parent writes jobs here
        int results = -1;  // and reads the results here
        bool alive = false;
        bool busy = false;
        uint64_t seq = 0;
        std::chrono::steady_clock::time_point started;  // of the conversion in hand
        int64_t done = 0, total = -1;                   // how far it is, as last told
        std::string pending;
    };

    static bool read_exact(int fd, void* to, std::size_t size) {
        auto* p = static_cast<unsigned char*>(to);
        while (size > 0) {
            const auto got = ::read(fd, p, size);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            p += got;
            size -= static_cast<std::size_t>(got);
        }
        return true;
    }

    [[noreturn]] void worker(int jobs, int results) {
        for (;;) {
            JobHead head;
            if (!read_exact(jobs, &head, sizeof head)) break;
            std::string input(head.input_length, '\0'), output(head.output_length, '\0');
            if (!read_exact(jobs, input.data(), input.size()) ||
                !read_exact(jobs, output.data(), output.size()))
                break;
            // How far it is, told to the parent at most ten times a second.
            auto told = std::chrono::steady_clock::now() - std::chrono::seconds(1);
            const auto tell = [&](int64_t done, int64_t total) {
                const auto now = std::chrono::steady_clock::now();
                if (now - told < std::chrono::milliseconds(100)) return;
                told = now;
                const ResultHead progress{head.seq, 0, 0, PROGRESS};
                unsigned char record[sizeof progress + 2 * sizeof(int64_t)];
                std::memcpy(record, &progress, sizeof progress);
                std::memcpy(record + sizeof progress, &done, sizeof done);
                std::memcpy(record + sizeof progress + sizeof done, &total, sizeof total);
                int errnum = 0;
                if (!write_all(results, record, sizeof record, errnum)) _exit(3);
            };
            const Report report = convert_file(input, output, options_.convert,
                                               line_.shown() ? ProgressHook(tell) : ProgressHook());
            std::string lines = report.lines;
            if (lines.size() > LINES_MAX) {
                lines.resize(LINES_MAX - 1);
                lines += "\n";
            }
            // failed: 1, or 2 where the engine refused the options.
            const ResultHead result{head.seq, report.failed ? (report.usage ? 2u : 1u) : 0u,
                                    report.kept ? 1u : 0u, static_cast<uint32_t>(lines.size())};
            std::string record(sizeof result, '\0');
            std::memcpy(record.data(), &result, sizeof result);
            record += lines;
            int errnum = 0;
            if (!write_all(results, reinterpret_cast<const unsigned char*>(record.data()),
                           record.size(), errnum))
                _exit(3);
        }
        std::fflush(stderr);
        _exit(0);
    }

    // Starts the workers; false when none could be started (the caller converts here).
    bool start_workers(unsigned count) {
        std::fflush(stdout);
        std::fflush(stderr);
        for (unsigned i = 0; i < count; ++i) {
            int to_worker[2], from_worker[2];
            if (pipe(to_worker) != 0) break;
            if (pipe(from_worker) != 0) {
                ::close(to_worker[0]);
                ::close(to_worker[1]);
                break;
            }
            // An interrupt between the fork and the worker's entry in the handler's list would
            // leave that worker running: the interrupts wait until the entry is made.
            sigset_t interrupts, old_mask;
            sigemptyset(&interrupts);
            for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interrupts, sig);
            sigprocmask(SIG_BLOCK, &interrupts, &old_mask);
            const pid_t pid = fork();
            if (pid == 0) {
                // Only its own ends: a worker that holds another's would keep that one's pipes
                // open after it ended.
                for (const Worker& w : workers_) {
                    ::close(w.jobs);
                    ::close(w.results);
                }
                ::close(to_worker[1]);
                ::close(from_worker[0]);
                forget_workers();
                sigprocmask(SIG_SETMASK, &old_mask, nullptr);
                worker(to_worker[0], from_worker[1]);
            }
            ::close(to_worker[0]);
            ::close(from_worker[1]);
            if (pid > 0) {
                add_worker(pid);
                Worker w;
                w.pid = pid;
                w.jobs = to_worker[1];
                w.results = from_worker[0];
                w.alive = true;
                workers_.push_back(std::move(w));
            } else {
                ::close(to_worker[1]);
                ::close(from_worker[0]);
            }
            sigprocmask(SIG_SETMASK, &old_mask, nullptr);
            if (pid < 0) break;
        }
        return !workers_.empty();
    }

    Worker* idle_worker() {
        for (Worker& w : workers_)
            if (w.alive && !w.busy) return &w;
        return nullptr;
    }

    bool any_alive() const {
        for (const Worker& w : workers_)
            if (w.alive) return true;
        return false;
    }

    bool any_busy() const {
        for (const Worker& w : workers_)
            if (w.busy) return true;
        return false;
    }

    Slot& slot_of(uint64_t seq) { return window_[static_cast<std::size_t>(seq - printed_)]; }

    bool send(Worker& w, uint64_t seq, const Input& input) {
        const JobHead head{seq, static_cast<uint32_t>(input.path.size()),
                           static_cast<uint32_t>(input.output.size())};
        std::string record(sizeof head, '\0');
        std::memcpy(record.data(), &head, sizeof head);
        record += input.path;
        record += input.output;
        int errnum = 0;
        if (!write_all(w.jobs, reinterpret_cast<const unsigned char*>(record.data()), record.size(),
                       errnum)) {
            ended(w);
            return false;
        }
        w.busy = true;
        w.seq = seq;
        w.started = std::chrono::steady_clock::now();
        w.done = 0;
        w.total = -1;
        return true;
    }

    // A worker that ended took the input it was on with it.
    void ended(Worker& w) {
        if (!w.alive) return;
        w.alive = false;
        ::close(w.jobs);
        ::close(w.results);
        int status = 0;
        while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
        }
        remove_worker(w.pid);
        if (!w.busy) return;
        w.busy = false;
        Slot& slot = slot_of(w.seq);
        const std::string how = WIFSIGNALED(status)
                                    ? std::string("killed by signal ") +
                                          std::to_string(WTERMSIG(status)) + " (" +
                                          strsignal(WTERMSIG(status)) + ")"
                                    : "ended with status " + std::to_string(WEXITSTATUS(status));
        Report report;
        report.fail(slot.shown, "its conversion stopped: " + how);
        finish(slot, report);
    }

    // Reads what the workers have sent, waiting for something.
    void collect() {
        std::vector<pollfd> fds;
        std::vector<Worker*> of;
        for (Worker& w : workers_)
            if (w.alive) {
                fds.push_back(pollfd{w.results, POLLIN, 0});
                of.push_back(&w);
            }
        if (fds.empty()) return;
        if (poll(fds.data(), fds.size(), -1) < 0) return;
        char chunk[65536];
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            Worker& w = *of[i];
            const auto got = ::read(w.results, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                ended(w);
                continue;
            }
            w.pending.append(chunk, static_cast<std::size_t>(got));
            ResultHead head;
            while (w.pending.size() >= sizeof head) {
                std::memcpy(&head, w.pending.data(), sizeof head);
                if (head.length == PROGRESS) {
                    constexpr std::size_t size = sizeof head + 2 * sizeof(int64_t);
                    if (w.pending.size() < size) break;
                    if (w.busy && head.seq == w.seq) {
                        std::memcpy(&w.done, w.pending.data() + sizeof head, sizeof w.done);
                        std::memcpy(&w.total, w.pending.data() + sizeof head + sizeof w.done,
                                    sizeof w.total);
                    }
                    w.pending.erase(0, size);
                    continue;
                }
                if (w.pending.size() < sizeof head + head.length) break;
                Report report;
                report.lines = w.pending.substr(sizeof head, head.length);
                report.failed = head.failed != 0;
                report.usage = head.failed == 2;
                report.kept = head.kept != 0;
                w.pending.erase(0, sizeof head + head.length);
                if (w.busy && head.seq == w.seq) {
                    w.busy = false;
                    finish(slot_of(head.seq), report);
                }
            }
        }
    }

    bool run_workers(unsigned jobs) {
        if (!start_workers(jobs)) return false;
        Input held;
        uint64_t held_seq = 0;
        bool have_held = false, source_done = false;
        for (;;) {
            // Hand out what can be handed out, taking inputs ahead as far as the window allows.
            for (bool moved = true; moved;) {
                moved = false;
                if (have_held) {
                    if (Worker* w = idle_worker()) {
                        if (send(*w, held_seq, held)) have_held = false;
                        moved = true;
                    } else if (!any_alive()) {
                        Report report;
                        report.fail(slot_of(held_seq).shown, "not converted: the workers stopped");
                        finish(slot_of(held_seq), report);
                        have_held = false;
                        moved = true;
                    }
                } else if (!source_done && window_.size() < WINDOW) {
                    if (!source_.next(held)) {
                        source_done = true;
                    } else {
                        held_seq = printed_ + window_.size();
                        have_held = prepare(held, push(held));
                    }
                    moved = true;
                }
                print_ready();
            }
            if (source_done && !have_held && !any_busy()) break;
            collect();
            print_ready();
        }
        // The workers end when their job pipes close.
        for (Worker& w : workers_) {
            if (!w.alive) continue;
            ::close(w.jobs);
            w.jobs = -1;
        }
        for (Worker& w : workers_) {
            if (!w.alive) continue;
            w.alive = false;
            ::close(w.results);
            while (waitpid(w.pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            remove_worker(w.pid);
        }
        return true;
    }

    std::vector<Worker> workers_;
#endif

    const BatchOptions& options_;
    InputSource source_;
    std::deque<Slot> window_;
    TakenNames taken_;
    // The operand (from 1) whose output each hash is, for naming it in a message.
    std::unordered_map<uint64_t, std::size_t> operands_;
    std::string made_folder_;
    std::size_t printed_ = 0;
    std::size_t converted_ = 0, up_to_date_ = 0, kept_ = 0, failed_ = 0, passed_over_ = 0;
    bool usage_ = false;  // the engine refused the options of an input
    ProgressLine line_;
    std::string label_;  // what the line shows now, and since when
    std::chrono::steady_clock::time_point line_started_;
    // The input converted in this process (its sequence number), since when, and how far.
    uint64_t hand_seq_ = UINT64_MAX;
    std::chrono::steady_clock::time_point hand_started_;
    int64_t done_ = 0, total_ = -1;
};

}  // namespace

int run_batch(const BatchOptions& options) { return Batch(options).run(); }

}  // namespace cli
