// The bridge to the library: its six drivers run over the engine's byte sources and sinks with
// explicit forms (no process-wide settings), and the PVF sample stream between them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/codec.h"
#include "engine/base/audio.h"
#include "lin/lin.h"
#include "pvf/pvf.h"
#include "rmd/rmd.h"

namespace mve {

enum class Driver { RmdToPvf, PvfToRmd, PvfToWav, WavToPvf, PvfToLin, LinToPvf };

// Everything a driver may be given, as the library's settings would give it.
struct LibraryForms {
    mv::PvfForm pvf{0, 32};
    mv::RmdForm rmd{0, 1};
    int32_t wav_bits = 16;
    mv::LinForm lin{0, 0, 8000};
};

struct DriverResult {
    int32_t code = CONVERT_OK;
    std::string message;  // what the library reported during the call, on one line
    bool ok() const { return code == CONVERT_OK; }
};

// Runs one driver from `in` (from its current position) to `out`.
DriverResult run_driver(Driver driver, const LibraryForms& forms, ByteSource& in, ByteSink& out);

// Library streams over a byte source or sink (closed with mv::close_input_stream or
// mv::close_output_stream); null when out of memory. The source or sink outlives the stream.
mv::Stream* engine_input_stream(ByteSource& source);
mv::Stream* engine_output_stream(ByteSink& sink);
// The bytes of `source` that an input stream over it has taken so far.
int64_t engine_stream_consumed(const mv::Stream* stream, const ByteSource& source);

// A library format as the conversions reach it: the drivers between it and PVF.
struct LibraryFormat {
    bool is_pvf;
    Driver to_pvf;    // not for PVF
    Driver from_pvf;  // not for PVF
    // The driver from PVF holds the whole input: conversions use the row's writer instead.
    bool from_pvf_gathers = false;
    // Whether the options ask for a coding that the driver from PVF does not make (a searched
    // ZyXEL coding): conversions from PVF then use the row's writer too. Null: never.
    bool (*writer_codes)(const Options& options) = nullptr;
};

// The forms of the library's settings that a call's options stand for.
LibraryForms library_forms(const Options& options);

// "the library refused it: MESSAGE; MEANING (NAME)".
std::string library_refusal(const DriverResult& result);
// "MEANING (NAME)".
std::string code_words(int32_t code);
// The library's messages (lines it reported) as one line, for a status.
std::string one_line(std::string text);

// Reading a PVF from a byte source: the header through the library's reader, then the samples
// through the library's decoder of the header's form.
class PvfInput {
public:
    // False (with the library's refusal in `status`) when the header is rejected.
    bool open(ByteSource& in, Status& status);
    const mv::PvfHeader& header() const { return header_; }
    // The bytes of the source taken so far (after open: the header's).
    int64_t consumed() const { return engine_stream_consumed(stream_, *source_); }
    // Up to `count` samples; fewer only at the end or at the first failed read, after which
    // it gives none: the library's own loops end there too (a text sample that does not scan
    // is not skipped).
    int64_t read(mv::PvfSample* samples, int64_t count);
    // Reading again from byte `offset` of a source that can seek (a binary PVF's sample);
    // false with the reason in `status`.
    bool restart_at(int64_t offset, Status& status);
    PvfInput() = default;
    PvfInput(const PvfInput&) = delete;
    PvfInput& operator=(const PvfInput&) = delete;
    ~PvfInput();

private:
    ByteSource* source_ = nullptr;
    mv::Stream* stream_ = nullptr;
    mv::PvfHeader header_ = mv::PVF_DEFAULT_HEADER;
    std::unique_ptr<mv::SampleDecoder> decoder_;
    std::vector<mv::PvfSample> decoded_;
    std::size_t begin_ = 0, end_ = 0;  // the decoded samples not yet given
    bool ended_ = false;
};

// Writing a PVF into a byte sink: the header through the library's writer, the samples through
// the library's encoder of its form.
class PvfOutput {
public:
    // False when the form is refused (bits not 8, 16 or 32) or the sink failed.
    bool open(ByteSink& out, const mv::PvfHeader& header, Status& status);
    bool write(const mv::PvfSample* samples, int64_t count, Status& status);
    bool finish(Status& status);
    PvfOutput() = default;
    PvfOutput(const PvfOutput&) = delete;
    PvfOutput& operator=(const PvfOutput&) = delete;
    ~PvfOutput();

private:
    ByteSink* sink_ = nullptr;
    mv::Stream* stream_ = nullptr;
    mv::PvfHeader header_ = mv::PVF_DEFAULT_HEADER;
    std::unique_ptr<mv::SampleEncoder> encoder_;
};

// Frames from a PVF on `in` (which outlives the reader); null with the reason in `status`.
std::unique_ptr<SampleReader> pvf_sample_reader(ByteSource& in, Status& status);
// Frames of a library format other than PVF, decoded from its bytes by the library's codec
// object: `make` gives the decoder (null after a report when it cannot, which the first read
// refuses with `failure_code`, as the library's driver would), whose samples start
// `data_offset` bytes into the input.
struct CodecInput {
    std::function<std::unique_ptr<mv::SampleDecoder>()> make;
    int64_t data_offset = 0;
    int32_t failure_code = ERR_RMD_TO_PVF;
};
// `shape` is what the input's header says. The samples end where the decoder ends or the input
// does (also at a failed read, as in the library).
std::unique_ptr<SampleReader> codec_reader(ByteSource& in, const CodecInput& codec,
                                           const AudioShape& shape, Status& status);
// Frames into a PVF of the given form.
std::unique_ptr<SampleWriter> pvf_sample_writer(ByteSink& out, const AudioShape& shape,
                                                int32_t ascii, int32_t bits, Status& status);
// Frames into a library format other than PVF, coded by the library's codec object behind
// `header`. The library's refusals of the output (`refusal`, else CONVERT_OK; a shape that a PVF
// cannot carry; an encoder that cannot be made, with `failure_code`) come with the first write
// or the finish, as they came from the library's driver, before anything is written.
struct CodecOutput {
    std::function<std::unique_ptr<mv::SampleEncoder>()> make;
    std::vector<unsigned char> header;
    int32_t refusal = CONVERT_OK;
    int32_t failure_code = ERR_PVF_TO_RMD;
};
std::unique_ptr<SampleWriter> codec_writer(ByteSink& out, CodecOutput codec,
                                           const AudioShape& shape, Status& status);

constexpr double PVF_FULL_SCALE = 0x800000;

// A sample from a double at full scale +-1.0, rounded to the nearest (ties to even, as the
// default rounding does) and saturated to the PVF range; not a number gives 0. Inline and
// without a library call: every sample written passes here.
inline mv::PvfSample to_pvf_sample(double v) {
    double scaled = v * PVF_FULL_SCALE;
    // Without branches, so that loops over samples vectorise: not a number to 0, then the
    // range of a PVF sample (saturating), then rounding.
    scaled = scaled == scaled ? scaled : 0.0;
    scaled = std::min(std::max(scaled, -2147483648.0), 2147483647.0);
    // Adding and taking away 1.5 * 2^52 leaves the value rounded to a whole number (IEEE
    // arithmetic, which the build never relaxes).
    constexpr double ROUND = 6755399441055744.0;
    return static_cast<int32_t>((scaled + ROUND) - ROUND);
}

}  // namespace mve
