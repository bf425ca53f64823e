// One file converted: formats found, the output checked, one or two library conversions with a
// lossless binary PVF in memory between them, fitted for the destination where asked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats.h"
#include "messages.h"
#include "progress.h"

namespace cli {

struct ConvertOptions {
    std::optional<std::string> from;  // a format's word; else from the input's name and content
    std::optional<std::string> to;    // a format's word; else from the output's name
    // What is not given here takes the engine's default.
    std::optional<std::string> modem;  // a modem's word, for an RMD output
    std::optional<int32_t> compression;
    std::optional<int32_t> pvf_bits;
    bool pvf_text = false;
    bool lin_16bit = false, lin_signed = false;  // the form of a LIN input or output
    // --rate: the rate of a LIN input; for any other input, the rate the output is resampled to.
    std::optional<int32_t> rate;
    bool fit = true;  // downmix and resample what an RMD output's modem does not take
    bool mono = false;
    bool normalize = false;
    // The output's sample width as given (--bits); without it the engine's default holds: 16
    // bits, or the source's width where it is wider.
    std::optional<int32_t> bits;
    // A file output takes its file input's access and modification times.
    bool preserve_time = true;
    // Options of the engine's table handed on as given (the Opus bit rate, the MP3 quality).
    std::vector<std::pair<std::string, std::string>> engine;
};

// Whether this build's conversion takes `value` for the option `key` of the engine's table;
// `why` says why not.
bool takes_option(const std::string& key, const std::string& value, std::string& why);

// Whether the engine takes the options together for `inputs` into the format `to`, as far as
// it can tell without the files (mve_options_check, once for each input format their names
// or --from give); `why` says why not.
bool check_conversion(const ConvertOptions& options, const std::vector<std::string>& inputs,
                      const std::string& to, std::string& why);

// Converts `input` ("-": standard input) to `output` ("-": standard output). The report holds
// a note of any fitting done, or one failure line. `progress`, when set, is told how far the
// conversion is as it goes.
Report convert_file(const std::string& input, const std::string& output,
                    const ConvertOptions& options, const ProgressHook& progress = {});

}  // namespace cli
