// Helpers for tests that run a codec directly on memory streams: one run from an input held in
// memory to a memory output, and 32-bit binary PVF samples, which carry PvfSamples unchanged.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/global_memory.h"
#include "pvf/pvf.h"
#include "rmd/zyxel.h"
#include "stream/stream.h"
#include "support.h"

using Samples = std::vector<int32_t>;

struct CodecRun {
    bool result;
    Bytes output;
    Bytes unread;  // what the codec left of its input
};

// Runs `codec(in, out)` from a memory input holding `input` to a memory output.
template <class Codec>
CodecRun run_on_memory(const Bytes& input, Codec codec) {
    using namespace mv;
    Bytes copy = input;
    uint8_t empty = 0;
    MemoryBuffer in_buffer{copy.empty() ? &empty : copy.data(), static_cast<uint32_t>(copy.size()),
                           nullptr};
    MemoryBuffer out_buffer{nullptr, 0, nullptr};
    Stream* in = open_input_stream(LOCATION_MEMORY, &in_buffer);
    Stream* out = open_output_stream(LOCATION_MEMORY, &out_buffer);
    EXPECT_TRUE(in && out);
    CodecRun r;
    r.result = codec(in, out);
    for (int c; (c = stream_getc(in)) >= 0;) r.unread.push_back(static_cast<uint8_t>(c));
    hand_back_output(&out_buffer, out);
    close_input_stream(in);
    close_output_stream(out);
    r.output.assign(out_buffer.data, out_buffer.data + out_buffer.size);
    global_free(out_buffer.data);
    return r;
}

// The default header's form: 32-bit binary samples.
inline mv::PvfHeader binary32() { return mv::PVF_DEFAULT_HEADER; }

inline Bytes as_binary32(const Samples& samples) {
    Bytes b;
    b.reserve(samples.size() * 4);
    for (int32_t s : samples) {
        const Bytes v = le32(static_cast<uint32_t>(s));
        b.insert(b.end(), v.begin(), v.end());
    }
    return b;
}

inline Samples from_binary32(const Bytes& b) {
    Samples s;
    for (std::size_t i = 0; i + 4 <= b.size(); i += 4)
        s.push_back(static_cast<int32_t>(b[i] | b[i + 1] << 8 | b[i + 2] << 16 |
                                         static_cast<uint32_t>(b[i + 3]) << 24));
    return s;
}

// The library's ZyXEL stream loops on 32-bit binary PVF samples: `samples` coded at `width`
// bits, and `codes` decoded.
inline Bytes zyxel_encoded(const Samples& samples, int32_t width) {
    const mv::PvfHeader h = binary32();
    return run_on_memory(as_binary32(samples),
                         [&](mv::Stream* in, mv::Stream* out) {
                             mv::zyxel_encode(in, out, width, h);
                             return true;
                         })
        .output;
}

inline Samples zyxel_decoded(const Bytes& codes, int32_t width) {
    const mv::PvfHeader h = binary32();
    const CodecRun r = run_on_memory(codes, [&](mv::Stream* in, mv::Stream* out) {
        return mv::zyxel_decode(in, out, width, h);
    });
    EXPECT_TRUE(r.result);
    return from_binary32(r.output);
}
