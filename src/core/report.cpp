// Messages on the standard error stream, or into the current thread's capture.
#include "core/report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mv {

namespace {
thread_local std::string* capture = nullptr;
}

void report(const char* text, bool system_error) {
    const int error = errno;
    if (capture) {
        *capture += text;
        if (system_error) *capture += std::string(": ") + std::strerror(error) + "\n";
    } else if (system_error) {
        std::fprintf(stderr, "%s: %s\n", text, std::strerror(error));
    } else {
        std::fputs(text, stderr);
    }
}

ReportCapture::ReportCapture(std::string& text) : previous_(capture) { capture = &text; }
ReportCapture::~ReportCapture() { capture = previous_; }

}  // namespace mv
