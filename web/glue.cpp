// The page's entry points into the WebAssembly module, over the engine's C API: one conversion
// or one reading of a file's facts at a time, the input read from the worker as it is needed and
// the output handed to it piece by piece.
#include <emscripten/emscripten.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "modemvoice_engine.h"

// The worker's hooks: progress of the running call, and decoded samples that the worker holds.
EM_JS(void, web_report_progress, (double done, double total), {
    if (self.modemvoiceProgress) self.modemvoiceProgress(done, total);
});
// Copies `count` frames from frame `first` on into `out` (interleaved doubles).
EM_JS(void, web_fetch_frames, (double first, int count, double* out), {
    var channels = self.modemvoiceChannels;
    var n = channels.length;
    var base = out >> 3;
    for (var c = 0; c < n; c++) {
        var source = channels[c];
        for (var i = 0; i < count; i++) HEAPF64[base + i * n + c] = source[first + i];
    }
});

// The input that the worker holds (self.modemvoiceInput): `count` bytes from `offset` into `out`.
EM_JS(void, web_input_read, (double offset, int count, unsigned char* out),
      { HEAPU8.set(self.modemvoiceInput.subarray(offset, offset + count), out); });
// The output's pieces that the worker holds (self.modemvoiceOutput): piece `index` handed over
// whole, and bytes written into or read back from pieces handed over before.
EM_JS(void, web_output_put, (int index, const unsigned char* bytes, int count), {
    (self.modemvoiceOutput = self.modemvoiceOutput || [])[index] =
        HEAPU8.slice(bytes, bytes + count);
});
EM_JS(void, web_output_patch, (double offset, const unsigned char* bytes, int count, int piece), {
    for (var done = 0; done < count;) {
        var at = offset + done, index = Math.floor(at / piece), within = at - index * piece;
        var n = Math.min(count - done, piece - within);
        self.modemvoiceOutput[index].set(HEAPU8.subarray(bytes + done, bytes + done + n), within);
        done += n;
    }
});
EM_JS(void, web_output_fetch, (double offset, unsigned char* bytes, int count, int piece), {
    for (var done = 0; done < count;) {
        var at = offset + done, index = Math.floor(at / piece), within = at - index * piece;
        var n = Math.min(count - done, piece - within);
        HEAPU8.set(self.modemvoiceOutput[index].subarray(within, within + n), bytes + done);
        done += n;
    }
});
EM_JS(void, web_output_clear, (), { self.modemvoiceOutput = []; });

namespace {

// An output in pieces of 1 MiB: only the last one lives in the module's memory; each one before
// it goes to the worker as soon as the output grows past it, so that the module holds no more of
// an output, however long, than a piece. The WAV header written last goes into the first piece
// where the worker holds it.
class PieceOutput {
public:
    static constexpr std::size_t PIECE = 1 << 20;

    PieceOutput() { web_output_clear(); }

    bool write(const unsigned char* bytes, std::size_t count) {
        // A write past the end (after a seek) leaves zeros between.
        if (at_ > size_ && !fill(at_ - size_)) return false;
        for (std::size_t done = 0; done < count;) {
            const std::size_t index = at_ / PIECE, offset = at_ % PIECE;
            const std::size_t n = std::min(count - done, PIECE - offset);
            if (index < resident_) {
                web_output_patch(static_cast<double>(at_), bytes + done, static_cast<int>(n),
                                 static_cast<int>(PIECE));
            } else {
                if (!reside(index)) return false;
                std::memcpy(piece_.get() + offset, bytes + done, n);
            }
            done += n;
            at_ += n;
            size_ = std::max(size_, at_);
        }
        return true;
    }
    std::size_t read(unsigned char* bytes, std::size_t count) {
        std::size_t done = 0;
        while (done < count && at_ < size_) {
            const std::size_t index = at_ / PIECE, offset = at_ % PIECE;
            const std::size_t n = std::min({count - done, PIECE - offset, size_ - at_});
            if (index < resident_)
                web_output_fetch(static_cast<double>(at_), bytes + done, static_cast<int>(n),
                                 static_cast<int>(PIECE));
            else
                std::memcpy(bytes + done, piece_.get() + offset, n);
            done += n;
            at_ += n;
        }
        return done;
    }
    int64_t seek(int64_t offset, int whence) {
        const auto base = static_cast<int64_t>(whence == 0 ? 0 : whence == 1 ? at_ : size_);
        if (base + offset < 0) return -1;
        at_ = static_cast<std::size_t>(base + offset);
        return static_cast<int64_t>(at_);
    }
    std::size_t size() const { return size_; }
    // The piece still in the module's memory (the pieces before it are the worker's).
    std::size_t resident() const { return resident_; }
    const unsigned char* piece(std::size_t index) const {
        return index == resident_ ? piece_.get() : nullptr;
    }

private:
    // Makes piece `index` (the resident one, or the one after it: writes go front to back) the
    // one in memory, handing the one before to the worker.
    bool reside(std::size_t index) {
        if (!piece_) {
            piece_.reset(new (std::nothrow) unsigned char[PIECE]);
            if (!piece_) return false;
        }
        for (; resident_ < index; ++resident_)
            web_output_put(static_cast<int>(resident_), piece_.get(), static_cast<int>(PIECE));
        return true;
    }

