// The info command from the library's own header readers, for builds without the engine.
#include "info.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "internals.h"
#include "messages.h"
#include "platform.h"

namespace cli {

namespace {

using Json = nlohmann::ordered_json;

// The bytes looked at; a WAV whose header reaches further is read whole.
constexpr std::size_t PREFIX_BYTES = 1 << 20;

std::string seconds_text(double seconds) {
    char text[48];
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

// A header field in quotes, on one line: a quote, a backslash and control bytes are escaped.
std::string field_text(const std::string& field) {
    std::string text = "\"";
    for (const char c : field) {
        // As an unsigned value a byte from 0x80 up stays out of the control range, where a signed
        // char would put it, and passes unescaped. A line feed becomes \x0a.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '"' || c == '\\') {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            text += escape;
        } else {
            text += c;
        }
    }
    return text + "\"";
}

// What is known of one file: fields in order, each with its JSON value and its text.
class Facts {
public:
    // JSON and text grow together, in the order of the calls. A label must not be longer than
    // label_width, or the subtraction for the padding wraps: "compression" (11) gets 2 spaces and
    // "rate" 9, so the values line up. A repeated key would replace the JSON value but add a
    // second line of text.
    void add(const char* key, const char* label, Json value, std::string text) {
        json_[key] = value;
        lines_ += "  " + std::string(label) + ":";
        lines_.append(label_width - std::string(label).size(), ' ');
        lines_ += text + "\n";
    }
    void add(const char* key, const char* label, Json value) {
        add(key, label, value, value.is_string() ? value.get<std::string>() : value.dump());
    }
    void duration(double samples_per_channel, int64_t rate) {
        // Without a rate the JSON value is null, and nothing is divided by zero. The 64-bit
        // parameter keeps a WAV's unsigned 32-bit rate from turning negative.
        if (rate > 0) {
            const double seconds = samples_per_channel / static_cast<double>(rate);
            add("duration_seconds", "duration", seconds, seconds_text(seconds));
        } else {
            add("duration_seconds", "duration", nullptr, "unknown (no sample rate)");
        }
    }
    Json& json() { return json_; }
    const std::string& lines() const { return lines_; }

private:
    static constexpr std::size_t label_width = 13;
    Json json_ = Json::object();
    std::string lines_;
};

// One object describes one file. data_ points into bytes_ or at the caller's memory, with have_
// bytes readable there; size_ is the length of the whole file, and is larger than have_ when only
// a prefix was read. Content may be read only within have_, while lengths are worked out from
// size_. The options are held by reference and must outlive the object.
class FileInfo {
public:
    FileInfo(const std::string& path, const InfoOptions& options)
        : path_(path), options_(options) {}

    // Reads the file (a prefix of it, more when a reader needs more) or standard input and
    // describes it. False with `error` set when it cannot be read or is refused.
    bool read(Facts& facts, std::string& error) {
        int errnum = 0;
        if (path_ == "-") {
            // Standard input is read to its end, since it cannot be opened again by path; with
            // size_ equal to have_, read_whole() then returns at once.
            if (!read_standard_input(bytes_, errnum))
                return fail(error, "cannot read: " + error_text(errnum));
            hold_read_bytes();
            size_ = have_;
        } else {
            const PathInfo info = look_at(path_);
            if (info.directory) return fail(error, "cannot read: it is a directory");
            if (!read_file_prefix(path_, PREFIX_BYTES, bytes_, errnum))
                return fail(error, "cannot open: " + error_text(errnum));
            hold_read_bytes();
            size_ = have_;
            // Only a full prefix can hide more: a file shorter than 1048576 bytes is already
            // whole.
            if (size_ == PREFIX_BYTES) size_ = file_size();
        }
        return describe(facts, error);
    }

    // Describes content that is whole in memory, as read() describes a file of that content.
    bool read(const unsigned char* data, std::size_t size, Facts& facts, std::string& error) {
        // The caller's memory is used in place and must last through the call. As have_ equals
        // size_, the path is never opened and serves only for its extension.
        data_ = data;
        have_ = size_ = size;
        return describe(facts, error);
    }

private:
    static bool fail(std::string& error, const std::string& text) {
        error = text;
        return false;
    }

