// MPEG audio frames: their headers, the tags around them, and an MP3's length from its Xing,
// Info or VBRI header or else from a walk over the frame headers (nothing is decoded).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/base/audio.h"

namespace mve {

// Where the content starts after an ID3v2 tag (its size is stored in 7-bit bytes, a footer
// adds 10); 0 without.
std::size_t after_id3(const unsigned char* b, std::size_t n);
// An MPEG audio frame header at `at`: the sync bits, a layer, a bit rate and a sample rate that
// exist.
bool mpeg_frame(const unsigned char* b, std::size_t n, std::size_t at);
// The bytes of the frame whose valid header is at `h`; 0 for a free-format frame, whose length
// its header does not give.
std::size_t mpeg_frame_bytes(const unsigned char* h);

// Where the frames of a seekable MP3 start: after its ID3v2 tags (-1 when it cannot be read).
int64_t mp3_frames_start(ByteSource& in);

struct Mp3Length {
    int64_t frames = 0;  // samples per channel, as a decoder gives them
    int32_t rate = 0;
    bool exact = false;  // from a header that counts the frames and gives the encoder's delay
};
// The length of the MP3 `in` (which must be able to seek); false when no frame is found.
bool mp3_length(ByteSource& in, Mp3Length& length);

}  // namespace mve
