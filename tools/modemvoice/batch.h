// Many inputs into one folder: each converted on its own, failures reported and passed over, a
// summary at the end; optionally across several worker processes (the library's settings are
// process-wide, so workers are processes), reported in input order either way. The inputs are
// taken one at a time (folders walked, lists read as they go), so that a batch of any size
// keeps to a small, bounded memory.
#pragma once

#include <string>
#include <vector>

#include "convert.h"
#include "inputs.h"

namespace cli {

struct BatchOptions {
    InputOptions inputs;  // inputs.extension is set
    unsigned jobs = 1;
    bool quiet = false;
    // --update: an output as new as its source is left as it is.
    bool update = false;
    ConvertOptions convert;  // convert.to is set
};

// The exit status: 0 when every input was converted (or was up to date), 2 when the engine
// refused the options of one, else 1.
int run_batch(const BatchOptions& options);

}  // namespace cli
