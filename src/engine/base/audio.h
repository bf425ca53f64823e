// The engine's inside: byte sources and sinks over the ends, a call's status and options, sample
// readers and writers over interleaved double frames, the format table's row, and the fitting
// stage (downmix, resample, normalize) between them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "modemvoice_engine.h"
#include "rmd/zyxel_search.h"

namespace mve {

// A call's outcome on its way out: a result code, one line in words, notes.
struct Status {
    int32_t code = MVE_OK;
    std::string message;
    std::string notes;
    bool about_output = false;  // the message is about the output end, else the input
    bool ok() const { return code == MVE_OK; }
    // Sets code and message (the first failure wins) and returns false, for `return fail(...)`.
    bool fail(int32_t c, std::string m);
    void note(const std::string& line) { notes += line + "\n"; }
    // Into the public record (message and notes cut to its fields).
    void copy_to(mve_status* out) const;
};

// The levels of the `quality` option, in order: how the codes of an RMD output are chosen.
struct QualityLevel {
    const char* name;
    mv::ZyxelSearch search;  // ZyXEL ADPCM; 0 paths: the library's own encoder, its bytes exactly
    bool gsm_search;         // US Robotics GSM: the searching frame coder, else libgsm's frames
};
std::span<const QualityLevel> quality_levels();
// good: the engine's default.
constexpr int32_t DEFAULT_QUALITY = 1;

// Options of one call, parsed and checked (option_table.cpp holds the table of keys). Unset values
// are empty; each format's code applies its own default.
struct Options {
    std::string from, to;                // format names
    int32_t modem = 0;                   // the library's modem number
    bool modem_given = false;            // else an RMD output of an RMD input keeps its modem
    std::optional<int32_t> compression;  // else the modem's default
    std::optional<int32_t> rate;         // a LIN input's rate; any other input is resampled to it
    std::optional<int32_t> bits;         // WAV (and other PCM) output width
    int32_t pvf_bits = 8;
    bool pvf_text = false;
    std::optional<bool> lin_16bit, lin_signed;
    bool fit = true;
    bool mono = false;
    bool normalize = false;
    std::optional<int32_t> opus_bitrate;  // bits per second
    std::optional<double> mp3_quality;    // 0 (best) .. 9
    int32_t quality = DEFAULT_QUALITY;    // an index into quality_levels()
    // Tags given for the output (KEY=VALUE, keys in capitals), added to or replacing those
    // the engine finds; none at all without write_tags.
    std::vector<std::pair<std::string, std::string>> tags;
    bool write_tags = true;
    // Also TITLE from the input file's name and DATE from its modification time: off by
    // default, so that an output depends only on its input's bytes.
    bool file_tags = false;

    int32_t lin_rate() const { return rate.value_or(8000); }
    bool lin_wide() const { return lin_16bit.value_or(false); }
    bool lin_is_signed() const { return lin_signed.value_or(false); }
    // Whether any LIN form option was given (else the form read is only assumed).
    bool lin_form_given() const { return rate || lin_16bit || lin_signed; }
};
// The tag keys every tagged container holds, in capitals (libsndfile's string fields).
const std::vector<std::string>& tag_keys();

// The options of a call that gave none, and those of an options object (null: none).
const Options& default_options();
const Options& options_of(const mve_options* options);

// Bytes from an end. Reads go front to back; a seekable source can also go back (for a second
// pass, or for a reader that needs to). The first bytes can be looked at before reading starts,
// also on a source that cannot seek: they are then read again.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Bytes read (0 at the end), or -1 on failure (errnum() says why).
    int64_t read(void* buffer, int64_t bytes);
    // Up to `bytes` first bytes, without consuming them; only before any read.
    const std::vector<unsigned char>& head(std::size_t bytes);
    // Position since the start, and moving it (whence as in stdio); -1 when it cannot.
    int64_t tell() const { return position_; }
    int64_t seek(int64_t offset, int whence);
    bool rewind() { return seek(0, 0) == 0; }
    virtual bool seekable() const { return false; }
    // The whole size in bytes, or -1 when unknown.
    virtual int64_t size() { return -1; }
    // The name formats are told from ("" when none).
    const std::string& name() const { return name_; }
    // The path of a file, for messages and for the library's own file handling ("" else).
    virtual const std::string& path() const;
    // A file's modification time in seconds since 1970 (UTC); false for what is not a file.
    virtual bool modified(int64_t& /*seconds*/) const { return false; }
    int errnum() const { return errnum_; }

protected:
    explicit ByteSource(std::string name) : name_(std::move(name)) {}
    virtual int64_t raw_read(void* buffer, int64_t bytes) = 0;
    virtual int64_t raw_seek(int64_t /*offset*/, int /*whence*/) { return -1; }
    int errnum_ = 0;

private:
    std::string name_;
    std::vector<unsigned char> head_;
    bool head_done_ = false;  // the source ended within the look-ahead bytes
    int64_t position_ = 0;
    int64_t raw_position_ = 0;
};

