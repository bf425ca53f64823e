// US Robotics GSM framing: block objects that code samples into 38-byte records around GSM 06.10
// frames made by libgsm and decode modem data (such records, or plain 33-byte frames, told by
// the decoder's layout search) back into samples, and the stream loops over them.
#pragma once

#include <cstdint>
#include <memory>

#include "core/codec.h"
#include "pvf/pvf.h"
#include "stream/stream.h"

namespace mv {

constexpr int GSM_FRAME_SAMPLES = 160, GSM_FRAME_BYTES = 33, USR_RECORD_BYTES = 38,
              USR_SYNC_TRIES = 5;

// The encoder: 160 samples to a record; flush() completes a last partial frame with zeros.
// Null (reported) when the codec cannot be created.
std::unique_ptr<SampleEncoder> usr_gsm_encoder();

// Another coder of GSM 06.10 frames (the engine's searching one): 160 samples to a 33-byte frame.
class GsmFrameCoder {
public:
    virtual ~GsmFrameCoder() = default;
    virtual void code(const int16_t* samples, unsigned char* frame) = 0;
};
// The same records around the frames of `coder`; null for a null coder.
std::unique_ptr<SampleEncoder> usr_gsm_encoder(std::unique_ptr<GsmFrameCoder> coder);
// The decoder: it finds the layout (records or plain frames) in the first units of the data,
// then decodes unit after unit until the data ends (a last partial unit gives nothing) or the
// codec rejects a frame (ended). Null (reported) when the codec cannot be created.
std::unique_ptr<SampleDecoder> usr_gsm_decoder();

// Codes the samples that the header's reader yields, 160 to a record (the last one completed
// with zeros), until a read fails. False when the codec cannot be created.
bool usr_gsm_encode(Stream* in, Stream* out, const PvfHeader& header);

// Decodes the rest of the input through the header's writer. False when the codec cannot be
// created.
bool usr_gsm_decode(Stream* in, Stream* out, const PvfHeader& header);

}  // namespace mv
