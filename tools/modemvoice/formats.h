// The formats as the command names and recognises them, and the modems with what each accepts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

enum class Format { Rmd, Pvf, Wav, Lin };

// "RMD", "PVF", "WAV", "LIN".
const char* format_name(Format format);
// ".rmd", ".pvf", ".wav", ".lin".
const char* format_extension(Format format);
// From a file name's extension (.rmd, .pvf, .wav, .lin, .raw; any case).
std::optional<Format> format_from_extension(const std::string& path);
// From a --from/--to value (rmd, pvf, wav, lin, raw).
std::optional<Format> format_from_word(const std::string& word);

// Formats by the word of their table row ("rmd", "flac"): what --from and --to take, what a
// file name tells and what a conversion is given. Every build has the four above; a build with
// the engine has every row of the engine's table.
// The values --from and --to take: each row's word and its extensions' words ("raw").
const std::vector<std::string>& format_words();
// The row's word for one of those values, in any case ("RAW" gives "lin").
std::optional<std::string> format_word(const std::string& value);
// The row's word for a file name's extension.
std::optional<std::string> format_word_of_name(const std::string& path);
// The extension a row's outputs are given (".flac").
std::string extension_of(const std::string& word);
// Every row, for the manual page.
struct FormatEntry {
    std::string word, description, extensions;  // "wav", "WAV (PCM ...)", ".wav .wave"
    bool readable, writable;
};
std::vector<FormatEntry> format_entries();

// From the first bytes of a file: "RMD1", "PVF1\n"/"PVF2\n", "RIFF" .... "WAVE". LIN has no
// mark of its own, so it is never recognised.
std::optional<Format> format_from_content(const unsigned char* data, std::size_t size);
// How many bytes format_from_content looks at.
constexpr std::size_t FORMAT_MARK_BYTES = 12;

struct Modem {
    const char* option;  // "usr", "zyxel1496", "zyxel2864"
    int32_t index;       // the library's modem number
    std::vector<int32_t> compressions;
    std::vector<int32_t> rates;  // the sample rates the library writes RMD at
    int32_t default_rate;        // what an RMD header's speed 0 stands for
    int32_t default_compression;
};

const std::vector<Modem>& modems();
const Modem* modem_by_option(const std::string& option);
const Modem* modem_by_index(int32_t index);
// The modem an RMD output is written for when none is given: the engine's first row.
const Modem& default_modem();
// The accepted rate nearest to `rate` (the higher one on a tie).
int32_t nearest_rate(const Modem& modem, int32_t rate);
bool takes_rate(const Modem& modem, int32_t rate);
bool takes_compression(const Modem& modem, int32_t compression);
// "8000 Hz", "7200, 8000, 9600 or 11025 Hz"; "1", "2 or 4".
std::string rate_list(const Modem& modem);
std::string compression_list(const Modem& modem);
// "GSM 06.10" or "ZyXEL ADPCM, 4 bits per sample"; "unknown" for anything else.
std::string codec_name(int32_t modem_index, int32_t compression);

}  // namespace cli
