// Streaming sample-rate conversion of interleaved double frames, one row per converter; the
// engine uses the row chosen by measurement (bench/resampler_measure, which adds rows of its own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mve {

class Resampler {
public:
    virtual ~Resampler() = default;
    // Converts `count` frames and appends what comes out to `out`; `last` flushes the
    // converter's delay line after them. False with `error` on failure. A converter may hold
    // back some of what they make (where the rate rises steeply, far more than they are):
    // drain() hands it over.
    virtual bool process(const double* frames, std::size_t count, bool last,
                         std::vector<double>& out, std::string& error) = 0;
    // Appends up to about `frames` of what the converter holds back; none when it holds none.
    virtual bool drain(std::size_t frames, std::vector<double>& out, std::string& error) = 0;
    // Ready for a fresh signal with the same rates (a second pass over the input).
    virtual bool reset(std::string& error) = 0;
};

struct ResamplerRow {
    const char* name;
    // Null with `error` when the converter refuses the rates or the channel count.
    std::unique_ptr<Resampler> (*make)(double from, double to, int channels, std::string& error);
};

// process(), then drain() until the converter holds nothing back: all that `count` frames make.
bool process_all(Resampler& resampler, const double* frames, std::size_t count, bool last,
                 std::vector<double>& out, std::string& error);

// The engine's converters (libsoxr's qualities), the chosen one first.
const std::vector<ResamplerRow>& resampler_table();

// The engine's converter.
std::unique_ptr<Resampler> make_resampler(double from, double to, int channels, std::string& error);

}  // namespace mve
