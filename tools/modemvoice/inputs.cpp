// A batch's inputs in order: the operands as given, then the list's names; a folder among them
// walked depth first in byte order of the names, as rsync and find | sort go.
#include "inputs.h"

#include <algorithm>
#include <cerrno>

#include "formats.h"
#include "output.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace cli {

namespace {

bool separator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// An empty side adds no separator and a folder of "." drops out: joined(".", "a.rmd") is "a.rmd",
// joined("out", "") is "out" and joined("/", "a") is "/a".
std::string joined(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder == ".") return name;
    if (name.empty()) return folder;
    return separator(folder.back()) ? folder + name : folder + "/" + name;
}

bool absolute(const std::string& path) {
    if (!path.empty() && separator(path[0])) return true;
#ifdef _WIN32
    return path.size() > 1 && path[1] == ':';
#else
    return false;
#endif
}

// The folders of a relative name that stays below where it starts ("a/./b/c.rmd" gives "a/b");
// false for one that climbs out ("..") or is absolute.
bool kept_folders(const std::string& name, std::string& folders) {
    if (absolute(name)) return false;
    std::vector<std::string> parts;
    std::string part;
    // Runs one step past the last character, so that the final part is closed by the same branch
    // as those before a separator.
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || separator(name[i])) {
            if (part == "..") return false;
            if (!part.empty() && part != ".") parts.push_back(part);
            part.clear();
        } else {
            part += name[i];
        }
    }
    folders.clear();
    // The last part is the name itself and is left out; a name of one part or none gives "".
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) folders = joined(folders, parts[i]);
    return true;
}

}  // namespace

bool readable_name(const std::string& path) {
    const auto word = format_word_of_name(path);
    if (!word) return false;
    for (const FormatEntry& f : format_entries())
        if (f.word == *word) return f.readable;
    return false;
}

// The options are held by reference, so the caller's InputOptions must outlive this object.
InputSource::InputSource(const InputOptions& options) : options_(options) {
    output_folder_ = file_id(options.folder);
    if (options.files_from.empty()) {
        known_total_ = options.operands.size();
        // Under -r one folder among the operands makes the total unknown, since only walking it
        // tells how many inputs it holds. Without -r a folder counts as one, because it comes back
        // as one failed input.
        for (const std::string& op : options.operands)
            if (options.recursive && look_at(op).directory) known_total_ = 0;
    }
}

InputSource::~InputSource() {
    // Standard input was not opened here, so it is left open.
    if (list_ && list_ != stdin) std::fclose(list_);
}

bool InputSource::next(Input& input) {
    input = Input{};
    // Each round tries the open walk first, then the next operand, then the list, so a folder from
    // either is walked to its end before another name is taken. A round with nothing to return,
    // such as one that enters or leaves a folder, goes round again.
    for (;;) {
        if (!walk_.empty()) {
            if (from_walk(input)) return true;
            continue;
        }
        if (operand_ < options_.operands.size()) {
            const std::string& path = options_.operands[operand_++];
            input.operand = operand_;
            // An operand goes into DIR under its base name; a folder's files go into DIR itself.
            if (take(path, "", "", input)) return true;
            continue;
        }
        std::string name;
        // A list that cannot be opened gives false with `decided` set, which hands the caller one
        // last input carrying the failure. The call after that starts with a fresh `input`, finds
        // the list done and ends the batch.
        if (!next_name(name, input)) return input.decided;
        const std::string path =
            options_.base.empty() || absolute(name) ? name : joined(options_.base, name);
        // A list's relative name keeps its folders below DIR, and a folder in it its own name.
        std::string folders;
        // An absolute or climbing name keeps no folders; its output goes directly into DIR.
        if (!kept_folders(name, folders)) folders.clear();
        // With trailing separators gone, "a/b/" has the folders "a" and its own name "b", so its
        // files go below "a/b". The names "." and ".." add no folder of their own.
        std::string own = name;
        while (own.size() > 1 && separator(own.back())) own.pop_back();
        const std::size_t slash = own.find_last_of("/\\");
        if (slash != std::string::npos) own = own.substr(slash + 1);
        if (own == "." || own == "..") own.clear();
        if (take(path, folders, joined(folders, own), input)) return true;
    }
}

