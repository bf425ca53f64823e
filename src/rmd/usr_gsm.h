// US Robotics GSM framing: PvfSamples to 38-byte records around GSM 06.10 frames made by libgsm,
// and modem data (such records, or plain 33-byte frames) back to PvfSamples.
#pragma once

#include <cstdint>

#include "pvf/pvf.h"
#include "stream/stream.h"

namespace mv {

constexpr int GSM_FRAME_SAMPLES = 160, GSM_FRAME_BYTES = 33, USR_RECORD_BYTES = 38,
              USR_SYNC_TRIES = 5;

// Codes the samples that the header's reader yields, 160 to a record (the last one completed
// with zeros), until a read fails. False when the codec cannot be created.
bool usr_gsm_encode(Stream* in, Stream* out, const PvfHeader& header);

// Finds the layout (records or plain frames) in the first units of the data, then decodes unit
// after unit through the header's writer until the data ends or the codec rejects a frame.
// False when the codec cannot be created.
bool usr_gsm_decode(Stream* in, Stream* out, const PvfHeader& header);

// A 38-byte record around a 33-byte frame: the lead, the frame and the trail, as the encoder
// writes each one.
void usr_gsm_record(const unsigned char* frame, unsigned char* record);

}  // namespace mv