// Bytes to an end, front to back; a seekable sink may go back to complete a header.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    // False on failure (errnum() says why); every byte is taken or the write failed.
    virtual bool write(const void* buffer, int64_t bytes) = 0;
    virtual bool seekable() const { return false; }
    // The new position, or -1.
    virtual int64_t seek(int64_t /*offset*/, int /*whence*/) { return -1; }
    virtual int64_t tell() const = 0;
    // Reading back what was written (libsndfile's writers do); -1 when the sink cannot.
    virtual int64_t read(void* /*buffer*/, int64_t /*bytes*/) { return -1; }
    virtual int64_t size() { return -1; }
    // Makes the bytes final (a file's last bytes reach it, the file is closed); false on
    // failure. The conversion (or the sample writer's close) calls it once the writer has
    // finished: a writer does not call it itself. It is safe to call again, and then gives the
    // first call's result; a write, seek or read after it fails.
    virtual bool finish() { return true; }
    // The size the output is expected to reach, where a writer knows it in advance: a file
    // sets the room aside at once, which spares the file system placing the data piece by piece
    // (about 40 % of the system time of writing an hour's WAV). A hint, never a promise: the
    // file's size is what was written.
    virtual void expect(int64_t /*bytes*/) {}
    const std::string& name() const { return name_; }
    int errnum() const { return errnum_; }

protected:
    explicit ByteSink(std::string name) : name_(std::move(name)) {}
    int errnum_ = 0;

private:
    std::string name_;
};

// An end opened for one pass. Null with the reason in `status` when it cannot be.
std::unique_ptr<ByteSource> open_source(mve_end& end, Status& status);
std::unique_ptr<ByteSink> open_sink(mve_end& end, Status& status);
// A source that can seek with the bytes of `from` (from its current position on), copied into
// a temporary file: for a second pass over a pipe without holding it in memory.
std::unique_ptr<ByteSource> spool_source(ByteSource& from, Status& status);
// The name formats are told from: the set name, else the path.
std::string end_name(const mve_end& end);
// How messages name an end: its name, or words for memory and caller I/O.
std::string shown_end(const mve_end& end);

// Interleaved frames, full scale +-1.0.
class SampleReader {
public:
    virtual ~SampleReader() = default;
    virtual int32_t channels() const = 0;
    virtual int32_t rate() const = 0;
    virtual int64_t frames() const = 0;  // -1 when not known
    // About how many frames it gives where frames() cannot say exactly (GSM, whose count shows
    // only in decoding), for a progress total; else frames().
    virtual int64_t estimated_frames() const { return frames(); }
    // The source's sample width in bits where it has one (for "as wide as the source"), else 0.
    virtual int32_t bits() const { return 0; }
    // Frames read (0 at the end); -1 on failure, with the reason in `status`.
    virtual int64_t read(double* frames, int64_t count, Status& status) = 0;
    // Back to the first frame for a second pass; false when the source cannot.
    virtual bool rewind(Status& status) = 0;
    // The library's formats also give their frames as PVF samples (full scale 0x800000), which
    // a library writer takes as they are: no rounding, no conversion to and from doubles.
    virtual bool gives_samples() const { return false; }
    // The tags the source carries (KEY, value).
    virtual std::vector<std::pair<std::string, std::string>> tags() const { return {}; }
    virtual int64_t read_samples(int32_t* /*samples*/, int64_t /*count*/, Status& /*status*/) {
        return -1;
    }
    // Frames straight in `type` (MVE_SAMPLES_*) where the reader has them so without a detour
    // through doubles (16-bit data as int16), the values converting read()'s would give; -2
    // where it has not (the caller then converts).
    virtual int64_t read_typed(void* /*frames*/, int64_t /*count*/, int32_t /*type*/,
                               Status& /*status*/) {
        return -2;
    }
    // Goes straight to frame `frame` where every frame has a place of its own in the input
    // (constant-size samples): true. False where the reader cannot (its caller decodes its way
    // there instead), or on failure with the reason in `status`.
    virtual bool seek(int64_t /*frame*/, Status& /*status*/) { return false; }
};

