// The system layer of the command, POSIX and Windows.
#include "platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <sys/utime.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#else
#include <dirent.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace cli {

#ifdef _WIN32
namespace {

std::wstring wide(const std::string& utf8) {
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return "";
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.pop_back();  // the terminating null
    return out;
}

// An errno value for what a Windows file call reported.
int errno_of(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            return ENOENT;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            return EEXIST;
        default:
            return EACCES;
    }
}

}  // namespace

void use_utf8_arguments(int& argc, char**& argv) {
    SetConsoleOutputCP(CP_UTF8);
    int count = 0;
    LPWSTR* wide_args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide_args) return;
    // Kept for the life of the process, as argv is.
    static std::vector<std::string> args;
    static std::vector<char*> pointers;
    args.clear();
    for (int i = 0; i < count; ++i) args.push_back(narrow(wide_args[i]));
    LocalFree(wide_args);
    pointers.clear();
    for (std::string& a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    argc = count;
    argv = pointers.data();
}

namespace {

// `name` against `pattern` (`*` any run, `?` one character), letters in either case as the
// file system compares them; the names FindFirstFileW gives also match by their short 8.3
// form, which this leaves out.
bool matches(const std::wstring& pattern, const std::wstring& name) {
    std::size_t p = 0, n = 0, star = std::wstring::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == L'*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == L'?' || towlower(pattern[p]) == towlower(name[n]))) {
            ++p;
            ++n;
        } else if (star != std::wstring::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*') ++p;
    return p == pattern.size();
}

}  // namespace

bool expand_wildcards(std::vector<std::string>& files, std::string& unmatched) {
    std::vector<std::string> out;
    for (const std::string& file : files) {
        const std::size_t cut = file.find_last_of("\\/:");
        const std::string folder = cut == std::string::npos ? "" : file.substr(0, cut + 1);
        const std::string last = file.substr(folder.size());
        if (last.find_first_of("*?") == std::string::npos) {
            out.push_back(file);
            continue;
        }
        const std::wstring pattern = wide(last);
        std::vector<std::string> found;
        WIN32_FIND_DATAW data;
        HANDLE h = FindFirstFileW(wide(file).c_str(), &data);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = data.cFileName;
                if (name == L"." || name == L"..") continue;
                if (name[0] == L'.' && pattern[0] != L'.') continue;
                if (matches(pattern, name)) found.push_back(folder + narrow(name.c_str()));
            } while (FindNextFileW(h, &data));
            FindClose(h);
        }
        if (found.empty()) {
            unmatched = file;
            return false;
        }
        std::sort(found.begin(), found.end());
        out.insert(out.end(), found.begin(), found.end());
    }
    files = std::move(out);
    return true;
}

int open_file(const std::string& path, int flags, unsigned mode) {
    return ::_wopen(wide(path).c_str(), flags, static_cast<int>(mode));
}

bool rename_file(const std::string& from, const std::string& to, bool replace, int& errnum) {
    if (MoveFileExW(wide(from).c_str(), wide(to).c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0))
        return true;
    errnum = errno_of(GetLastError());
    return false;
}

bool remove_file(const std::string& path) { return ::_wunlink(wide(path).c_str()) == 0; }

bool create_folder(const std::string& path, int& errnum) {
    if (::_wmkdir(wide(path).c_str()) == 0) return true;
    errnum = errno;
    return false;
}

// Windows runs the handler on a thread of its own, where converting the name is safe.
void remove_file_in_handler(const char* path) {
    static wchar_t name[32768];
    if (MultiByteToWideChar(CP_UTF8, 0, path, -1, name, 32768) > 0) ::_wunlink(name);
}
#else
void use_utf8_arguments(int&, char**&) {}

bool expand_wildcards(std::vector<std::string>&, std::string&) { return true; }

int open_file(const std::string& path, int flags, unsigned mode) {
    return ::open(path.c_str(), flags, static_cast<mode_t>(mode));
}

bool rename_file(const std::string& from, const std::string& to, bool replace, int& errnum) {
    if (replace) {
        if (std::rename(from.c_str(), to.c_str()) == 0) return true;
        errnum = errno;
        return false;
    }
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) {
        errnum = errno;
        return false;
    }
#endif
    // A file system without the flag: a new link fails where a file exists.
    if (::link(from.c_str(), to.c_str()) != 0) {
        errnum = errno;
        return false;
    }
    ::unlink(from.c_str());
    return true;
}

