// Messages on the standard error stream, or into the calling thread's capture.
#include "core/report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mv {

namespace {
thread_local ReportCapture* current_capture = nullptr;
}

ReportCapture::ReportCapture() : outer_(current_capture) { current_capture = this; }
ReportCapture::~ReportCapture() { current_capture = outer_; }

void report(const char* text, bool system_error) {
    if (ReportCapture* capture = current_capture) {
        capture->text_ += text;
        if (system_error) capture->text_ += std::string(": ") + std::strerror(errno) + "\n";
        return;
    }
    if (system_error)
        std::fprintf(stderr, "%s: %s\n", text, std::strerror(errno));
    else
        std::fputs(text, stderr);
}

}  // namespace mv
