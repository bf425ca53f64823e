// Path opening: narrow paths on POSIX systems, UTF-8 turned into wide characters on Windows.
#include "engine/io/path.h"

#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#endif

namespace mve {

std::FILE* open_path(const std::string& path, PathMode mode, int& errnum) {
    errno = 0;
#ifdef _WIN32
    const int length =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, nullptr, 0);
    if (length <= 0) {
        errnum = EINVAL;
        return nullptr;
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, wide.data(), length);
    std::FILE* file = _wfopen(wide.c_str(), mode == PathMode::Read ? L"rb" : L"w+b");
    // Windows refuses to open a folder as a file with "Permission denied": say what it is.
    if (!file) {
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            errnum = EISDIR;
            return nullptr;
        }
    }
#else
    std::FILE* file = std::fopen(path.c_str(), mode == PathMode::Read ? "rb" : "w+b");
#endif
    if (!file) errnum = errno ? errno : ENOENT;
    return file;
}

}  // namespace mve
