// The lines the command reports about each file.
#pragma once

#include <cstdint>
#include <string>

namespace cli {

// -q leaves out notes (what was done) and keeps failures; -v adds details (what was written,
// which folders were made).
void set_quiet(bool quiet);
void set_verbose(bool verbose);
bool is_quiet();

// The lines said about one file, in order: notes of what was done, and failures. Each line is
// "modemvoice: SUBJECT: TEXT\n".
struct Report {
    std::string lines;
    bool failed = false;
    bool usage = false;        // failed because the engine refused the options (exit status 2)
    bool kept = false;         // an existing output kept (--no-clobber): neither done nor failed
    bool closed_pipe = false;  // standard output was closed by its reader: an end, not a failure
    bool up_to_date = false;   // --update found the output as new as its source: not converted
    bool passed_over = false;  // a file of a walk that no format reads: counted, not converted

    void note(const std::string& subject, const std::string& text);
    void detail(const std::string& subject, const std::string& text);
    void fail(const std::string& subject, const std::string& text);
    void keep(const std::string& subject);
    void append(const Report& other);
};

// The name a path is shown under ("standard input"/"standard output" for "-").
std::string shown_input(const std::string& path);
std::string shown_output(const std::string& path);

}  // namespace cli
