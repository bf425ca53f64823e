// The engine tests' helpers.
#include "engine_support.h"

#include <cmath>

// Runs the tests' conversions through the engine's C API and through the library's exports, and
// builds the PVF signal they are fed. On the engine side a run makes its ends and options, calls
// the engine, copies the results into C++ values and then frees the handles. Options are set in
// the order given; a refused one fails the test without stopping the run, and the options object
// is the caller's to free. On the export side the settings live in the loaded API, so it is reset
// before and after a run.
mve_options* make_options(const Options& options) {
    mve_options* o = mve_options_new();
    for (const auto& [key, value] : options) {
        mve_status status{};
        EXPECT_EQ(mve_options_set(o, key.c_str(), value.c_str(), &status), MVE_OK)
            << key << "=" << value << ": " << status.message;
    }
    return o;
}

EngineRun engine_convert(const Bytes& input, const std::string& in_name,
                         const std::string& out_name, const Options& options) {
    EngineRun run;
    mve_end* in = mve_end_memory(input.data(), input.size());
    if (!in_name.empty()) mve_end_set_name(in, in_name.c_str());
    mve_end* out = mve_end_buffer();
    mve_end_set_name(out, out_name.c_str());
    mve_options* o = make_options(options);
    run.code = mve_convert(in, out, o, nullptr, nullptr, &run.status);
    size_t size = 0;
    const auto* data = static_cast<const uint8_t*>(mve_end_data(out, &size));
    // Must come before the end that holds the data is freed; after a failure the output stays
    // empty.
    if (run.code == MVE_OK) run.output.assign(data, data + size);
    mve_options_free(o);
    mve_end_free(in);
    mve_end_free(out);
    return run;
}

Bytes voice_pvf(int32_t rate, int32_t channels, double seconds) {
    Bytes out =
        bytes_of("PVF1\n" + std::to_string(channels) + " " + std::to_string(rate) + " 32\n");
    // The cast drops a part frame: 0.5 s at 8000 Hz is 4000 frames.
    const auto frames = static_cast<int>(seconds * rate);
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double swell = 0.6 + 0.4 * std::sin(2 * M_PI * 3 * t);
        for (int c = 0; c < channels; ++c) {
            // The tones differ by channel (300 Hz, then 340 Hz), so swapped or mixed channels
            // change the bytes. Their amplitudes add up to at most 0.5.
            const double v = swell * (0.25 * std::sin(2 * M_PI * (300 + 40 * c) * t) +
                                      0.15 * std::sin(2 * M_PI * 1170 * t) +
                                      0.1 * std::sin(2 * M_PI * 2450 * t));
            const auto s = static_cast<int32_t>(std::lround(v * 0x800000));
            const Bytes b = le32(static_cast<uint32_t>(s));
            out.insert(out.end(), b.begin(), b.end());
        }
    }
    return out;
}

Outcome export_convert(ConvertFn fn, const ExportSettings& s, const Bytes& input) {
    const Api& api = loaded_api();
    api.reset();
    api.SetPvfParameters(s.pvf_ascii, s.pvf_bits);
    api.SetRmdParameters(s.modem, s.compression);
    api.SetWavParameters(s.wav_bits);
    api.SetLinParameters(s.lin_16bit, s.lin_signed, s.lin_rate);
    Outcome r = convert(api, fn, input, Where::Memory, Where::Memory);
    api.reset();
    return r;
}

std::map<std::string, std::string> engine_info(const Bytes& input, const std::string& name,
                                               const Options& options, int32_t* code,
                                               std::string* message) {
    std::map<std::string, std::string> facts;
    mve_end* in = mve_end_memory(input.data(), input.size());
    if (!name.empty()) mve_end_set_name(in, name.c_str());
    mve_options* o = make_options(options);
    mve_status status{};
    mve_info* info = mve_info_read(in, o, &status);
    if (code) *code = status.code;
    if (message) *message = status.message;
    // When the input is refused, info is null and the map comes back empty; code and message have
    // been stored by then.
    for (int32_t i = 0; info && i < mve_info_count(info); ++i) {
        const mve_fact* f = mve_info_fact(info, i);
        facts[f->key] = f->json;
    }
    mve_info_free(info);
    mve_options_free(o);
    mve_end_free(in);
    return facts;
}
