// `modemvoice info`: what each file holds, from the engine's facts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats.h"

namespace cli {

struct InfoOptions {
    std::vector<std::string> files;
    bool json = false;
    std::optional<std::string> from;  // a format's word
    // How a LIN file is read; what is not given takes the engine's default.
    bool lin_16bit = false, lin_signed = false;
    std::optional<int32_t> rate;
};

// What info says of one file: its JSON object (one line, without its line end) and, when the
// file is read, its block of text; or why it is refused.
struct InfoEntry {
    bool ok = false;
    std::string json;   // for a refused file: {"file": ..., "error": ...}
    std::string lines;  // the lines under the file's name (ok only)
    std::string error;  // the reason (refused only)
};

// Describes a file of this content, whole in memory, that goes by `path` (whose extension tells
// the format when neither --from nor the content does), as run_info describes the file.
InfoEntry describe_bytes(const std::string& path, const unsigned char* data, std::size_t size,
                         const InfoOptions& options);
// Reads the file at `path` ("-": standard input) and describes it.
InfoEntry describe_file(const std::string& path, const InfoOptions& options);

// Prints the entry of each file: text on standard output, or one JSON object per line; the
// reason of each refused file on standard error. The exit status: 0 when every file was read,
// else 1.
int run_info(const InfoOptions& options);

}  // namespace cli
