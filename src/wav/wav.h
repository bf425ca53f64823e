// WAV: the RIFF WAVE reader and writer and the conversions between PVF and WAV.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pvf/pvf.h"
#include "stream/stream.h"

namespace mv {

int32_t pvf_to_wav(const void* input, void* output);
int32_t wav_to_pvf(const void* input, void* output);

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

constexpr uint16_t WAV_FORMAT_PCM = 1;
constexpr uint16_t WAV_FORMAT_ALAW = 6;
constexpr uint16_t WAV_FORMAT_MULAW = 7;

// ---- writer -------------------------------------------------------------------------------

// Low 16 or all 32 bits, low byte first, one stream_putc per byte.
void wav_write_le16(Stream* out, uint32_t value);
void wav_write_le32(Stream* out, uint32_t value);
// The 44 header bytes of a PCM file with `samples` samples of `bytes_per_sample` bytes each.
int wav_write_header(Stream* out, int32_t sample_rate, int32_t channels, int32_t bytes_per_sample,
                     uint32_t samples);
// Whether `samples` samples of `bytes_per_sample` bytes can be described by the header: the
// data length and the RIFF size (data length + 36) must both fit their 32-bit fields.
bool wav_data_length_fits(uint64_t samples, int32_t bytes_per_sample);
// Gathers every sample of the PVF input, then writes header and samples; 0 on success.
int pvf_to_wav_samples(Stream* in, Stream* out, const PvfHeader& header, int32_t wav_bits);

// ---- reader -------------------------------------------------------------------------------

// Two or four bytes through stream_getc, low byte first; a byte past the end counts as 0xFF.
uint16_t wav_read_le16(Stream* in);
uint32_t wav_read_le32(Stream* in);
// 0 when the file is accepted, the input then standing at the first data byte; nonzero after
// one refusal message on the standard error stream.
int wav_read_header(Stream* in, WavHeader* header);
// Reads the WAV header, writes the PVF header and converts the samples; returns CONVERT_OK,
// ERR_PVF_HEADER_WRITE or ERR_WAV_TO_PVF.
int32_t wav_to_pvf_samples(Stream* in, Stream* out, PvfHeader* header);

// G.711 expansion of one companded byte to a 16-bit linear value.
int16_t alaw_to_linear(uint8_t code);
int16_t mulaw_to_linear(uint8_t code);

#ifdef MODEMVOICE_TESTING
// Test hook: the sample buffer of PVF to WAV may grow `successes` more times, then every growth
// fails. A negative count turns failure injection off.
void wav_grow_fail_after(long successes);
#endif

}  // namespace mv
