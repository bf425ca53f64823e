// Batch conversion, in this process or in worker processes.
#include "batch.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

#include "output.h"
#include "platform.h"

#ifndef _WIN32
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#endif

namespace cli {

namespace {

class Batch {
public:
    explicit Batch(const BatchOptions& options)
        : options_(options),
          results_(options.inputs.size()),
          progress_(!options.quiet && is_terminal(2)) {
        // Each input's output; a name that two inputs would share goes to the first only.
        std::map<std::string, std::size_t> first;
        for (std::size_t i = 0; i < options.inputs.size(); ++i) {
            outputs_.push_back(path_in_folder(options.folder, options.inputs[i],
                                              extension_of(*options.convert.to)));
            const auto [at, fresh] = first.emplace(outputs_.back(), i);
            clash_.push_back(fresh ? SIZE_MAX : at->second);
        }
    }

    int run() {
        const std::size_t n = options_.inputs.size();
        unsigned jobs = options_.jobs;
        if (jobs > n) jobs = static_cast<unsigned>(n);
#ifndef _WIN32
        if (jobs > 1) {
            run_workers(jobs);
        } else
#endif
        {
            for (std::size_t i = 0; i < n; ++i) {
                results_[i] = convert(i);
                print_ready();
            }
        }
        clear_progress();
        std::size_t failed = 0, kept = 0;
        bool usage = false;
        for (const auto& r : results_) {
            usage = usage || (r && r->usage);
            if (!r || r->failed)
                ++failed;
            else if (r->kept)
                ++kept;
        }
        if (!options_.quiet || failed) {
            const std::string kept_part = kept ? std::to_string(kept) + " kept, " : "";
            std::fprintf(stderr, "modemvoice: %zu converted, %s%zu failed\n", n - failed - kept,
                         kept_part.c_str(), failed);
        }
        return usage ? 2 : failed ? 1 : 0;
    }

private:
    Report convert(std::size_t i) const {
        if (clash_[i] != SIZE_MAX) {
            Report report;
            report.fail(shown_input(options_.inputs[i]),
                        "its output " + outputs_[i] + " is also the output of " +
                            options_.inputs[clash_[i]] + "; not converted");
            return report;
        }
        return convert_file(options_.inputs[i], outputs_[i], options_.convert);
    }

    // Prints every result that is due, in input order.
    void print_ready() {
        while (printed_ < results_.size() && results_[printed_]) {
            const std::string& lines = results_[printed_]->lines;
            if (!lines.empty()) {
                clear_progress();
                std::fputs(lines.c_str(), stderr);
            }
            ++printed_;
        }
        show_progress();
    }

    // At most ten updates a second.
    void show_progress() {
        if (!progress_ || printed_ >= results_.size()) return;
        const auto now = std::chrono::steady_clock::now();
        if (progress_shown_ && now - progress_time_ < std::chrono::milliseconds(100)) return;
        progress_time_ = now;
        std::fprintf(stderr, "\r[%zu/%zu] %s", printed_, results_.size(),
                     options_.inputs[printed_].c_str());
        std::fputs("\033[K", stderr);
        std::fflush(stderr);
        progress_shown_ = true;
    }

    void clear_progress() {
        if (!progress_shown_) return;
        std::fputs("\r\033[K", stderr);
        progress_shown_ = false;
    }

#ifndef _WIN32
    // One record per converted input on a pipe shared by the workers: small enough to be
    // written in one piece.
    struct RecordHead {
        uint32_t index;
        uint32_t failed;
        uint32_t kept;
        uint32_t length;
    };
    static constexpr std::size_t RECORD_MAX = PIPE_BUF;

    struct Shared {
        std::atomic<uint32_t> next;
        // The input each worker is on, or -1.
        std::atomic<int64_t> current[1];
    };

    [[noreturn]] void worker(Shared* shared, unsigned w, int out) {
        forget_workers();
        for (;;) {
            const uint32_t i = shared->next.fetch_add(1);
            if (i >= results_.size()) break;
            shared->current[w].store(i);
            const Report report = convert(i);
            std::string lines = report.lines;
            if (lines.size() > RECORD_MAX - sizeof(RecordHead)) {
                lines.resize(RECORD_MAX - sizeof(RecordHead) - 2);
                lines += "\n";
            }
            std::string record(sizeof(RecordHead), '\0');
            // failed: 1, or 2 where the engine refused the options.
            const RecordHead head{i, report.failed ? (report.usage ? 2u : 1u) : 0u,
                                  report.kept ? 1u : 0u, static_cast<uint32_t>(lines.size())};
            std::memcpy(record.data(), &head, sizeof head);
            record += lines;
            int errnum = 0;
            if (!write_all(out, reinterpret_cast<const unsigned char*>(record.data()),
                           record.size(), errnum))
                _exit(3);
            shared->current[w].store(-1);
        }
        std::fflush(stderr);
        _exit(0);
    }

