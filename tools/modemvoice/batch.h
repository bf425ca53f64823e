// Many inputs into one folder: each converted on its own, failures reported and passed over, a
// summary at the end; optionally across several worker processes (the library's settings are
// process-wide, so workers are processes), reported in input order either way.
#pragma once

#include <string>
#include <vector>

#include "convert.h"

namespace cli {

struct BatchOptions {
    std::vector<std::string> inputs;
    std::string folder;
    unsigned jobs = 1;
    bool quiet = false;
    ConvertOptions convert;  // convert.to is set
};

// The exit status: 0 when every input was converted, 2 when the engine refused the options of
// one, else 1.
int run_batch(const BatchOptions& options);

}  // namespace cli
