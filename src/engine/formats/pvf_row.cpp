// The PVF row: the library's hub format, binary ("PVF1") or decimal text ("PVF2"), read and
// written with the library's own header and sample code.
#include <cstring>

#include "engine/base/facts.h"
#include "engine/formats/library_bridge.h"

namespace mve {

namespace {

// The newline is part of the match, so "PVF1" followed by any other byte is refused. The size test
// comes first, which keeps memcmp from reading past an input shorter than five bytes.
bool detect(const unsigned char* bytes, std::size_t size) {
    return size >= 5 &&
           (std::memcmp(bytes, "PVF1\n", 5) == 0 || std::memcmp(bytes, "PVF2\n", 5) == 0);
}

// No option affects reading, so the unnamed parameter is there only to fit the row's function
// type.
std::unique_ptr<SampleReader> open_reader(ByteSource& in, const Options&, Status& status) {
    return pvf_sample_reader(in, status);
}

// Both limits are themselves accepted, and so is a rate of 0. A refusal returns before the sample
// writer is made, so nothing has gone to `out` by then.
std::unique_ptr<SampleWriter> open_writer(ByteSink& out, const AudioShape& shape,
                                          const Options& options, Status& status) {
    // Only what the library reads back is written.
    if (shape.rate < 0 || shape.rate > mv::PVF_MAX_SPEED) {
        status.fail(MVE_ERR_UNSUPPORTED,
                    "its rate of " + std::to_string(shape.rate) + " Hz is above the " +
                        std::to_string(mv::PVF_MAX_SPEED) + " Hz that a PVF can carry");
        return nullptr;
    }
    if (shape.channels < 1 || shape.channels > mv::PVF_MAX_CHANNELS) {
        status.fail(MVE_ERR_UNSUPPORTED, "its " + std::to_string(shape.channels) +
                                             " channels are more than a PVF can carry (1 to " +
                                             std::to_string(mv::PVF_MAX_CHANNELS) + ")");
        return nullptr;
    }
    return pvf_sample_writer(out, shape, options.pvf_text ? 1 : 0, options.pvf_bits, status);
}

// Counting reads through the samples, so the input is no longer at its start afterwards.
bool describe(ByteSource& in, const Options&, Facts& facts, Status& status) {
    PvfInput pvf;
    if (!pvf.open(in, status)) return false;
    const mv::PvfHeader h = pvf.header();
    // Every sample the library's reader gives (the samples of a text PVF are counted only so).
    int64_t samples = 0;
    mv::PvfSample block[4096];
    // The count is of single values across all channels: reads of 4096, 4096 and 808 make 9000
    // samples, which is 4500 frames in stereo.
    for (int64_t n; (n = pvf.read(block, 4096)) > 0;) samples += n;
    FactList f(facts);
    f.common("PVF", std::to_string(h.bits) + "-bit PCM, " + (h.ascii ? "decimal text" : "binary"));
    f.text("form", "form", h.ascii ? "text" : "binary", h.ascii ? "text (PVF2)" : "binary (PVF1)");
    f.number("speed", "speed", h.speed, std::to_string(h.speed) + " Hz");
    // The division rounds down: 9001 stereo samples give 4500 frames, while the samples fact still
    // says 9001.
    const int64_t frames = samples / h.channels;
    f.number("samples", "samples", samples,
             std::to_string(samples) +
                 (h.channels > 1 ? " (" + std::to_string(frames) + " per channel)" : ""));
    f.shape(h.channels, h.speed, h.bits, frames);
    return true;
}

}  // namespace

// Without extern, a const at namespace scope would be visible in this source file only.
extern const LibraryFormat PVF_LIBRARY = {true, Driver::RmdToPvf, Driver::PvfToRmd};

// The row ends at the library pointer; the check, fit, fit_for and explain functions that RMD_ROW
// adds after it are left at their defaults here.
extern const FormatRow PVF_ROW = {{"pvf", "portable voice format (linear samples, binary or text)",
                                   ".pvf", "pvf-bits pvf-text", 1, 1, ""},
                                  detect,
                                  open_reader,
                                  open_writer,
                                  describe,
                                  &PVF_LIBRARY};

}  // namespace mve