    void run_workers(unsigned jobs) {
        const std::size_t bytes = sizeof(Shared) + sizeof(std::atomic<int64_t>) * jobs;
        void* memory =
            mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        int pipe_fds[2];
        if (memory == MAP_FAILED || pipe(pipe_fds) != 0) {
            // Without the means for workers, convert here.
            for (std::size_t i = 0; i < results_.size(); ++i) {
                results_[i] = convert(i);
                print_ready();
            }
            return;
        }
        auto* shared = new (memory) Shared;
        shared->next.store(0);
        for (unsigned w = 0; w < jobs; ++w) new (&shared->current[w]) std::atomic<int64_t>(-1);

        std::fflush(stdout);
        std::fflush(stderr);
        std::vector<pid_t> pids;
        for (unsigned w = 0; w < jobs; ++w) {
            // An interrupt between the fork and the worker's entry in the handler's list would
            // leave that worker running: the interrupts wait until the entry is made.
            sigset_t interrupts, old_mask;
            sigemptyset(&interrupts);
            for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interrupts, sig);
            sigprocmask(SIG_BLOCK, &interrupts, &old_mask);
            const pid_t pid = fork();
            if (pid == 0) {
                ::close(pipe_fds[0]);
                forget_workers();
                sigprocmask(SIG_SETMASK, &old_mask, nullptr);
                worker(shared, w, pipe_fds[1]);
            }
            if (pid > 0) {
                pids.push_back(pid);
                add_worker(pid);
            }
            sigprocmask(SIG_SETMASK, &old_mask, nullptr);
            if (pid < 0) break;
        }
        ::close(pipe_fds[1]);
        if (pids.empty()) {
            ::close(pipe_fds[0]);
            munmap(memory, bytes);
            for (std::size_t i = 0; i < results_.size(); ++i) {
                results_[i] = convert(i);
                print_ready();
            }
            return;
        }

        std::string pending;
        char chunk[65536];
        for (;;) {
            const auto got = ::read(pipe_fds[0], chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            pending.append(chunk, static_cast<std::size_t>(got));
            while (pending.size() >= sizeof(RecordHead)) {
                RecordHead head;
                std::memcpy(&head, pending.data(), sizeof head);
                if (pending.size() < sizeof head + head.length) break;
                if (head.index < results_.size()) {
                    Report report;
                    report.lines = pending.substr(sizeof head, head.length);
                    report.failed = head.failed != 0;
                    report.usage = head.failed == 2;
                    report.kept = head.kept != 0;
                    results_[head.index] = report;
                }
                pending.erase(0, sizeof head + head.length);
            }
            print_ready();
        }
        ::close(pipe_fds[0]);

        // A worker that died took its input with it.
        for (unsigned w = 0; w < pids.size(); ++w) {
            int status = 0;
            while (waitpid(pids[w], &status, 0) < 0 && errno == EINTR) {
            }
            remove_worker(pids[w]);
            const int64_t i = shared->current[w].load();
            if (i >= 0 && static_cast<std::size_t>(i) < results_.size() && !results_[i]) {
                Report report;
                std::string how = WIFSIGNALED(status)
                                      ? std::string("killed by signal ") +
                                            std::to_string(WTERMSIG(status)) + " (" +
                                            strsignal(WTERMSIG(status)) + ")"
                                      : "ended with status " + std::to_string(WEXITSTATUS(status));
                report.fail(shown_input(options_.inputs[i]), "its conversion stopped: " + how);
                results_[i] = report;
            }
        }
        for (std::size_t i = 0; i < results_.size(); ++i) {
            if (results_[i]) continue;
            Report report;
            report.fail(shown_input(options_.inputs[i]), "not converted: the workers stopped");
            results_[i] = report;
        }
        print_ready();
        munmap(memory, bytes);
    }
#endif

    const BatchOptions& options_;
    std::vector<std::string> outputs_;
    std::vector<std::size_t> clash_;
    std::vector<std::optional<Report>> results_;
    std::size_t printed_ = 0;
    bool progress_ = false;
    bool progress_shown_ = false;
    std::chrono::steady_clock::time_point progress_time_;
};

}  // namespace

int run_batch(const BatchOptions& options) { return Batch(options).run(); }

}  // namespace cli
