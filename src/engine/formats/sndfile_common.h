// The containers read and written through libsndfile: one row each (sndfile_rows.cpp), and
// the reader, writer and facts that every row shares (sndfile_common.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/audio.h"

namespace mve {

// One container as libsndfile handles it.
struct SndContainer {
    mve_format_info info;
    const char* shown;  // in messages and `info`: "FLAC", "Ogg Opus"
    int major;          // SF_FORMAT_* container
    int coding;         // SF_FORMAT_* coding of lossy outputs; 0 for PCM containers
    // Whether the first bytes are this container's.
    bool (*detect)(const unsigned char* bytes, std::size_t size);
    // PCM widths an output may have (ascending, 0-ended); empty for lossy containers.
    int32_t widths[5];
    // The rates an output may have (ascending, 0-ended); none listed: any.
    int32_t rates[10];
    int32_t max_channels;  // 0: any
};

// Every container, in detection order.
const std::vector<SndContainer>& sndfile_containers();

// The format rows of the containers, in the same order (format_table.cpp lists them after the
// library's own rows; the "wav" row reads and writes the WAV forms the library does not).
const std::vector<const FormatRow*>& sndfile_rows();

// A file of a kind that is not read (M4A/AAC, video): the refusal in words, else "". `name`
// is the file name, whose extension counts when the content says nothing.
std::string sndfile_refusal(const unsigned char* bytes, std::size_t size, const std::string& name);

// A row's check of the options before anything is opened: a width given (--bits) that the
// container holds.
bool sndfile_check(const SndContainer& c, const Options& options, Status& status);

// The sample width of a PCM output: the "bits" option where given (false with the reason
// when the container does not hold it), else 16 or the source's where wider and held.
bool output_bits(const int32_t* widths, const char* shown, const AudioShape& shape,
                 const Options& options, int32_t& bits, Status& status);

// The shared parts, for one container.
std::unique_ptr<SampleReader> sndfile_open_reader(const SndContainer& c, ByteSource& in,
                                                  Status& status);
std::unique_ptr<SampleWriter> sndfile_open_writer(const SndContainer& c, ByteSink& out,
                                                  const AudioShape& shape, const Options& options,
                                                  Status& status);
bool sndfile_describe(const SndContainer& c, ByteSource& in, Facts& facts, Status& status);

// The tags of any input libsndfile reads (a WAV the library wrote too), from its start; none
// where it reads none. The source is rewound.
std::vector<std::pair<std::string, std::string>> sndfile_tags(ByteSource& in);
// The "tags" fact of `info`: a JSON object of KEY: value, and "KEY=value; ..." for people.
void add_tags_fact(Facts& facts, const std::vector<std::pair<std::string, std::string>>& tags);

}  // namespace mve