    bool describe(Facts& facts, std::string& error) {
        std::optional<Format> format =
            options_.from ? format_from_word(*options_.from) : std::nullopt;
        // Recognised content wins over the extension. A --from word that names no format falls
        // through to the same detection.
        if (!format) format = format_from_content(data_, have_);
        if (!format) format = format_from_extension(path_);
        if (!format)
            return fail(error, "cannot tell its format from its content or name (give --from)");
        // The format's value is the index into format_words(), so the order of Format must match
        // that list.
        facts.add("format", "format", format_words()[static_cast<int>(*format)],
                  format_name(*format));
        switch (*format) {
            case Format::Rmd:
                return rmd(facts, error);
            case Format::Pvf:
                return pvf(facts, error);
            case Format::Wav:
                return wav(facts, error);
            case Format::Lin:
                return lin(facts);
        }
        return false;
    }

    // The bytes at hand are those just read into bytes_.
    void hold_read_bytes() {
        // Reading can move the vector's storage, so data_ has to be taken again after each read.
        data_ = bytes_.data();
        have_ = bytes_.size();
    }

    std::size_t file_size() {
        const auto size = static_cast<std::size_t>(look_at(path_).size);
        // Taking the larger count keeps size_ from falling below have_, whatever size is reported.
        return size > have_ ? size : have_;
    }

    bool read_whole() {
        if (have_ == size_) return true;
        int errnum = 0;
        const bool ok = read_file(path_, bytes_, errnum);
        hold_read_bytes();
        return ok;
    }

    bool rmd(Facts& facts, std::string& error) {
        internals::RmdFields rmd;
        if (!internals::read_rmd_header(data_, have_, rmd))
            return fail(error, std::string("not an RMD file the library reads: ") +
                                   result_meaning(ERR_RMD_HEADER_READ));
        const Modem* modem = modem_by_index(rmd.modem_index);
        facts.add("modem", "modem", rmd.modem,
                  field_text(rmd.modem) +
                      (modem ? std::string(" (") + modem->option + ")" : " (unknown)"));
        facts.json()["modem_option"] = modem ? Json(modem->option) : Json(nullptr);
        facts.add("compression", "compression", rmd.compression);
        facts.add("codec", "codec", codec_name(rmd.modem_index, rmd.compression));
        int32_t rate = rmd.speed;
        // A stored 0 is replaced in "speed" by the modem's default, which the duration then uses;
        // "speed_stored" keeps the 0.
        if (rmd.speed == 0 && modem) {
            rate = modem->default_rate;
            facts.add("speed", "speed", rate,
                      "0, the modem's default: " + std::to_string(rate) + " Hz");
        } else {
            facts.add("speed", "speed", rmd.speed, std::to_string(rmd.speed) + " Hz");
        }
        facts.json()["speed_stored"] = rmd.speed;
        // This cannot wrap, since a file shorter than the header was refused above. Only the
        // length of the data is needed, so a prefix is enough for a file of any size.
        const std::size_t data = size_ - internals::RMD_HEADER_BYTES;
        facts.add("data_bytes", "data", data, std::to_string(data) + " bytes");
        const std::string codec = codec_name(rmd.modem_index, rmd.compression);
        // Without a known coding the bytes cannot be turned into samples. The file still counts as
        // read, with a null duration and no sample count.
        if (codec == "unknown") {
            facts.add("duration_seconds", "duration", nullptr, "unknown (unknown coding)");
            return true;
        }
        double samples;
        if (rmd.modem_index == 0) {
            // 160 samples in each 38-byte record (or each plain 33-byte frame).
            const std::size_t unit = data % 38 != 0 && data % 33 == 0 ? 33 : 38;
            // 3800 bytes are 100 records, so 16000 samples. 3300 bytes do not divide by 38 but do
            // by 33, so they are 100 frames. A length that divides by both, such as 1254, is taken
            // as records, and an incomplete record at the end is not counted.
            samples = static_cast<double>(data / unit) * 160.0;
            facts.add("records", "records", data / unit,
                      std::to_string(data / unit) +
                          (unit == 38 ? " records of 38 bytes" : " frames of 33 bytes"));
        } else {
            // The compression is the number of bits per sample: 1000 bytes at 4 are 2000 samples.
            // At 3 they are 2666.67; the count shown is cut to 2666, while the duration keeps the
            // fraction.
            samples = static_cast<double>(data) * 8.0 / rmd.compression;
        }
        facts.add("samples", "samples", static_cast<uint64_t>(samples));
        facts.duration(samples, rate);
        return true;
    }