bool InputSource::take(const std::string& path, const std::string& out, const std::string& walk_out,
                       Input& input) {
    const PathInfo info = look_at(path);
    if (info.directory) {
        if (!options_.recursive) {
            input.decided = true;
            input.path = path;
            input.report.fail(path,
                              "cannot read: it is a directory (with -r its files are converted)");
            return true;
        }
        // A folder that was entered gives false, and next() goes on with the walk. One that was
        // not walked gives true if there is a report to return; the output folder has none and is
        // skipped silently.
        return !enter(path, walk_out, input) && input.decided;
    }
    // Whatever is not a folder is passed on without a look at its extension; only files met in a
    // walk are chosen by name.
    input.path = path;
    input.output = path_in_folder(joined(options_.folder, out), path, options_.extension);
    return true;
}

bool InputSource::enter(const std::string& path, const std::string& out, Input& input) {
    Frame frame;
    frame.path = path;
    frame.out = out;
    frame.id = file_id(path);
    // The outputs of this run are not its inputs.
    if (frame.id == output_folder_) return false;
    // Only the folders still open are compared. A link that would loop for ever is stopped, while
    // a folder reached by two separate links is walked twice.
    for (const Frame& f : walk_)
        if (f.id == frame.id) {
            input.decided = true;
            input.path = path;
            input.report.passed_over = true;
            input.report.detail(path, "passed over: a link back to a folder above it");
            return false;
        }
    int errnum = 0;
    if (!list_folder(path, frame.entries, errnum)) {
        input.decided = true;
        input.path = path;
        input.report.fail(path, "cannot read the folder: " + error_text(errnum));
        return false;
    }
    std::sort(frame.entries.begin(), frame.entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    // This may move the frames in memory, so a reference into walk_, such as `top` in from_walk(),
    // must not be used after a call to enter().
    walk_.push_back(std::move(frame));
    return true;
}

bool InputSource::from_walk(Input& input) {
    input.operand = 0;
    Frame& top = walk_.back();
    // The parent's `next` moved on before this folder was entered, so after the pop the parent
    // continues with its following entry.
    if (top.next >= top.entries.size()) {
        walk_.pop_back();
        return false;
    }
    const FolderEntry entry = top.entries[top.next++];
    const std::string path = joined(top.path, entry.name);
    switch (entry.kind) {
        case FolderEntry::Kind::Folder:
            return !enter(path, joined(top.out, entry.name), input) && input.decided;
        case FolderEntry::Kind::LinkToFolder:
            if (options_.follow_links)
                return !enter(path, joined(top.out, entry.name), input) && input.decided;
            input.decided = true;
            input.path = path;
            input.report.passed_over = true;
            input.report.detail(path, "passed over: a link to a folder (-L follows them)");
            return true;
        case FolderEntry::Kind::File:
            if (readable_name(entry.name)) {
                input.path = path;
                input.output = path_in_folder(joined(options_.folder, top.out), entry.name,
                                              options_.extension);
                return true;
            }
            [[fallthrough]];
        case FolderEntry::Kind::Other:
            input.decided = true;
            input.path = path;
            input.report.passed_over = true;
            input.report.detail(path, "passed over: not a format read here");
            return true;
    }
    return false;
}

bool InputSource::next_name(std::string& name, Input& input) {
    if (options_.files_from.empty() || list_done_) return false;
    // The list is opened at first need, after the operands and their walks, so a failure to open
    // it is reported after their inputs.
    if (!list_) {
        if (options_.files_from == "-") {
            list_ = stdin;
        } else {
#ifdef _WIN32
            const int fd = open_file(options_.files_from, _O_RDONLY | _O_BINARY);
            list_ = fd >= 0 ? _fdopen(fd, "rb") : nullptr;
#else
            list_ = std::fopen(options_.files_from.c_str(), "rb");
#endif
            if (!list_) {
                list_done_ = true;
                input.decided = true;
                input.path = options_.files_from;
                input.report.fail(options_.files_from,
                                  "cannot read the list: " + error_text(errno));
                return false;
            }
        }
    }
    const int end = options_.null_separated ? '\0' : '\n';
    for (;;) {
        if (std::ferror(list_)) {
            list_done_ = true;
            input.decided = true;
            input.path = shown_input(options_.files_from);
            input.report.fail(input.path, "cannot read the list: " + error_text(errno));
            return false;
        }
        name.clear();
        int c;
        while ((c = std::fgetc(list_)) != EOF && c != end) name += static_cast<char>(c);
        // The end of the file also closes a last name that has no terminator: "a\nb" gives "a",
        // then "b".
        if (c == EOF && name.empty()) {
            list_done_ = true;
            return false;
        }
        // A list written on Windows ends its lines with CR LF.
        if (!options_.null_separated && !name.empty() && name.back() == '\r') name.pop_back();
        // Empty names are skipped, so "a\n\nb" gives two names.
        if (!name.empty()) return true;
    }
}

}  // namespace cli