class SampleWriter {
public:
    virtual ~SampleWriter() = default;
    virtual bool write(const double* frames, int64_t count, Status& status) = 0;
    virtual bool takes_samples() const { return false; }
    virtual bool write_samples(const int32_t* /*samples*/, int64_t /*count*/, Status& /*status*/) {
        return false;
    }
    // Whether write_typed takes frames of `type` (MVE_SAMPLES_*) as they are, without a detour
    // through doubles; they give the bytes that writing them as doubles would.
    virtual bool takes_typed(int32_t /*type*/) const { return false; }
    virtual bool write_typed(const void* /*frames*/, int64_t /*count*/, int32_t /*type*/,
                             Status& /*status*/) {
        return false;
    }
    // Completes the output (headers with lengths, trailing frames).
    virtual bool finish(Status& status) = 0;
};

// The audio a writer is asked to take.
struct AudioShape {
    int32_t rate = 8000;
    int32_t channels = 1;
    int32_t bits = 16;    // the source's width where known (for "as wide as the source" defaults)
    int64_t frames = -1;  // how many will come, where known
    int64_t estimated_frames = -1;  // about how many, where `frames` is not known
    // The tags the output is to carry (KEY, value), in the order of tag_keys().
    std::vector<std::pair<std::string, std::string>> tags;
};

// One fact of `info`, owned.
struct Fact {
    std::string key, label, json, text;
};
using Facts = std::vector<Fact>;

// One row of the format table: a file in formats/ defines it (the libsndfile containers are
// rows of sndfile_rows.cpp) and format_table.cpp lists it. The row contract:
// - `info` is what the C API lists: the name (the word "from"/"to" take; rows may share one,
//   the first tried first), the extensions, every option key the row reads, and the subset of
//   them in `read_options` that say what a headerless input holds (its file cannot).
// - `detect` looks only at the bytes given; a row without a mark of its own has none, and is
//   found by name only.
// - `open_reader`/`open_writer` answer null with the reason in the status; MVE_ERR_UNSUPPORTED
//   passes the file on to the next row of the same name. A writer's finish() completes its
//   format (headers, trailing frames) but never finishes the ByteSink: the conversion or the
//   sample writer's close does that, once the writer has finished.
// - `check` refuses options before anything is opened (MVE_ERR_USAGE); `fit` changes the shape
//   to what the writer takes; both run for mve_options_check as for a conversion, so that a
//   front end can refuse a command line before it converts anything.
struct FormatRow {
    mve_format_info info;
    // Whether the first bytes (at most `size`, from the start of the file) are this format's.
    // Null for formats without a mark of their own (LIN).
    bool (*detect)(const unsigned char* bytes, std::size_t size);
    std::unique_ptr<SampleReader> (*open_reader)(ByteSource& in, const Options& options,
                                                 Status& status);
    std::unique_ptr<SampleWriter> (*open_writer)(ByteSink& out, const AudioShape& shape,
                                                 const Options& options, Status& status);
    // The facts `info` reports, in order; false with the reason in `status`.
    bool (*describe)(ByteSource& in, const Options& options, Facts& facts, Status& status);
    // The library's own formats: how a conversion reaches them through the library's drivers
    // (library_bridge.h); null for every other row.
    const struct LibraryFormat* library = nullptr;
    // Checks the options of an output in this format before anything is opened; null: any.
    bool (*check)(const Options& options, Status& status) = nullptr;
    // Fitting (on unless "fit" is 0): changes `target` to what this format's writer takes
    // (`rate_given`: the rate was asked for, and must be taken as it is). Null: takes any.
    bool (*fit)(AudioShape& target, bool rate_given, const Options& options,
                Status& status) = nullptr;
    // What a fitting for this format is said to be for ("usr").
    std::string (*fit_for)(const Options& options) = nullptr;
    // More words on a library refusal of this output (": it is 44100 Hz stereo and ...").
    std::string (*explain)(int32_t code, const AudioShape& source,
                           const Options& options) = nullptr;
    // Whether "rate" is an input's own rate (a headerless format's), not the rate its frames
    // are resampled to.
    bool reads_rate = false;
};

