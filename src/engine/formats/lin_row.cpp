// The LIN row: headerless linear samples, 8 or 16 bits, signed or offset binary, at a rate that
// the options give (the file carries none), through the library's LIN drivers.
#include "engine/base/facts.h"
#include "engine/formats/library_bridge.h"
#include "engine/formats/pcm_reader.h"

namespace mve {

namespace {

std::string form_words(bool wide, bool is_signed) {
    return std::string(wide ? "16-bit" : "8-bit") + (is_signed ? " signed" : " offset binary");
}

std::unique_ptr<SampleReader> open_reader(ByteSource& in, const Options& options, Status& status) {
    if (!options.lin_form_given())
        status.note("read as LIN of " + form_words(false, false) + " samples at " +
                    std::to_string(options.lin_rate()) +
                    " Hz, as LIN carries no header (--rate, --lin-16bit and --lin-signed give "
                    "another form)");
    AudioShape shape;
    shape.rate = options.lin_rate();
    shape.channels = 1;
    shape.bits = options.lin_wide() ? 16 : 8;
    // Every whole sample of the file (a lone last byte of 16-bit samples is none).
    if (const int64_t size = in.size(); size >= 0)
        shape.frames = size / (options.lin_wide() ? 2 : 1);
    // Constant-size samples from the first byte: read straight, from any frame.
    PcmForm form;
    form.bytes = options.lin_wide() ? 2 : 1;
    form.is_signed = options.lin_is_signed();
    form.shape = shape;
    return pcm_reader(in, form, status);
}

std::unique_ptr<SampleWriter> open_writer(ByteSink& out, const AudioShape& shape,
                                          const Options& options, Status& status) {
    if (shape.channels != 1 || shape.rate != 8000 || options.lin_wide() ||
        options.lin_is_signed()) {
        std::string back = "--rate " + std::to_string(shape.rate);
        if (options.lin_wide()) back += " --lin-16bit";
        if (options.lin_is_signed()) back += " --lin-signed";
        std::string text = "wrote " + form_words(options.lin_wide(), options.lin_is_signed()) +
                           " LIN at " + std::to_string(shape.rate) + " Hz";
        std::string after;
        if (shape.channels != 1) {
            text += ", " + channel_words(shape.channels) + " interleaved";
            after = " (as one channel: LIN does not record how many it has)";
        }
        status.note(text + "; LIN carries no header: read it back with " + back + after);
    }
    const mv::LinForm form = library_forms(options).lin;
    CodecOutput codec;
    codec.make = [form] { return mv::lin_encoder(form); };
    codec.failure_code = ERR_PVF_TO_LIN;
    return codec_writer(out, std::move(codec), shape, status);
}

// LIN records no channel count and is read back as one channel, so an output of more is mixed
// down (unless fitting is off, when the channels are interleaved as the library writes them).
bool fit(AudioShape& target, bool, const Options&, Status&) {
    target.channels = 1;
    return true;
}

std::string fit_for(const Options&) { return "LIN"; }

bool describe(ByteSource& in, const Options& options, Facts& facts, Status&) {
    int64_t size = in.size();
    if (size < 0) {
        unsigned char chunk[64 * 1024];
        size = 0;
        for (int64_t n; (n = in.read(chunk, sizeof chunk)) > 0;) size += n;
    }
    const bool wide = options.lin_wide();
    FactList f(facts);
    f.common("none (headerless)", form_words(wide, options.lin_is_signed()) + " PCM");
    f.add("signed", "signed", options.lin_is_signed() ? "true" : "false",
          options.lin_is_signed() ? "yes" : "no (offset binary)");
    f.number("data_bytes", "data", size, std::to_string(size) + " bytes");
    const int64_t samples = size / (wide ? 2 : 1);
    f.number("samples", "samples", samples);
    f.shape(1, options.lin_rate(), wide ? 16 : 8, samples,
            std::to_string(options.lin_rate()) + " Hz (as given; LIN has no header)");
    return true;
}

}  // namespace

extern const LibraryFormat LIN_LIBRARY = {false, Driver::LinToPvf, Driver::PvfToLin};

extern const FormatRow LIN_ROW = {
    {"lin", "headerless linear samples (8 or 16 bits, signed or offset binary)", ".lin .raw",
     "rate lin-16bit lin-signed", 1, 1, "rate lin-16bit lin-signed"},
    nullptr,
    open_reader,
    open_writer,
    describe,
    &LIN_LIBRARY,
    nullptr,
    fit,
    fit_for,
    nullptr,
    true};

}  // namespace mve
