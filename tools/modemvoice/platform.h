// What the command needs from the system, the same on Linux and on Windows: reading files and
// standard input whole, writing a descriptor fully, file identity and the system's error texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cli {

// On Windows, replaces the arguments by the command line as the system holds it (UTF-16),
// converted to UTF-8, so that names outside the ANSI code page arrive whole, and has the console
// show UTF-8 output; elsewhere the arguments already are the bytes given.
void use_utf8_arguments(int& argc, char**& argv);

// On Windows, whose command line expands no wildcards, replaces each file argument holding `*`
// or `?` in its last part by the files that match it, sorted as a POSIX shell sorts them (byte
// order; names starting with a dot only where the pattern does). False with the pattern in
// `unmatched` when one matches nothing. Elsewhere the shell has expanded them: nothing changes.
bool expand_wildcards(std::vector<std::string>& files, std::string& unmatched);

// File calls on UTF-8 names: on Windows the wide-character calls, so that any name works.
// open_file returns a descriptor or -1 with errno set.
int open_file(const std::string& path, int flags, unsigned mode = 0);
// Renames `from` to `to`, replacing `to` when it exists or, without `replace`, failing with
// EEXIST; false with `errnum` on failure.
bool rename_file(const std::string& from, const std::string& to, bool replace, int& errnum);
bool remove_file(const std::string& path);
bool create_folder(const std::string& path, int& errnum);
// remove_file for the interrupt handler: no allocation, async-signal-safe on POSIX.
void remove_file_in_handler(const char* path);

// A path as the system's own programs write it: on Windows whole (from the drive) and with
// backslashes; elsewhere as given.
std::string native_path(const std::string& path);
// Command lines that play the WAV file at `path` with the platform's player, the path quoted
// for the shell each is typed into: on Linux one for a POSIX shell (aplay); on Windows one for
// cmd.exe (start) and one for PowerShell (Start-Process).
struct PlayCommand {
    const char* shell;  // "cmd.exe", "PowerShell"; "" for the one shell of the platform
    std::string line;
};
std::vector<PlayCommand> play_commands(const std::string& path);

// The system's text for an error number ("No such file or directory").
std::string error_text(int errnum);

// Whole files and standard input. On failure `errnum` holds the reason.
bool read_file(const std::string& path, std::vector<unsigned char>& bytes, int& errnum);
// At most `limit` bytes from the front of the file.
bool read_file_prefix(const std::string& path, std::size_t limit, std::vector<unsigned char>& bytes,
                      int& errnum);
bool read_standard_input(std::vector<unsigned char>& bytes, int& errnum);
// Standard input or output (0 or 1) taken as bytes: on Windows its text mode would end the input
// at the first Ctrl-Z byte and write every LF of a recording as CR LF. Nothing elsewhere.
void use_as_bytes(int fd);
// Writes every byte, retrying after interruptions; false with `errnum` on failure.
bool write_all(int fd, const unsigned char* data, std::size_t size, int& errnum);

// What the command knows of a path before it opens it.
struct PathInfo {
    bool exists = false;
    bool directory = false;
    bool regular = false;
    uint64_t size = 0;
    int errnum = 0;  // why it could not be looked at, when not simply missing
};
PathInfo look_at(const std::string& path);

// The identity of an existing file (device and inode, or volume and file index): two paths of
// the same identity are the same file.
struct FileId {
    uint64_t device = 0;
    uint64_t file = 0;
    bool valid = false;
    bool operator==(const FileId& other) const {
        return valid && other.valid && device == other.device && file == other.file;
    }
};
FileId file_id(const std::string& path);

// A file's access and modification times (a symbolic link followed), to the system's
// precision: nanoseconds on Linux, seconds through the Windows C runtime.
struct FileTimes {
    int64_t access_seconds = 0, modify_seconds = 0;
    int32_t access_nanoseconds = 0, modify_nanoseconds = 0;
    bool valid = false;
    // Whether these modification times are before `other`'s.
    bool modified_before(const FileTimes& other) const {
        return modify_seconds != other.modify_seconds
                   ? modify_seconds < other.modify_seconds
                   : modify_nanoseconds < other.modify_nanoseconds;
    }
};
FileTimes file_times(const std::string& path);
// Gives `path` these times; false with `errnum` on failure.
bool set_file_times(const std::string& path, const FileTimes& times, int& errnum);

// One entry of a folder, as a walk needs it: its name and its kind, a symbolic link told apart
// by what it points to.
struct FolderEntry {
    enum class Kind { File, Folder, LinkToFolder, Other } kind = Kind::Other;
    std::string name;
};
// The entries of `path` (without "." and ".."), in the order the system gives them; false with
// `errnum` when the folder cannot be read.
bool list_folder(const std::string& path, std::vector<FolderEntry>& entries, int& errnum);

// Lets the process keep the memory that conversions free and use it again for the next one,
// instead of returning it to the system and having fresh pages cleared for every file.
void keep_freed_memory();

bool is_terminal(int fd);
// The width of the terminal on `fd` in columns; 80 where it cannot be told.
std::size_t terminal_columns(int fd);
unsigned processor_count();

}  // namespace cli
