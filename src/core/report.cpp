// Messages on the standard error stream.
#include "core/report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mv {

void report(const char* text, bool system_error) {
    if (system_error)
        std::fprintf(stderr, "%s: %s\n", text, std::strerror(errno));
    else
        std::fputs(text, stderr);
}

}  // namespace mv
