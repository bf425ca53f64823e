// Words for the library's result codes, and the lines the command reports about each file.
#pragma once

#include <cstdint>
#include <string>

namespace cli {

// "ERR_SPEED"; "result 99" for a code the library does not document.
std::string result_name(int32_t code);
// "sample rate not accepted for the modem".
const char* result_meaning(int32_t code);

// Leaves out notes (what was done) and keeps failures.
void set_quiet(bool quiet);

// The lines said about one file, in order: notes of what was done, and failures. Each line is
// "modemvoice: SUBJECT: TEXT\n".
struct Report {
    std::string lines;
    bool failed = false;

    void note(const std::string& subject, const std::string& text);
    void fail(const std::string& subject, const std::string& text);
    void append(const Report& other);
};

// The name a path is shown under ("standard input"/"standard output" for "-").
std::string shown_input(const std::string& path);
std::string shown_output(const std::string& path);

}  // namespace cli