    bool fill(std::size_t zeros) {
        static const unsigned char none[4096] = {};
        const std::size_t end = at_;
        at_ = size_;
        for (std::size_t n; zeros > 0; zeros -= n) {
            n = std::min(zeros, sizeof none);
            if (!write(none, n)) return false;
        }
        at_ = end;
        return true;
    }

    std::unique_ptr<unsigned char[]> piece_;
    std::size_t resident_ = 0;
    std::size_t size_ = 0, at_ = 0;
};

// The input the worker holds, read through web_input_read as the engine asks for it: the module
// never holds the whole file.
struct WorkerInput {
    int64_t size;
    int64_t position = 0;
};

int64_t input_read(void* user, void* buffer, int64_t bytes) {
    auto& in = *static_cast<WorkerInput*>(user);
    const int64_t n = std::max<int64_t>(0, std::min(bytes, in.size - in.position));
    if (n > 0)
        web_input_read(static_cast<double>(in.position), static_cast<int>(n),
                       static_cast<unsigned char*>(buffer));
    in.position += n;
    return n;
}
int64_t input_seek(void* user, int64_t offset, int whence) {
    auto& in = *static_cast<WorkerInput*>(user);
    const int64_t base = whence == 0 ? 0 : whence == 1 ? in.position : in.size;
    if (base + offset < 0) return -1;
    in.position = base + offset;
    return in.position;
}
int64_t input_size(void* user) { return static_cast<WorkerInput*>(user)->size; }

int64_t piece_write(void* user, const void* bytes, int64_t count) {
    auto& out = *static_cast<PieceOutput*>(user);
    if (count < 0) return -1;
    return out.write(static_cast<const unsigned char*>(bytes), static_cast<std::size_t>(count))
               ? count
               : -1;
}
int64_t piece_read(void* user, void* bytes, int64_t count) {
    if (count < 0) return -1;
    return static_cast<int64_t>(static_cast<PieceOutput*>(user)->read(
        static_cast<unsigned char*>(bytes), static_cast<std::size_t>(count)));
}
int64_t piece_seek(void* user, int64_t offset, int whence) {
    return static_cast<PieceOutput*>(user)->seek(offset, whence);
}
int64_t piece_size(void* user) {
    return static_cast<int64_t>(static_cast<PieceOutput*>(user)->size());
}

// What the last call produced.
struct Outcome {
    std::unique_ptr<PieceOutput> output;
    std::string status;  // JSON: code, name, message, notes
    std::string text;    // the last JSON text handed out (info, modems)
};
Outcome last;

std::string json_string(const char* text) {
    std::string out = "\"";
    for (const char* p = text ? text : ""; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += *p;
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += *p;
        }
    }
    return out + "\"";
}

std::string status_json(const mve_status& status) {
    return "{\"code\":" + std::to_string(status.code) +
           ",\"name\":" + json_string(mve_result_name(status.code)) +
           ",\"message\":" + json_string(status.message) +
           ",\"notes\":" + json_string(status.notes) + "}";
}

void fail(mve_status& status, int32_t code, const std::string& message) {
    status.code = code;
    std::snprintf(status.message, sizeof status.message, "%s", message.c_str());
    status.notes[0] = '\0';
}

// Options as "key=value" lines; the first refusal ends up in `status`.
mve_options* make_options(const char* text, mve_status& status) {
    mve_options* options = mve_options_new();
    if (!options) {
        fail(status, MVE_ERR_MEMORY, "memory ran out");
        return nullptr;
    }
    const std::string all = text ? text : "";
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        const std::string line = all.substr(start, end - start);
        start = end + 1;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        if (mve_options_set(options, line.substr(0, eq).c_str(), line.substr(eq + 1).c_str(),
                            &status) != MVE_OK) {
            mve_options_free(options);
            return nullptr;
        }
    }
    return options;
}

int progress(void*, int64_t done, int64_t total) {
    web_report_progress(static_cast<double>(done), static_cast<double>(total));
    return 0;
}

void release() { last.output.reset(); }

