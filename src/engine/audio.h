// The engine's inside: sample readers and writers over interleaved double frames, the format
// table's row, and the fitting stage (downmix, resample, normalize) between them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modemvoice_engine.h"

namespace mve {

// A call's outcome on its way out: a result code, one line in words, notes.
struct Status {
    int32_t code = MVE_OK;
    std::string message;
    std::string notes;
    bool ok() const { return code == MVE_OK; }
    // Sets code and message (the first failure wins) and returns false, for `return fail(...)`.
    bool fail(int32_t c, std::string m);
    void note(const std::string& line) { notes += line + "\n"; }
};

// Options of one call, parsed and checked (see options.cpp for the keys).
struct Options;

// Byte access to an mve_end (path, memory, buffer or caller I/O), seekable or not.
class ByteSource;
class ByteSink;

// Interleaved frames, full scale +-1.0.
class SampleReader {
public:
    virtual ~SampleReader() = default;
    virtual int32_t channels() const = 0;
    virtual int32_t rate() const = 0;
    virtual int64_t frames() const = 0;  // -1 when not known
    // Frames read (0 at the end); -1 on failure, with the reason in `status`.
    virtual int64_t read(double* frames, int64_t count, Status& status) = 0;
    // Back to the first frame for a second pass; false when the source cannot.
    virtual bool rewind(Status& status) = 0;
};

class SampleWriter {
public:
    virtual ~SampleWriter() = default;
    virtual bool write(const double* frames, int64_t count, Status& status) = 0;
    // Completes the output (headers with lengths, trailing frames).
    virtual bool finish(Status& status) = 0;
};

// The audio a writer is asked to take.
struct AudioShape {
    int32_t rate = 8000;
    int32_t channels = 1;
    int32_t bits = 16;  // the source's width where known (for "as wide as the source" defaults)
};

// One row of the format table. A new container is one file defining one such row and its
// entry in formats.cpp's list.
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
    bool (*describe)(ByteSource& in, const Options& options, std::vector<mve_fact>& facts,
                     Status& status);
};

// The rows, detection order first (the library's own formats before anything libsndfile
// reads).
const std::vector<const FormatRow*>& format_table();
const FormatRow* format_by_name(const std::string& name);
const FormatRow* format_by_extension(const std::string& path);

// Fitting: a reader whose frames are `source`'s mixed to `channels` and resampled to `rate`
// (either unchanged when it already matches), optionally normalized in a first pass.
std::unique_ptr<SampleReader> fit_reader(std::unique_ptr<SampleReader> source, int32_t rate,
                                         int32_t channels, bool normalize, Status& status);

}  // namespace mve
