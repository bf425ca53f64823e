// WAV: the RIFF WAVE reader and writer, the block objects of its sample forms, and the
// conversions between PVF and WAV.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/codec.h"
#include "core/conversion.h"
#include "pvf/pvf.h"
#include "stream/stream.h"

namespace mv {

int32_t pvf_to_wav(const Locations& where, const void* input, void* output, int32_t wav_bits);
int32_t wav_to_pvf(const Locations& where, const void* input, void* output, const PvfForm& pvf);

// The values of a WAV file's format and data chunks.
struct WavHeader {
    uint16_t format_tag;
    uint16_t channels;
    uint32_t sample_rate;
    uint32_t byte_rate;
    uint16_t block_align;
    uint16_t bits_per_sample;
    int32_t bytes_per_sample;  // (bits_per_sample + 7) / 8; not stored in the file
    uint32_t data_length;
};

// The sample buffer of PVF to WAV grows by this many samples whenever it is full.
constexpr std::size_t WAV_GROW_SAMPLES = 65536;

constexpr std::size_t WAV_HEADER_BYTES = 44;
constexpr uint16_t WAV_FORMAT_PCM = 1;
constexpr uint16_t WAV_FORMAT_ALAW = 6;
constexpr uint16_t WAV_FORMAT_MULAW = 7;

// ---- writer -------------------------------------------------------------------------------

// The 44 header bytes of a PCM file with `samples` samples of `bytes_per_sample` bytes each,
// built in one buffer and written in one call.
void wav_write_header(Stream* out, int32_t sample_rate, int32_t channels, int32_t bytes_per_sample,
                      uint32_t samples);
// The most samples of `bytes_per_sample` bytes that a header can describe: the data length and
// the RIFF size (data length + 36) must both fit their 32-bit fields.
constexpr uint64_t wav_max_samples(int32_t bytes_per_sample) {
    return (UINT64_C(0xFFFFFFFF) - 36) / static_cast<uint64_t>(bytes_per_sample);
}
// Gathers every sample of the PVF input, then writes header and samples; false (after a message
// for unusable bits) when the bits are not usable, there are more samples than the header can
// describe or they cannot be held.
bool pvf_to_wav_samples(Stream* in, Stream* out, const PvfHeader& header, int32_t wav_bits);

// ---- reader -------------------------------------------------------------------------------

// True when the file is accepted, the input then standing at the first data byte; false after
// one refusal message.
bool wav_read_header(Stream* in, WavHeader& header);
// The samples of an accepted WAV file as PvfSamples, written in blocks through the header; false
// for samples neither 8 nor 16 bits wide that are due and not yet known to be missing.
bool wav_to_pvf_samples(Stream* in, Stream* out, const WavHeader& wav, const PvfHeader& header);

// The decoder of an accepted file's samples: 8-bit offset binary, A-law or mu-law, or 16-bit
// two's complement, as many as the data chunk's length holds (then it has ended); a lone last
// byte of a 16-bit sample is none. Null for samples neither 8 nor 16 bits wide.
std::unique_ptr<SampleDecoder> wav_sample_decoder(const WavHeader& wav);
// The encoder of PCM samples of 1 (offset binary), 2 or 4 bytes (two's complement, low byte
// first); null for any other width.
std::unique_ptr<SampleEncoder> wav_sample_encoder(int32_t bytes_per_sample);

// G.711 expansion of one companded byte to a 16-bit linear value.
int16_t alaw_to_linear(uint8_t code);
int16_t mulaw_to_linear(uint8_t code);

}  // namespace mv
