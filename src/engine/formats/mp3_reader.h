// An MP3 decoded to its end through libmpg123. libsndfile stops reading at the frame count it
// was given, which for a stream without a Xing, Info or VBRI header is a guess from the first
// frame's bit rate: the "mp3" row reads the frames here instead (sndfile_common.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/audio.h"

namespace mve {

// The bytes of the stream, as the decoder moves about in them.
class Mp3Bytes {
public:
    virtual ~Mp3Bytes() = default;
    // Bytes read (0 at the end), or -1 on failure (errnum() says why).
    virtual int64_t read(void* to, int64_t bytes) = 0;
    // The new position, or -1 (whence as in stdio).
    virtual int64_t seek(int64_t offset, int whence) = 0;
    virtual int errnum() const = 0;
};

// What the reader says of the stream without decoding it.
struct Mp3Known {
    int64_t frames = -1;  // as counted from the frame headers, -1 when not known
    std::vector<std::pair<std::string, std::string>> tags;
};

// A reader of the whole stream in `bytes` (positioned at its start), decoded as libsndfile
// decodes an MP3: the same samples, the encoder's delay and padding taken off where a LAME
// header gives them. Null with the reason in `status` where libmpg123 cannot open it.
std::unique_ptr<SampleReader> open_mp3_reader(std::unique_ptr<Mp3Bytes> bytes, Mp3Known known,
                                              Status& status);

}  // namespace mve