// Converts `input` (null: its end could not be had) into a new buffer end; the outcome goes to
// `last`.
int32_t convert(mve_end* input, const char* options_text) {
    release();
    mve_status status{};
    mve_options* options = input ? make_options(options_text, status) : nullptr;
    if (!input) {
        fail(status, MVE_ERR_MEMORY, "memory ran out");
    } else if (options) {
        last.output.reset(new (std::nothrow) PieceOutput);
        const mve_io io{piece_read, piece_write, piece_seek, piece_size, last.output.get()};
        mve_end* output = last.output ? mve_end_io(&io) : nullptr;
        if (!output) {
            fail(status, MVE_ERR_MEMORY, "memory ran out");
        } else {
            mve_convert(input, output, options, progress, nullptr, &status);
            mve_end_free(output);
        }
        mve_options_free(options);
    }
    if (status.code != MVE_OK) release();
    last.status = status_json(status);
    return status.code;
}

// Decoded samples that the worker holds, read as a binary 32-bit PVF: the header, then each
// value v as v * 0x800000 (the engine's full scale), little-endian.
struct SampleFile {
    int32_t rate = 0;
    int32_t channels = 1;
    int64_t frames = 0;
    std::string header;
    int64_t position = 0;
    std::vector<double> chunk;

    int64_t size() const { return static_cast<int64_t>(header.size()) + frames * channels * 4; }
};

int64_t sample_read(void* user, void* buffer, int64_t bytes) {
    auto& file = *static_cast<SampleFile*>(user);
    auto* out = static_cast<unsigned char*>(buffer);
    int64_t given = 0;
    const auto header = static_cast<int64_t>(file.header.size());
    while (given < bytes && file.position < file.size()) {
        if (file.position < header) {
            const int64_t n = std::min(bytes - given, header - file.position);
            std::memcpy(out + given, file.header.data() + file.position, static_cast<size_t>(n));
            given += n;
            file.position += n;
            continue;
        }
        // The frames that hold the bytes wanted from here on, at most 65536 at a time.
        const int64_t frame_bytes = 4 * static_cast<int64_t>(file.channels);
        const int64_t offset = file.position - header;
        const int64_t first = offset / frame_bytes;
        const int64_t skip = offset - first * frame_bytes;
        const int64_t wanted = (skip + bytes - given + frame_bytes - 1) / frame_bytes;
        const auto count =
            static_cast<int32_t>(std::min<int64_t>({wanted, file.frames - first, 65536}));
        file.chunk.resize(static_cast<size_t>(count) * static_cast<size_t>(file.channels));
        web_fetch_frames(static_cast<double>(first), count, file.chunk.data());
        const int64_t available = count * frame_bytes;
        for (int64_t at = skip; at < available && given < bytes;) {
            const double scaled =
                std::nearbyint(file.chunk[static_cast<size_t>(at / 4)] * 8388608.0);
            const auto sample = static_cast<uint32_t>(
                static_cast<int32_t>(std::clamp(scaled, -2147483648.0, 2147483647.0)));
            for (int64_t b = at % 4; b < 4 && given < bytes; ++b, ++at) {
                out[given++] = static_cast<unsigned char>(sample >> (8 * b));
                ++file.position;
            }
        }
    }
    return given;
}

int64_t sample_seek(void* user, int64_t offset, int whence) {
    auto& file = *static_cast<SampleFile*>(user);
    const int64_t base = whence == 0 ? 0 : whence == 1 ? file.position : file.size();
    if (base + offset < 0) return -1;
    file.position = base + offset;
    return file.position;
}

int64_t sample_size(void* user) { return static_cast<SampleFile*>(user)->size(); }

}  // namespace

