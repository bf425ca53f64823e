// Where a conversion's output goes, without ever losing a file: a regular output is written to
// a temporary file beside it and renamed into place only on success; an interrupt (SIGINT,
// SIGTERM, SIGHUP) removes that temporary file and ends the command with the signal.
#pragma once

#include <cstddef>
#include <string>

#include "messages.h"
#include "platform.h"

namespace cli {

// Interrupt handlers; writes that exceed a file size limit then fail instead of killing the
// command, and so do writes to a closed pipe.
void install_signal_handlers();

// What the interrupt message names: the file being converted and its output.
void set_current_file(const std::string& input_shown, const std::string& output_shown);
void clear_current_file();

// The parent of batch workers passes an interrupt on to them and waits for them.
void add_worker(long pid);
void remove_worker(long pid);
// In a new worker: it has no workers of its own, and is silent on an interrupt between files.
void forget_workers();

enum class OutputKind {
    Stream,  // standard output
    Device,  // an existing file that is not a regular one (a device, a pipe): written directly
    File,    // a regular file or a new one: through a temporary file
};

struct OutputTarget {
    std::string path;   // as given
    std::string shown;  // as named in messages
    OutputKind kind = OutputKind::File;
    std::string final_path;  // File: the path renamed to (a symbolic link followed)
    bool exists = false;     // File: whether a file of that name is there now
    unsigned mode = 0666;    // File: the permissions the new file gets
};

// -n: an existing output file is kept, not replaced (also one that appears while converting).
void set_no_clobber(bool keep);

// The output for `input` in `folder`: the input's base name with `extension`.
std::string path_in_folder(const std::string& folder, const std::string& input,
                           const std::string& extension);

// Makes `folder` and any missing folder above it; a detail line in `report` names each one made.
// False after a failure line.
bool make_folders(const std::string& folder, Report& report);

// Looks at the output before anything is opened: a directory is refused, and so is the input
// itself (same file identity); with -n an existing file is kept. False after a failure line or
// a kept one in `report`.
bool plan_output(const std::string& path, const FileId& input, OutputTarget& target,
                 Report& report);

// The temporary file of a File target, known to the interrupt handler while it exists.
class PendingOutput {
public:
    PendingOutput() = default;
    ~PendingOutput();
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    // Creates the temporary file beside the target, open for writing.
    bool open(const OutputTarget& target, Report& report);
    const char* temp_path() const { return temp_.c_str(); }
    int fd() const { return fd_; }
    // For a library that writes by path.
    void close_fd();
    // Moves the finished file into place, given `times` first where there are some: the
    // output then appears whole and with its times at once.
    bool commit(Report& report, const FileTimes* times = nullptr);
    // Removes the temporary file.
    void discard();

private:
    const OutputTarget* target_ = nullptr;
    std::string temp_;
    int fd_ = -1;
};

// Bytes to a Stream or Device target, with the system's reason on failure. Standard output
// closed by its reader is no failure: the report says closed_pipe, and nothing more is written.
bool write_direct(const OutputTarget& target, const unsigned char* data, std::size_t size,
                  Report& report);

}  // namespace cli