    bool pvf(Facts& facts, std::string& error) {
        internals::PvfForm form;
        if (!internals::read_pvf_header(data_, std::min<std::size_t>(have_, 512), form))
            return fail(error, std::string("not a PVF file the library reads: ") +
                                   result_meaning(ERR_PVF_HEADER_READ));
        facts.add("form", "form", form.text ? "text" : "binary",
                  form.text ? "text (PVF2)" : "binary (PVF1)");
        facts.add("channels", "channels", form.channels);
        facts.add("speed", "speed", form.speed, std::to_string(form.speed) + " Hz");
        facts.add("bits", "bits", form.bits);
        uint64_t samples;
        if (form.text) {
            // Numbers in text vary in length, so the count cannot come from the file's size; the
            // whole file must be in memory to be parsed.
            if (!read_whole()) return fail(error, "cannot read all of it");
            std::vector<int32_t> all;
            internals::read_pvf(data_, have_, form, all);
            samples = all.size();
        } else {
            // Binary samples have a fixed width: 16020 bytes with a 20-byte header at 16 bits are
            // 8000 samples.
            samples = (size_ - form.header_bytes) / static_cast<std::size_t>(form.bits / 8);
        }
        // `samples` counts all channels together, while the duration needs one channel's: 8000
        // samples in two channels are 4000 each, 0.5 s at 8000 Hz.
        const uint64_t frames = samples / static_cast<uint64_t>(form.channels);
        facts.add("samples", "samples", samples,
                  std::to_string(samples) +
                      (form.channels > 1 ? " (" + std::to_string(frames) + " per channel)" : ""));
        facts.duration(static_cast<double>(frames), form.speed);
        return true;
    }

    static const char* wav_tag_name(uint16_t tag) {
        switch (tag) {
            case 1:
                return "PCM";
            case 6:
                return "A-law";
            case 7:
                return "mu-law";
            default:
                return "other";
        }
    }

    bool wav(Facts& facts, std::string& error) {
        internals::WavFields wav;
        std::string message;
        bool ok = internals::read_wav_header(data_, have_, wav, message);
        // A refusal of a prefix is not final, as the header may run past it; the reader gets a
        // second try on all the bytes. A file already whole is not read again.
        if (!ok && have_ < size_ && read_whole())
            ok = internals::read_wav_header(data_, have_, wav, message);
        if (!ok)
            return fail(error, "the WAV file is refused: " +
                                   (message.empty() ? std::string("not a WAV file") : message));
        facts.add("format_tag", "format tag", wav.format_tag,
                  std::to_string(wav.format_tag) + " (" + wav_tag_name(wav.format_tag) + ")");
        facts.add("channels", "channels", wav.channels);
        facts.add("rate", "rate", wav.sample_rate, std::to_string(wav.sample_rate) + " Hz");
        facts.add("bits", "bits", wav.bits_per_sample);
        // An offset at or past the end gives 0, where the unsigned subtraction could wrap.
        const std::size_t present = size_ > wav.data_offset ? size_ - wav.data_offset : 0;
        // What is counted is what is there: a header stating 48000 bytes over 16000 shows "48000
        // bytes stated, 16000 present", and the duration comes from the 16000. Bytes beyond the
        // stated length are left out.
        const std::size_t data = wav.data_length < present ? wav.data_length : present;
        std::string text = std::to_string(wav.data_length) + " bytes";
        if (data < wav.data_length) text += " stated, " + std::to_string(data) + " present";
        facts.add("data_bytes", "data", data, text);
        if (data < wav.data_length) facts.json()["data_bytes_stated"] = wav.data_length;
        // Bits are rounded up to whole bytes, so 12 take 2, and 16-bit stereo has frames of 4
        // bytes. With 0 channels or 0 bits the frame is 0, which the next statement keeps out of
        // the division.
        const std::size_t frame = static_cast<std::size_t>(wav.channels) *
                                  static_cast<std::size_t>((wav.bits_per_sample + 7) / 8);
        const double frames = frame ? static_cast<double>(data / frame) : 0.0;
        facts.duration(frames, wav.sample_rate);
        return true;
    }