// The checks of a conversion's options that need no file: the output rows' `check`, and a
// rate given for the output (not read from the input) against the output's `fit`. `from` may
// be null (told from the content later: a format with a mark, so no `reads_rate`).
bool check_output_options(const FormatRow* from, const FormatRow& to, const Options& options,
                          Status& status);

// The rows, detection order first (the library's own formats before anything libsndfile
// reads).
const std::vector<const FormatRow*>& format_table();
const FormatRow* format_by_name(const std::string& name);
const FormatRow* format_by_extension(const std::string& path);
// The one place a path's extension is found: ".wav" for "a/b.WAV", "" where there is none.
std::string path_extension(const std::string& path);
// Whether the space-separated list (".wav .wave", "rate lin-16bit") holds `word`.
bool in_list(const char* list, const std::string& word);
// The first row after `row` with the same name (a WAV the library refuses goes to the next
// WAV row); null when there is none.
const FormatRow* format_next_by_name(const FormatRow* row);
// The row whose mark the first bytes carry; null when none does.
const FormatRow* format_by_content(const unsigned char* bytes, std::size_t size);
// A format's name as messages show it: "wav" as "WAV".
std::string shown_name(const char* name);
// How many first bytes detection looks at.
constexpr std::size_t DETECT_BYTES = 4096;
// A kind of file that is not read (M4A/AAC, video), told by its first bytes or, where they are
// no format's, by its name: the refusal in words, else "". Nothing is refused when a row
// recognises the bytes or when `chosen` is a format without a mark of its own (LIN).
std::string format_refusal(const unsigned char* bytes, std::size_t size, const std::string& name,
                           const FormatRow* chosen);

// The row an input is read with: the one named `from` where given; else the one its name and
// content agree on, or its content where the two name containers of one family (RF64 content in
// a .wav); else whichever of the two tells. Null with the reason in `status` where they disagree,
// the kind of file is refused, or neither tells.
const FormatRow* input_format(const unsigned char* bytes, std::size_t size, const std::string& name,
                              const std::string& from, Status& status);

// Fitting: a reader whose frames are `source`'s mixed to `channels` and resampled to `rate`
// (either unchanged when it already matches), optionally normalized in a first pass.
std::unique_ptr<SampleReader> fit_reader(std::unique_ptr<SampleReader> source, int32_t rate,
                                         int32_t channels, bool normalize, Status& status);

// "mono", "stereo", "3 channels".
std::string channel_words(int32_t channels);
// Words as a sentence lists them: "a", "a or b", "a, b or c" (`last` before the last one).
std::string list_words(const std::vector<std::string>& words, const char* last = " or ");
// Numbers listed so: "8000", "2 or 4", "7200, 8000, 9600 or 11025".
std::string number_list(std::span<const int32_t> values);

}  // namespace mve

// An end as the C API hands it out.
struct mve_end {
    enum class Kind { Path, Memory, Buffer, Io } kind;
    explicit mve_end(Kind k) : kind(k) {}
    std::string path;                     // Path
    std::string name;                     // set by mve_end_set_name
    const unsigned char* data = nullptr;  // Memory
    std::size_t size = 0;
    std::vector<unsigned char> bytes;  // Buffer: what was written
    mve_io io{};                       // Io
};
