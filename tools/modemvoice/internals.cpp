// The adapter over the library's internal PVF, RMD and WAV code, on memory streams opened by
// location: nothing here touches the shared library's settings.
#include "internals.h"

#include <cstring>

#include "platform.h"
#include "pvf/pvf.h"
#include "rmd/rmd.h"
#include "stream/stream.h"
#include "wav/wav.h"

namespace cli::internals {

// The header states these tags itself, so that its users need no library header; a value that
// drifts from the library's stops the build.
static_assert(WAV_FORMAT_ALAW == mv::WAV_FORMAT_ALAW && WAV_FORMAT_MULAW == mv::WAV_FORMAT_MULAW);

namespace {

// An input stream over a copy of the bytes, closed with the object.
class Input {
public:
    // A memory descriptor's size has 32 bits. A larger input opens no stream, and the readers
    // below return false when get() is null.
    Input(const unsigned char* data, std::size_t size) {
        if (size > UINT32_MAX) return;
        MemoryBuffer buffer{const_cast<unsigned char*>(data), static_cast<uint32_t>(size), nullptr};
        // An empty input is still a stream: give it a non-null address.
        static unsigned char none;
        if (!buffer.data) buffer.data = &none;
        stream_ = mv::open_input_stream(LOCATION_MEMORY, &buffer);
    }
    ~Input() {
        if (stream_) mv::close_input_stream(stream_);
    }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    mv::Stream* get() const { return stream_; }

    // Bytes not yet read.
    std::size_t remaining() {
        // Counts by reading to the end, which uses the stream up: call it last, once the header
        // has been parsed.
        std::size_t count = 0;
        char chunk[4096];
        for (std::size_t got; (got = mv::stream_read(chunk, 1, sizeof chunk, stream_)) > 0;)
            count += got;
        return count;
    }

private:
    mv::Stream* stream_ = nullptr;
};

// The header's own size is left at 0 here; read_pvf_header fills it in, read_pvf does not.
PvfForm form_of(const mv::PvfHeader& header) {
    return PvfForm{header.ascii != 0, header.channels, header.speed, header.bits, 0};
}

}  // namespace

bool read_pvf_header(const unsigned char* data, std::size_t size, PvfForm& form) {
    Input in(data, size);
    if (!in.get()) return false;
    mv::PvfHeader header;
    if (!mv::pvf_read_header(in.get(), header)) return false;
    form = form_of(header);
    // After the header is read the stream stands at the first sample, so what is not left is
    // header: 1016 bytes with 1000 remaining make a header of 16.
    form.header_bytes = size - in.remaining();
    return true;
}

bool read_pvf(const unsigned char* data, std::size_t size, PvfForm& form,
              std::vector<int32_t>& samples) {
    Input in(data, size);
    if (!in.get()) return false;
    mv::PvfHeader header;
    if (!mv::pvf_read_header(in.get(), header)) return false;
    form = form_of(header);
    samples.clear();
    // Binary samples: the byte count says how many there are.
    if (!header.ascii) samples.reserve(size / static_cast<std::size_t>(header.bits / 8));
    mv::PvfSample s;
    while (header.read_sample(in.get(), &s)) samples.push_back(s);
    return true;
}

bool write_pvf(const PvfForm& form, const int32_t* samples, std::size_t count, MemoryBuffer& out) {
    // Whatever the descriptor held is overwritten without being released, so it must not own a
    // buffer on entry. Starting empty also gives the failure path below a defined descriptor to
    // release.
    out = MemoryBuffer{nullptr, 0, nullptr};
    mv::Stream* stream = mv::open_output_stream(LOCATION_MEMORY, &out);
    if (!stream) return false;
    mv::PvfHeader header = mv::PVF_DEFAULT_HEADER;
    header.ascii = form.text ? 1 : 0;
    header.channels = form.channels;
    header.speed = form.speed;
    header.bits = form.bits;
    bool ok = mv::pvf_write_header(stream, header);
    for (std::size_t i = 0; ok && i < count; ++i) header.write_sample(stream, samples[i]);
    // Write errors are looked up once, after the loop, instead of per sample. The buffer is handed
    // back while the stream is still open, and a result of 0 or less counts as failure.
    ok = ok && !mv::stream_write_failed(stream) && mv::hand_back_output(&out, stream) > 0;
    mv::close_output_stream(stream);
    if (!ok) release_buffer(out);
    return ok;
}

bool read_rmd_header(const unsigned char* data, std::size_t size, RmdFields& fields) {
    Input in(data, size);
    if (!in.get()) return false;
    mv::RmdHeader header;
    if (!mv::rmd_read_header(in.get(), header)) return false;
    // The name may fill the whole field without a terminator, so the search is bounded by the
    // field's size and then takes all of it.
    const void* nul = std::memchr(header.modem, '\0', sizeof header.modem);
    fields.modem.assign(header.modem,
                        nul ? static_cast<const char*>(nul) - header.modem : sizeof header.modem);
    const mv::ModemRow* modem = mv::modem_by_name(header.modem);
    // An unknown modem name is not a failure here: the index is -1 and the other fields are still
    // filled, so the caller can show them.
    fields.modem_index = modem ? modem->index : -1;
    fields.compression = header.compression;
    fields.speed = header.speed;
    return true;
}

// An index outside the table gives an empty string, so the result can be used as text without a
// null check.
const char* modem_name(int32_t index) {
    const mv::ModemRow* modem = mv::modem_by_index(index);
    return modem ? modem->name : "";
}

ModemRules modem_rules(int32_t index) {
    // For an index outside the table the lists stay empty and the default rate stays 0.
    ModemRules rules;
    if (const mv::ModemRow* modem = mv::modem_by_index(index)) {
        rules.compressions.assign(modem->compressions.begin(), modem->compressions.end());
        rules.rates.assign(modem->rates.begin(), modem->rates.end());
        rules.default_rate = modem->default_rate;
    }
    return rules;
}

bool read_wav_header(const unsigned char* data, std::size_t size, WavFields& fields,
                     std::string& message) {
    Input in(data, size);
    if (!in.get()) return false;
    mv::WavHeader header{};
    // The reader explains its refusals on standard error. The capture ends before the result is
    // looked at, so the message is set on success and on refusal alike; it is left untouched only
    // when no stream could be opened.
    StderrCapture capture;
    const bool ok = mv::wav_read_header(in.get(), header);
    message = capture.finish();
    if (!ok) return false;
    fields.format_tag = header.format_tag;
    fields.channels = header.channels;
    fields.sample_rate = header.sample_rate;
    fields.byte_rate = header.byte_rate;
    fields.block_align = header.block_align;
    fields.bits_per_sample = header.bits_per_sample;
    fields.data_length = header.data_length;
    // Taken from the bytes left, whatever chunks came before the data: a file of 8044 bytes with
    // 8000 remaining has its data at 44. Chunks after the data count as remaining and do not shift
    // it.
    fields.data_offset = size - in.remaining();
    return true;
}

}  // namespace cli::internals
