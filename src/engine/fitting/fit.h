// Fitting audio for its destination: mixing channels, resampling, normalizing the peak.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/base/audio.h"

namespace mve {

// fit_reader whose note names what the audio was fitted for ("... for usr"); `rate` or
// `channels` 0 keeps the source's. The note ("resampled 44100 Hz stereo to 8000 Hz mono for
// usr") goes into `status` when anything changes; normalizing runs its first pass here.
std::unique_ptr<SampleReader> fit_reader_for(std::unique_ptr<SampleReader> source, int32_t rate,
                                             int32_t channels, bool normalize,
                                             const std::string& purpose, Status& status);

// "mono", "stereo", "3 channels".
std::string channel_words(int32_t channels);

// The peak that normalizing moves a signal's to, in dBFS.
constexpr double NORMALIZED_PEAK_DBFS = -1.0;

}  // namespace mve
