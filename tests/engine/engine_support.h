// Helpers for the engine's tests: calls through the C API with memory ends, a synthetic voice
// signal, and inputs of every library format made by the 19-export library itself.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "modemvoice_engine.h"
#include "support.h"

using Options = std::vector<std::pair<std::string, std::string>>;

// An options object with the given keys set (every one must be accepted).
mve_options* make_options(const Options& options);

struct EngineRun {
    int32_t code = 0;
    mve_status status{};
    Bytes output;
};

// Converts `input` (named `in_name`, "" for none) into a buffer named `out_name`.
EngineRun engine_convert(const Bytes& input, const std::string& in_name,
                         const std::string& out_name, const Options& options = {});

// Binary 32-bit PVF of `seconds` of a voice-like signal (three tones with a slow swell) at
// `rate` Hz, `channels` channels, peak about -6 dBFS.
Bytes voice_pvf(int32_t rate, int32_t channels = 1, double seconds = 0.5);

// One export conversion with the settings given; the memory output, or failure.
struct ExportSettings {
    int32_t pvf_ascii = 0, pvf_bits = 32;
    int32_t modem = 0, compression = 1;
    int32_t wav_bits = 16;
    int32_t lin_16bit = 0, lin_signed = 0, lin_rate = 8000;
};
Outcome export_convert(ConvertFn fn, const ExportSettings& s, const Bytes& input);

// The facts of `info` as key -> JSON text.
std::map<std::string, std::string> engine_info(const Bytes& input, const std::string& name,
                                               const Options& options = {}, int32_t* code = nullptr,
                                               std::string* message = nullptr);