bool remove_file(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool create_folder(const std::string& path, int& errnum) {
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    errnum = errno;
    return false;
}

void remove_file_in_handler(const char* path) { ::unlink(path); }
#endif

std::string error_text(int errnum) { return std::strerror(errnum); }

namespace {

#ifdef _WIN32
constexpr int BINARY = O_BINARY;
#else
constexpr int BINARY = 0;
#endif

// Reads from fd until the end or `limit` bytes.
bool read_fd(int fd, std::size_t limit, std::vector<unsigned char>& bytes, int& errnum) {
    std::size_t used = bytes.size();
    for (;;) {
        if (used >= limit) break;
        if (bytes.size() - used < 65536) bytes.resize(used + 65536 > limit ? limit : used + 65536);
        const std::size_t want = bytes.size() - used;
        const auto got = ::read(fd, bytes.data() + used, static_cast<unsigned>(want));
        if (got < 0) {
            if (errno == EINTR) continue;
            errnum = errno;
            return false;
        }
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    bytes.resize(used);
    return true;
}

bool read_path(const std::string& path, std::size_t limit, std::vector<unsigned char>& bytes,
               int& errnum) {
    bytes.clear();
    const int fd = open_file(path, O_RDONLY | BINARY);
    if (fd < 0) {
        errnum = errno;
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        const auto size = static_cast<std::size_t>(st.st_size);
        bytes.reserve(size < limit ? size + 1 : limit);
    }
    const bool ok = read_fd(fd, limit, bytes, errnum);
    ::close(fd);
    return ok;
}

}  // namespace

bool read_file(const std::string& path, std::vector<unsigned char>& bytes, int& errnum) {
    return read_path(path, SIZE_MAX, bytes, errnum);
}

bool read_file_prefix(const std::string& path, std::size_t limit, std::vector<unsigned char>& bytes,
                      int& errnum) {
    return read_path(path, limit, bytes, errnum);
}

void use_as_bytes([[maybe_unused]] int fd) {
#ifdef _WIN32
    _setmode(fd, O_BINARY);
#endif
}

bool read_standard_input(std::vector<unsigned char>& bytes, int& errnum) {
    use_as_bytes(0);
    bytes.clear();
    return read_fd(0, SIZE_MAX, bytes, errnum);
}

bool write_all(int fd, const unsigned char* data, std::size_t size, int& errnum) {
    while (size > 0) {
        const std::size_t chunk = size > (1u << 30) ? (1u << 30) : size;
        const auto put = ::write(fd, data, static_cast<unsigned>(chunk));
        if (put < 0) {
            if (errno == EINTR) continue;
            errnum = errno;
            return false;
        }
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

PathInfo look_at(const std::string& path) {
    PathInfo info;
#ifdef _WIN32
    struct _stat64 st;
    if (::_wstat64(wide(path).c_str(), &st) != 0) {
#else
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
#endif
        if (errno != ENOENT) info.errnum = errno;
        return info;
    }
    info.exists = true;
    info.directory = S_ISDIR(st.st_mode);
    info.regular = S_ISREG(st.st_mode);
    info.size = static_cast<uint64_t>(st.st_size);
    return info;
}

FileId file_id(const std::string& path) {
    FileId id;
#ifdef _WIN32
    HANDLE h =
        CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return id;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(h, &info)) {
        id.device = info.dwVolumeSerialNumber;
        id.file = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        id.valid = true;
    }
    CloseHandle(h);
#else
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return id;
    id.device = static_cast<uint64_t>(st.st_dev);
    id.file = static_cast<uint64_t>(st.st_ino);
    id.valid = true;
#endif
    return id;
}

FileTimes file_times(const std::string& path) {
    FileTimes t;
#ifdef _WIN32
    struct _stat64 st;
    if (::_wstat64(wide(path).c_str(), &st) != 0) return t;
    t.access_seconds = st.st_atime;
    t.modify_seconds = st.st_mtime;
#else
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return t;
    t.access_seconds = st.st_atim.tv_sec;
    t.access_nanoseconds = static_cast<int32_t>(st.st_atim.tv_nsec);
    t.modify_seconds = st.st_mtim.tv_sec;
    t.modify_nanoseconds = static_cast<int32_t>(st.st_mtim.tv_nsec);
#endif
    t.valid = true;
    return t;
}

bool set_file_times(const std::string& path, const FileTimes& times, int& errnum) {
#ifdef _WIN32
    struct __utimbuf64 buf;
    buf.actime = times.access_seconds;
    buf.modtime = times.modify_seconds;
    if (::_wutime64(wide(path).c_str(), &buf) == 0) return true;
#else
    struct timespec ts[2];
    ts[0].tv_sec = static_cast<time_t>(times.access_seconds);
    ts[0].tv_nsec = times.access_nanoseconds;
    ts[1].tv_sec = static_cast<time_t>(times.modify_seconds);
    ts[1].tv_nsec = times.modify_nanoseconds;
    if (::utimensat(AT_FDCWD, path.c_str(), ts, 0) == 0) return true;
#endif
    errnum = errno;
    return false;
}

bool list_folder(const std::string& path, std::vector<FolderEntry>& entries, int& errnum) {
    entries.clear();
#ifdef _WIN32
    WIN32_FIND_DATAW found;
    std::string pattern = path;
    if (pattern.empty() || (pattern.back() != '/' && pattern.back() != '\\')) pattern += '\\';
    HANDLE h = FindFirstFileW(wide(pattern + "*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return true;
        errnum = errno_of(error);
        return false;
    }
    do {
        FolderEntry e;
        e.name = narrow(found.cFileName);
        if (e.name == "." || e.name == "..") continue;
        const bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const bool link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        e.kind = folder ? (link ? FolderEntry::Kind::LinkToFolder : FolderEntry::Kind::Folder)
                        : FolderEntry::Kind::File;
        entries.push_back(std::move(e));
    } while (FindNextFileW(h, &found));
    FindClose(h);
    return true;
#else
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        errnum = errno;
        return false;
    }
    const int dir_fd = ::dirfd(dir);
    errno = 0;
    while (const struct dirent* d = ::readdir(dir)) {
        FolderEntry e;
        e.name = d->d_name;
        if (e.name == "." || e.name == "..") continue;
        unsigned char type = d->d_type;
        struct stat st;
        if (type == DT_UNKNOWN || type == DT_LNK) {
            // What the entry is, or for a link what it points to.
            if (::fstatat(dir_fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                const bool link = S_ISLNK(st.st_mode);
                if (link && ::fstatat(dir_fd, d->d_name, &st, 0) != 0) {
                    entries.push_back(std::move(e));  // a link that leads nowhere
                    continue;
                }
                if (S_ISDIR(st.st_mode))
                    e.kind = link ? FolderEntry::Kind::LinkToFolder : FolderEntry::Kind::Folder;
                else if (S_ISREG(st.st_mode))
                    e.kind = FolderEntry::Kind::File;
            }
        } else if (type == DT_DIR) {
            e.kind = FolderEntry::Kind::Folder;
        } else if (type == DT_REG) {
            e.kind = FolderEntry::Kind::File;
        }
        entries.push_back(std::move(e));
        errno = 0;
    }
    const int failure = errno;
    ::closedir(dir);
    if (failure) {
        errnum = failure;
        return false;
    }
    return true;
#endif
}

void keep_freed_memory() {
#ifdef __GLIBC__
    // Large blocks come from the heap rather than from a mapping of their own (which is
    // unmapped on release), and the heap is not trimmed: a batch then clears its pages once.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, INT32_MAX);
#endif
}

#ifdef _WIN32
std::string native_path(const std::string& path) {
    const std::wstring name = wide(path);
    const DWORD size = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    std::string full = path;
    if (size > 0) {
        std::wstring buffer(size, L'\0');
        const DWORD got = GetFullPathNameW(name.c_str(), size, buffer.data(), nullptr);
        if (got > 0 && got < size) full = narrow(buffer.c_str());
    }
    for (char& c : full)
        if (c == '/') c = '\\';
    return full;
}

std::vector<PlayCommand> play_commands(const std::string& path) {
    // cmd.exe: no Windows name holds a double quote; start's first quoted word is the window's
    // title, hence the empty one. PowerShell: single quotes take everything literally but
    // themselves, doubled.
    const std::string native = native_path(path);
    std::string single;
    for (char c : native) single += c == '\'' ? std::string("''") : std::string(1, c);
    return {{"cmd.exe", "start \"\" \"" + native + "\""},
            {"PowerShell", "Start-Process -FilePath '" + single + "'"}};
}
#else
std::string native_path(const std::string& path) { return path; }

std::vector<PlayCommand> play_commands(const std::string& path) {
    // Quoted only where a shell would read something into the name.
    bool plain = !path.empty();
    for (unsigned char c : path)
        if (!(std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-' || c == '+' ||
              c == ',' || c == ':' || c == '@' || c == '%' || c >= 0x80))
            plain = false;
    std::string quoted = "'";
    for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    return {{"", "aplay " + (plain ? path : quoted)}};
}
#endif

bool is_terminal(int fd) { return ::isatty(fd) != 0; }

std::size_t terminal_columns(int fd) {
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO info;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(handle, &info) &&
        info.srWindow.Right > info.srWindow.Left)
        return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
#else
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
    return 80;
}

unsigned processor_count() {
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
#else
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : 1;
#endif
}

}  // namespace cli
