// The lines the command reports about each file.
#include "messages.h"

namespace cli {

namespace {
// Both switches are read when a line is added, so changing them later leaves text already in a
// Report as it was.
bool quiet_notes = false;
bool verbose_details = false;
}  // namespace

void set_quiet(bool quiet) { quiet_notes = quiet; }
void set_verbose(bool verbose) { verbose_details = verbose; }
bool is_quiet() { return quiet_notes; }

void Report::note(const std::string& subject, const std::string& text) {
    if (!quiet_notes) lines += "modemvoice: " + subject + ": " + text + "\n";
}

void Report::detail(const std::string& subject, const std::string& text) {
    // Quiet wins when both switches are set.
    if (verbose_details && !quiet_notes) lines += "modemvoice: " + subject + ": " + text + "\n";
}

void Report::keep(const std::string& subject) {
    // Set even when quiet drops the note; `failed` stays untouched, so keeping a file is not an
    // error.
    kept = true;
    note(subject, "kept the existing file (--no-clobber)");
}

void Report::fail(const std::string& subject, const std::string& text) {
    // Ignores quiet, so a failure still gets its line.
    lines += "modemvoice: " + subject + ": " + text + "\n";
    failed = true;
}

void Report::append(const Report& other) {
    lines += other.lines;
    // Flags only accumulate: one failed report marks the total, and later successes cannot reset
    // it.
    failed = failed || other.failed;
    usage = usage || other.usage;
    kept = kept || other.kept;
    closed_pipe = closed_pipe || other.closed_pipe;
}

std::string shown_input(const std::string& path) { return path == "-" ? "standard input" : path; }
std::string shown_output(const std::string& path) { return path == "-" ? "standard output" : path; }

}  // namespace cli
