// libsamplerate's sinc converters as rows of the resampler measurement: the benchmark's alone,
// measured beside the engine's rows (mve::resampler_table()), which the engine does not carry.
#pragma once

#include <vector>

#include "engine/fitting/resample.h"

namespace bench {

// src-sinc-best, src-sinc-medium and src-sinc-fastest, streaming as the engine's rows do.
const std::vector<mve::ResamplerRow>& src_resampler_rows();

}  // namespace bench
