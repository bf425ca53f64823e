// Opening a file by its path: the one place where the engine turns a path into an open file.
#pragma once

#include <cstdio>
#include <string>

namespace mve {

enum class PathMode { Read, Write };

// The file at `path` (UTF-8), opened for binary reading, or created or emptied for binary
// writing (and reading back what was written, as some encoders do); null with `errnum` set when
// it cannot be (EISDIR for a folder where the system refuses to open one).
std::FILE* open_path(const std::string& path, PathMode mode, int& errnum);

// Whether two paths name one existing file (through links, other names, hard links).
bool same_file(const std::string& a, const std::string& b);

}  // namespace mve
