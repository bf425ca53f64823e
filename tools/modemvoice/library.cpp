// Calls into the shared library.
#include "library.h"

#include <cerrno>
#include <optional>

#include "platform.h"

namespace cli {

// PVF would fall into the default and be read as LIN, which is why callers must rule it out first.
Step step_to_pvf(Format from) {
    switch (from) {
        case Format::Rmd:
            return Step::RmdToPvf;
        case Format::Wav:
            return Step::WavToPvf;
        default:
            return Step::LinToPvf;
    }
}

Step step_from_pvf(Format to) {
    switch (to) {
        case Format::Rmd:
            return Step::PvfToRmd;
        case Format::Wav:
            return Step::PvfToWav;
        default:
            return Step::PvfToLin;
    }
}

const char* step_name(Step step) {
    // There is no default case, so a compiler that checks enum switches can point out a step added
    // without a name.
    switch (step) {
        case Step::RmdToPvf:
            return "RmdToPvf";
        case Step::PvfToRmd:
            return "PvfToRmd";
        case Step::PvfToWav:
            return "PvfToWav";
        case Step::WavToPvf:
            return "WavToPvf";
        case Step::PvfToLin:
            return "PvfToLin";
        case Step::LinToPvf:
            return "LinToPvf";
    }
    return "?";
}

const LibrarySettings& library_defaults() {
    // Read once and kept. It has to happen before the first run_step, which overwrites the same
    // settings; a later first call would return those instead.
    static const LibrarySettings defaults = [] {
        LibrarySettings s{};
        GetPvfParameters(&s.pvf_text, &s.pvf_bits);
        GetRmdParameters(&s.modem, &s.compression);
        GetWavParameters(&s.wav_bits);
        GetLinParameters(&s.lin_16bit, &s.lin_signed, &s.lin_rate);
        return s;
    }();
    return defaults;
}

// The settings belong to the library, not to a call. Setting all of them each time keeps one
// conversion's choices from leaking into the next, and it means that two calls must not run at
// once.
StepResult run_step(Step step, const LibrarySettings& s, const End& input, const End& output) {
    SetPvfParameters(s.pvf_text, s.pvf_bits);
    SetRmdParameters(s.modem, s.compression);
    SetWavParameters(s.wav_bits);
    SetLinParameters(s.lin_16bit, s.lin_signed, s.lin_rate);
    SetInputLocation(input.memory ? LOCATION_MEMORY : LOCATION_FILE);
    SetOutputLocation(output.memory ? LOCATION_MEMORY : LOCATION_FILE);
    // The exports take one untyped pointer per end; the location set above decides whether it is
    // read as a path or as a descriptor, so the two must agree.
    const void* in = input.memory ? static_cast<const void*>(input.memory) : input.path;
    void* out = output.memory ? static_cast<void*>(output.memory)
                              : static_cast<void*>(const_cast<char*>(output.path));

    // The WAV code prints its refusals on standard error: catch them for the message.
    std::optional<StderrCapture> capture;
    if (step == Step::WavToPvf || step == Step::PvfToWav) capture.emplace();

    StepResult result;
    // Cleared so that a value left by earlier work is not taken for this call's cause.
    errno = 0;
    switch (step) {
        case Step::RmdToPvf:
            result.code = RmdToPvf(in, out);
            break;
        case Step::PvfToRmd:
            result.code = PvfToRmd(in, out);
            break;
        case Step::PvfToWav:
            result.code = PvfToWav(in, out);
            break;
        case Step::WavToPvf:
            result.code = WavToPvf(in, out);
            break;
        case Step::PvfToLin:
            result.code = PvfToLin(in, out);
            break;
        case Step::LinToPvf:
            result.code = LinToPvf(in, out);
            break;
    }
    // Saved before the capture is finished, since that work may change errno itself.
    result.errnum = errno;
    if (capture) result.library_message = capture->finish();
    return result;
}

}  // namespace cli
