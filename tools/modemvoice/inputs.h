// The inputs of a batch, one at a time: the operands, folders walked (-r), and the names of a
// list (--files-from), each with the output it goes to under -o DIR. Nothing is gathered: a
// walk holds only the listings of the folders it is in, a list is read as it is used.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "messages.h"
#include "platform.h"

namespace cli {

struct InputOptions {
    std::vector<std::string> operands;
    std::string files_from;  // "" for none, "-" for standard input
    bool null_separated = false;
    std::string base;  // where a list's relative names are taken from ("" for the current folder)
    bool recursive = false;
    bool follow_links = false;
    std::string folder;     // -o DIR
    std::string extension;  // of the outputs (".flac")
};

struct Input {
    std::string path;    // what is read
    std::string output;  // what is written
    // Decided without a conversion: a file passed over, a folder not walked, a listing that
    // failed. `report` then says it all.
    bool decided = false;
    Report report;
    // The operand it is (from 1), for naming an earlier input in a message; 0 for the others.
    std::size_t operand = 0;
};

class InputSource {
public:
    explicit InputSource(const InputOptions& options);
    ~InputSource();
    InputSource(const InputSource&) = delete;
    InputSource& operator=(const InputSource&) = delete;

    // The next input; false at the end.
    bool next(Input& input);
    // How many there are when that is known without walking or reading a list, else 0.
    std::size_t known_total() const { return known_total_; }

private:
    struct Frame {
        std::string path;  // the folder read
        std::string out;   // the folder its outputs go to
        std::vector<FolderEntry> entries;
        std::size_t next = 0;
        FileId id;
    };

    bool from_walk(Input& input);
    // The list's next name; false at its end, or with a decided `input` where it cannot be read.
    bool next_name(std::string& name, Input& input);
    // A file named on the command line or in the list, its output in the folder `out` below DIR;
    // or a folder, walked with its outputs below `walk_out`. False when there is nothing to
    // return yet (a walk was entered).
    bool take(const std::string& path, const std::string& out, const std::string& walk_out,
              Input& input);
    // Starts walking a folder; false when it is not walked (`input` then says why, if anything).
    bool enter(const std::string& path, const std::string& out, Input& input);

    const InputOptions& options_;
    std::size_t operand_ = 0;
    std::FILE* list_ = nullptr;
    bool list_done_ = false;
    std::vector<Frame> walk_;
    FileId output_folder_;
    std::size_t known_total_ = 0;
};

// Whether a file of this name is one the table reads (by its extension).
bool readable_name(const std::string& path);

}  // namespace cli
