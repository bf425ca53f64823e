// The WAV row for the forms the library reads and writes (8- and 16-bit PCM, A-law and mu-law
// in; 8-, 16- and 32-bit PCM out), through the library's WAV drivers. Any other WAV goes to the
// next WAV row of the table.
#include "wav/wav.h"

#include <cstring>

#include "core/report.h"
#include "engine/facts.h"
#include "engine/library.h"

namespace mve {

namespace {

// Puts the library's WAV drivers behind one row of function pointers: recognising, reading,
// writing and describing a WAV. Reading and describing both start with read_header; open_reader
// then refuses what the library or a PVF cannot carry before it hands the input to decoded_reader.
// Writing settles the sample width first and passes it on in the library's forms. Refusals go into
// the Status, and detect is asked again there to tell a WAV of an unsupported kind from input that
// is no WAV at all.
bool detect(const unsigned char* bytes, std::size_t size) {
    return size >= 12 && std::memcmp(bytes, "RIFF", 4) == 0 &&
           std::memcmp(bytes + 8, "WAVE", 4) == 0;
}

// `data_offset` is what the library's stream had consumed once the header was read, which describe
// uses as the start of the samples.
struct Header {
    mv::WavHeader wav{};
    int64_t data_offset = 0;
};

// The header as the library's reader takes it, from the first bytes, or from the whole input
// where its chunks reach further and it can be read again. False with the reader's message.
bool read_header(ByteSource& in, Header& h, std::string& message) {
    const auto parse = [&](ByteSource& source) {
        mv::Stream* stream = engine_input_stream(source);
        if (!stream) return false;
        // Cleared for each attempt, so that a second parse does not carry the message of the
        // first.
        message.clear();
        bool ok;
        {
            mv::ReportCapture capture(message);
            ok = mv::wav_read_header(stream, h.wav);
        }
        // Asked while the stream is still open, since the next line closes it.
        h.data_offset = engine_stream_consumed(stream);
        mv::close_input_stream(stream);
        return ok;
    };
    const auto& head = in.head(DETECT_BYTES);
    // The first attempt parses a memory source over the head bytes, so `in` itself is not read by
    // it.
    mve_end bytes{mve_end::Kind::Memory};
    bytes.data = head.data();
    bytes.size = head.size();
    Status ignored;
    auto first = open_source(bytes, ignored);
    if (parse(*first)) return true;
    // A head shorter than DETECT_BYTES already holds the whole input, so a second parse would find
    // nothing more. An input that cannot seek could not be put back afterwards.
    if (head.size() < DETECT_BYTES || !in.seekable()) return false;
    const bool ok = parse(in);
    // Done whether or not the parse succeeded: callers expect the input at its start, both for the
    // conversion and for another look at its head.
    in.rewind();
    return ok;
}

const char* tag_name(uint16_t tag) {
    switch (tag) {
        case mv::WAV_FORMAT_PCM:
            return "PCM";
        case mv::WAV_FORMAT_ALAW:
            return "A-law";
        case mv::WAV_FORMAT_MULAW:
            return "mu-law";
        default:
            return "other";
    }
}

// Whether the library's sample loop reads this coding.
bool readable(const mv::WavHeader& w) { return w.bits_per_sample == 16 || w.bits_per_sample == 8; }

std::string refused(const std::string& message) {
    return "the WAV file is refused: " +
           (message.empty() ? std::string("not a WAV file") : message);
}

std::unique_ptr<SampleReader> open_reader(ByteSource& in, const Options& options, Status& status) {
    Header h;
    std::string message;
    if (!read_header(in, h, message)) {
        // A RIFF WAVE file that the library refuses may still be read by another row.
        const auto& head = in.head(DETECT_BYTES);
        // Input with the RIFF and WAVE marks fails as unsupported, which leaves it to another row;
        // anything else gets the conversion's own error code.
        status.fail(detect(head.data(), head.size()) ? MVE_ERR_UNSUPPORTED : ERR_WAV_TO_PVF,
                    "the library refused it: " + message + "; " + code_words(ERR_WAV_TO_PVF));
        return nullptr;
    }
    if (!readable(h.wav)) {
        status.fail(MVE_ERR_UNSUPPORTED, "the library does not read " +
                                             std::to_string(h.wav.bits_per_sample) +
                                             "-bit WAV samples");
        return nullptr;
    }
    // Compared as unsigned, so that a rate such as 3000000000 is refused here and does not turn
    // negative in the cast to int32_t below.
    if (h.wav.sample_rate > static_cast<uint32_t>(mv::PVF_MAX_SPEED)) {
        status.fail(MVE_ERR_UNSUPPORTED,
                    "its rate of " + std::to_string(h.wav.sample_rate) + " Hz is above the " +
                        std::to_string(mv::PVF_MAX_SPEED) + " Hz that a PVF can carry");
        return nullptr;
    }
    if (h.wav.channels < 1 || h.wav.channels > mv::PVF_MAX_CHANNELS) {
        status.fail(MVE_ERR_UNSUPPORTED, "its " + std::to_string(h.wav.channels) +
                                             " channels are more than a PVF can carry (1 to " +
                                             std::to_string(mv::PVF_MAX_CHANNELS) + ")");
        return nullptr;
    }
    AudioShape shape;
    shape.channels = h.wav.channels;
    shape.rate = static_cast<int32_t>(h.wav.sample_rate);
    // A-law and mu-law expand to 16-bit values.
    shape.bits = h.wav.format_tag == mv::WAV_FORMAT_PCM ? h.wav.bits_per_sample : 16;
    return decoded_reader(in, Driver::WavToPvf, library_forms(options), shape, status);
}

// The width written: the one asked for, else 16 bits, or 32 for a source wider than 16.
int32_t output_bits(const AudioShape& shape, const Options& options) {
    // A requested width is returned unchecked; open_writer rejects the ones the library cannot
    // write. With no request, an 8-bit source gives 16 and a 24-bit source gives 32.
    if (options.bits) return *options.bits;
    return shape.bits > 16 ? 32 : 16;
}

std::unique_ptr<SampleWriter> open_writer(ByteSink& out, const AudioShape& shape,
                                          const Options& options, Status& status) {
    const int32_t bits = output_bits(shape, options);
    if (bits != 8 && bits != 16 && bits != 32) {
        status.fail(
            MVE_ERR_UNSUPPORTED,
            "the library writes WAV samples of 8, 16 or 32 bits, not " + std::to_string(bits));
        return nullptr;
    }
    LibraryForms forms = library_forms(options);
    // Replaces whatever width the options gave the forms, so the driver writes the width just
    // checked.
    forms.wav_bits = bits;
    return encoding_writer(out, Driver::PvfToWav, forms, shape, status);
}

// Describes any header the library can parse, without the width, rate and channel limits of
// open_reader, so a file may be described here and still be refused for reading.
bool describe(ByteSource& in, const Options&, Facts& facts, Status& status) {
    Header h;
    std::string message;
    if (!read_header(in, h, message)) {
        const auto& head = in.head(DETECT_BYTES);
        return status.fail(detect(head.data(), head.size()) ? MVE_ERR_UNSUPPORTED : MVE_ERR_FORMAT,
                           refused(message));
    }
    const mv::WavHeader& w = h.wav;
    FactList f(facts);
    std::string codec = tag_name(w.format_tag);
    // Only PCM names its width, as in "PCM 16-bit"; the others show the tag's name alone.
    if (w.format_tag == mv::WAV_FORMAT_PCM)
        codec += " " + std::to_string(w.bits_per_sample) + "-bit";
    f.common("WAV", codec);
    f.number("format_tag", "format tag", w.format_tag,
             std::to_string(w.format_tag) + " (" + tag_name(w.format_tag) + ")");
    const int64_t size = in.size();
    int64_t present = w.data_length;
    if (size >= 0) {
        // A file of 1000 bytes whose samples start at 44 has 956 present; one that ends at or
        // before the offset has 0.
        present = size > h.data_offset ? size - h.data_offset : 0;
    } else {
        in.seek(h.data_offset, 0);
        unsigned char chunk[64 * 1024];
        present = 0;
        // Without a known size the bytes are counted by reading to the end, which uses up the
        // input.
        for (int64_t n; (n = in.read(chunk, sizeof chunk)) > 0;) present += n;
    }
    // Chunks after the samples are counted in `present` too, so the stated length is the upper
    // limit. With 1000 stated and 956 present, the text is "1000 bytes stated, 956 present".
    const int64_t data = std::min<int64_t>(w.data_length, present);
    std::string text = std::to_string(w.data_length) + " bytes";
    if (data < w.data_length) text += " stated, " + std::to_string(data) + " present";
    f.number("data_bytes", "data", data, text);
    if (data < w.data_length) f.number("data_bytes_stated", "", w.data_length, "");
    // Bits are rounded up to whole bytes: 16-bit stereo has frames of 4 bytes, so 956 bytes make
    // 239 frames, and an incomplete last frame is not counted. A header with no channels or no
    // bits gives 0 frames instead of a division by zero.
    const int64_t frame = static_cast<int64_t>(w.channels) * ((w.bits_per_sample + 7) / 8);
    f.shape(w.channels, w.sample_rate, w.bits_per_sample, frame ? data / frame : 0);
    return true;
}

}  // namespace

// A const object at namespace scope is private to its source file unless declared `extern`; the
// same holds for the row below.
extern const LibraryFormat WAV_LIBRARY = {false, Driver::WavToPvf, Driver::PvfToWav};

// The functions above have internal linkage, so other sources reach them only through these
// pointers.
extern const FormatRow WAV_ROW = {{"wav", "WAV (PCM, A-law, mu-law)", ".wav .wave", "bits", 1, 1},
                                  detect,
                                  open_reader,
                                  open_writer,
                                  describe,
                                  &WAV_LIBRARY};

}  // namespace mve
