// `modemvoice info`: what each file holds, from the library's own header readers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "formats.h"
#include "library.h"

namespace cli {

struct InfoOptions {
    std::vector<std::string> files;
    bool json = false;
    std::optional<Format> from;
    LibrarySettings library =
        library_defaults();  // how a LIN file is read (width, signedness, rate)
};

// The exit status: 0 when every file was read, else 1.
int run_info(const InfoOptions& options);

}  // namespace cli
