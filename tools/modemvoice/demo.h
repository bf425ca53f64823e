// `modemvoice demo [DIR]`: a few seconds of synthetic speech through every modem coding and
// back, with a table of sizes and signal-to-noise ratios; the files stay in DIR.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

int run_demo(const std::string& folder);

// The signal-to-noise ratio in dB of `decoded` against `original` (PVF samples, mono, the same
// rate), at the delay between them (within +-max_lag samples) where they agree best.
double aligned_snr(const std::vector<int32_t>& original, const std::vector<int32_t>& decoded,
                   int max_lag, int* lag_found);

}  // namespace cli
