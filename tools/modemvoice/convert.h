// One file converted: formats found, the output checked, one or two library conversions with a
// lossless binary PVF in memory between them, fitted for the destination where asked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "formats.h"
#include "library.h"
#include "messages.h"

namespace cli {

struct ConvertOptions {
    std::optional<Format> from;  // else from the input's extension and content
    std::optional<Format> to;    // else from the output's extension
    LibrarySettings library =
        library_defaults();  // the settings of the output (and of a LIN input)
    // --rate: the rate of a LIN input (library.lin_rate); for any other input, the rate the
    // output is resampled to.
    std::optional<int32_t> rate;
    bool fit = true;  // downmix and resample what an RMD output's modem does not take
    bool mono = false;
    bool normalize = false;
};

// Converts `input` ("-": standard input) to `output` ("-": standard output). The report holds
// a note of any fitting done, or one failure line.
Report convert_file(const std::string& input, const std::string& output,
                    const ConvertOptions& options);

}  // namespace cli