extern "C" {

// The modems as JSON: [{word, name, compressions, default_compression, rates, default_rate,
// codings: [{compression, name, word}]}], the codings in the table's words, one per compression.
EMSCRIPTEN_KEEPALIVE const char* web_modems() {
    std::string json = "[";
    for (int32_t i = 0; i < mve_modem_count(); ++i) {
        const mve_modem_info* m = mve_modem_get(i);
        auto list = [](const int32_t* values, int32_t count) {
            std::string text = "[";
            for (int32_t j = 0; j < count; ++j) text += (j ? "," : "") + std::to_string(values[j]);
            return text + "]";
        };
        std::string codings = "[";
        for (int32_t j = 0; j < m->compression_count; ++j)
            codings += std::string(j ? "," : "") +
                       "{\"compression\":" + std::to_string(m->compressions[j]) +
                       ",\"name\":" + json_string(m->coding_names[j]) +
                       ",\"word\":" + json_string(m->coding_words[j]) + "}";
        codings += "]";
        json += std::string(i ? "," : "") + "{\"word\":" + json_string(m->word) +
                ",\"name\":" + json_string(m->name) +
                ",\"compressions\":" + list(m->compressions, m->compression_count) +
                ",\"default_compression\":" + std::to_string(m->default_compression) +
                ",\"rates\":" + list(m->rates, m->rate_count) +
                ",\"default_rate\":" + std::to_string(m->default_rate) + ",\"codings\":" + codings +
                "}";
    }
    last.text = json + "]";
    return last.text.c_str();
}

// The engine's option keys as JSON: [{key, value, help}], for the page's choices.
EMSCRIPTEN_KEEPALIVE const char* web_options() {
    std::string json = "[";
    for (int32_t i = 0; i < mve_option_count(); ++i) {
        const mve_option_info* o = mve_option_get(i);
        json += std::string(i ? "," : "") + "{\"key\":" + json_string(o->key) +
                ",\"value\":" + json_string(o->value) + ",\"help\":" + json_string(o->help) + "}";
    }
    last.text = json + "]";
    return last.text.c_str();
}

// The facts of a file as JSON: {"ok":true,"facts":[{key,label,json,text}...]} or
// {"ok":false,"code":..,"name":..,"message":..}.
EMSCRIPTEN_KEEPALIVE const char* web_info(double size, const char* name, const char* options_text) {
    mve_status status{};
    mve_info* info = nullptr;
    mve_options* options = make_options(options_text, status);
    WorkerInput file{static_cast<int64_t>(size)};
    const mve_io io{input_read, nullptr, input_seek, input_size, &file};
    mve_end* input = options ? mve_end_io(&io) : nullptr;
    if (input) {
        mve_end_set_name(input, name);
        info = mve_info_read(input, options, &status);
        mve_end_free(input);
    }
    if (options) mve_options_free(options);
    if (!info) {
        last.text = "{\"ok\":false,\"code\":" + std::to_string(status.code) +
                    ",\"name\":" + json_string(mve_result_name(status.code)) +
                    ",\"message\":" + json_string(status.message) + "}";
        return last.text.c_str();
    }
    std::string facts;
    for (int32_t i = 0; i < mve_info_count(info); ++i) {
        const mve_fact* f = mve_info_fact(info, i);
        facts += std::string(i ? "," : "") + "{\"key\":" + json_string(f->key) +
                 ",\"label\":" + json_string(f->label) + ",\"json\":" + json_string(f->json) +
                 ",\"text\":" + json_string(f->text) + "}";
    }
    mve_info_free(info);
    last.text = "{\"ok\":true,\"facts\":[" + facts + "]}";
    return last.text.c_str();
}

// Converts the file that the worker holds (`size` bytes, read as they are needed); the output is
// then the worker's pieces and web_output_piece(web_output_resident()).
EMSCRIPTEN_KEEPALIVE int32_t web_convert(double size, const char* name, const char* options_text) {
    WorkerInput file{static_cast<int64_t>(size)};
    const mve_io io{input_read, nullptr, input_seek, input_size, &file};
    mve_end* input = mve_end_io(&io);
    if (input) mve_end_set_name(input, name);
    const int32_t code = convert(input, options_text);
    mve_end_free(input);
    return code;
}

// Converts decoded samples that the worker holds (`frames` frames of `channels` at `rate`,
// fetched from self.modemvoiceChannels), as mve_convert converts any input: an RMD output is
// fitted.
EMSCRIPTEN_KEEPALIVE int32_t web_convert_samples(int32_t rate, int32_t channels, double frames,
                                                 const char* options_text) {
    SampleFile file;
    file.rate = rate;
    file.channels = channels;
    file.frames = static_cast<int64_t>(frames);
    file.header = "PVF1\n" + std::to_string(channels) + " " + std::to_string(rate) + " 32\n";
    mve_io io{sample_read, nullptr, sample_seek, sample_size, &file};
    mve_end* input = mve_end_io(&io);
    std::string options = std::string("from=pvf\n") + (options_text ? options_text : "");
    const int32_t code = convert(input, options.c_str());
    mve_end_free(input);
    return code;
}

// The last output: its size, and its pieces of web_output_piece_size() bytes: those before
// web_output_resident() are the worker's, that one (holding the rest) the module's.
EMSCRIPTEN_KEEPALIVE size_t web_output_size() { return last.output ? last.output->size() : 0; }
EMSCRIPTEN_KEEPALIVE size_t web_output_piece_size() { return PieceOutput::PIECE; }
EMSCRIPTEN_KEEPALIVE size_t web_output_resident() {
    return last.output ? last.output->resident() : 0;
}
EMSCRIPTEN_KEEPALIVE const void* web_output_piece(size_t index) {
    return last.output ? last.output->piece(index) : nullptr;
}
EMSCRIPTEN_KEEPALIVE const char* web_status() { return last.status.c_str(); }
// The end of the module's heap, which the allocator moves up as it needs and seldom back: after
// a call, about the most the call held.
EMSCRIPTEN_KEEPALIVE double web_heap_end() {
    return static_cast<double>(reinterpret_cast<uintptr_t>(sbrk(0)));
}
EMSCRIPTEN_KEEPALIVE void web_release() { release(); }

}  // extern "C"
