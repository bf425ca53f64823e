// The one way the library speaks: messages on the standard error stream, or into the text of a
// caller that collects them for the conversion it runs.
#pragma once

#include <string>

namespace mv {

// Writes the text whole, with no line end added. With `system_error` it writes, as a standard
// error report does, the text, ": ", the description of the last system error and a line end.
void report(const char* text, bool system_error = false);

// While it lives, the messages of its own thread go to the end of `text` instead of the standard
// error stream (a caller running conversions on several threads gets each one's own).
class ReportCapture {
public:
    explicit ReportCapture(std::string& text);
    ~ReportCapture();
    ReportCapture(const ReportCapture&) = delete;
    ReportCapture& operator=(const ReportCapture&) = delete;

private:
    std::string* previous_;
};

}  // namespace mv
