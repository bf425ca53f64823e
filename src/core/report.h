// The one way the library speaks: messages on the standard error stream, or into a capture that
// the calling thread has set up.
#pragma once

#include <string>

namespace mv {

// Writes the text whole, with no line end added. With `system_error` it writes, as a standard
// error report does, the text, ": ", the description of the last system error and a line end.
void report(const char* text, bool system_error = false);

// While one lives, the messages reported on its thread are kept in it instead of reaching the
// standard error stream (a caller that runs conversions on several threads gets each its own).
class ReportCapture {
public:
    ReportCapture();
    ~ReportCapture();
    ReportCapture(const ReportCapture&) = delete;
    ReportCapture& operator=(const ReportCapture&) = delete;
    const std::string& text() const { return text_; }

private:
    friend void report(const char*, bool);
    std::string text_;
    ReportCapture* outer_;
};

}  // namespace mv
