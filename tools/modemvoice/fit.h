// Fitting audio for its destination, on PVF samples in memory: downmix to mono, resample with
// libsamplerate's best sinc converter, raise the peak to -1 dBFS.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

struct Audio {
    int32_t channels = 1;
    int32_t rate = 8000;
    std::vector<int32_t> samples;  // PVF samples, channels interleaved
};

struct FitRequest {
    bool mono = false;
    std::optional<int32_t> rate;
    bool normalize = false;

    // Whether anything would change audio of this shape.
    bool changes(int32_t channels, int32_t rate) const;
};

// Changes the audio as asked. `done` says what was done, in words ("resampled 44100 Hz stereo
// to 8000 Hz mono"); false with `error` when the resampler failed.
bool fit(Audio& audio, const FitRequest& request, std::string& done, std::string& error);

// "mono", "stereo", "3 channels".
std::string channel_words(int32_t channels);

}  // namespace cli