    // With no header to check, any content is accepted and there is no reason to report. The form
    // comes from the settings, and the duration takes the samples as one channel.
    bool lin(Facts& facts) {
        const LibrarySettings& s = options_.library;
        facts.add("bits", "bits", s.lin_16bit ? 16 : 8);
        facts.add("signed", "signed", s.lin_signed != 0,
                  s.lin_signed ? "yes" : "no (offset binary)");
        facts.add("rate", "rate", s.lin_rate,
                  std::to_string(s.lin_rate) + " Hz (as given; LIN has no header)");
        facts.add("data_bytes", "data", size_, std::to_string(size_) + " bytes");
        // An odd last byte of 16-bit data is dropped: 16001 bytes are 8000 samples.
        const std::size_t samples = size_ / (s.lin_16bit ? 2 : 1);
        facts.add("samples", "samples", samples);
        facts.duration(static_cast<double>(samples), s.lin_rate);
        return true;
    }

    std::string path_;
    const InfoOptions& options_;
    std::vector<unsigned char> bytes_;  // what was read, when read here
    const unsigned char* data_ = nullptr;
    std::size_t have_ = 0;  // the bytes at hand, from data_
    std::size_t size_ = 0;  // the whole file's
};

// A file's content and the name it goes by may hold any bytes; JSON text must be UTF-8, so a
// byte that is not becomes U+FFFD.
std::string json_line(const Json& json) {
    // The indent of -1 keeps the object on one line, as line feeds inside strings are escaped.
    // Without `replace`, dump() would throw on text that is not UTF-8.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

InfoEntry entry_of(const std::string& path, bool ok, Facts& facts, const std::string& error) {
    InfoEntry entry;
    entry.ok = ok;
    if (ok) {
        entry.json = json_line(facts.json());
        entry.lines = facts.lines();
    } else {
        // Facts gathered before the refusal, such as the format, are dropped; the object is built
        // anew.
        entry.json = json_line(Json{{"file", path}, {"error", error}});
        entry.error = error;
    }
    return entry;
}

}  // namespace

InfoEntry describe_bytes(const std::string& path, const unsigned char* data, std::size_t size,
                         const InfoOptions& options) {
    Facts facts;
    // Set before any fact: ordered_json keeps the order of insertion, so "file" comes first.
    facts.json()["file"] = path;
    std::string error;
    const bool ok = FileInfo(path, options).read(data, size, facts, error);
    return entry_of(path, ok, facts, error);
}

InfoEntry describe_file(const std::string& path, const InfoOptions& options) {
    Facts facts;
    facts.json()["file"] = path;
    std::string error;
    const bool ok = FileInfo(path, options).read(facts, error);
    return entry_of(path, ok, facts, error);
}

int run_info(const InfoOptions& options) {
    int status = 0;
    bool first = true;
    for (const std::string& path : options.files) {
        const InfoEntry entry = describe_file(path, options);
        if (!entry.ok) {
            status = 1;
            // Flushing standard output first puts the reason after the text of earlier files when
            // both streams go to the same place.
            std::fflush(stdout);
            std::fprintf(stderr, "modemvoice: %s: %s\n", shown_input(path).c_str(),
                         entry.error.c_str());
            std::fflush(stderr);
        }
        // A refused file gets its JSON line here as well as its reason on standard error, so there
        // is one line for each file.
        if (options.json) {
            std::printf("%s\n", entry.json.c_str());
        } else if (entry.ok) {
            // The blank line goes between printed blocks; `first` stays true past a refused file,
            // so the output never starts with one.
            std::printf("%s%s:\n%s", first ? "" : "\n", shown_input(path).c_str(),
                        entry.lines.c_str());
            first = false;
        }
    }
    std::fflush(stdout);
    return status;
}

}  // namespace cli
