// The libFuzzer target of the command's info over the engine's detection and readers: the input
// is a file's content, behind two bytes that choose its name, --from, text or JSON, and the LIN
// settings.
// The content is described in memory and, for half the inputs, once more by run_info from a file
// (or standard input), whose printed lines must be the same; each description is checked.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "formats.h"
#include "fuzz_input.h"
#include "info.h"
#include "messages.h"
#include "modemvoice.h"
#include "modemvoice_engine.h"

using namespace mvfuzz;
using Json = nlohmann::json;

namespace {

// Where failed checks are reported: the standard error stream as it was at start-up, since a
// run with -close_fd_mask=2 silences the one the command writes to.
std::FILE* report = stderr;

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(report, "\nfuzz check failed: %s\n%s\n", what, detail.c_str());
    std::fflush(report);
    std::abort();
}
#define CHECK(cond, what, detail)        \
    do {                                 \
        if (!(cond)) fail(what, detail); \
    } while (0)

std::string temp_root;

// ---- the described file ---------------------------------------------------------------------

// The integer at `key`, failing when there is none.
int64_t integer(const Json& j, const char* key, const std::string& line) {
    CHECK(j.contains(key) && j[key].is_number_integer(), key, line);
    return j[key].get<int64_t>();
}

// The duration: a finite non-negative number, or null exactly when `known` is false; when
// known, `frames` at `rate` (to rounding).
void check_duration(const Json& j, bool known, double frames, double rate,
                    const std::string& line) {
    CHECK(j.contains("duration_seconds"), "no duration", line);
    const Json& d = j["duration_seconds"];
    if (!known) {
        CHECK(d.is_null(), "a duration where none is known", line);
        return;
    }
    CHECK(d.is_number(), "duration not a number", line);
    const double seconds = d.get<double>();
    CHECK(std::isfinite(seconds) && seconds >= 0, "duration not finite and non-negative", line);
    CHECK(std::fabs(seconds * rate - frames) <= 1e-6 * (frames + 1), "duration against samples",
          line);
}

// The samples of a PVF as the library's conversion to 16-bit LIN yields them; nullopt when it
// refuses the file.
std::optional<std::size_t> pvf_samples_by_library(const uint8_t* data, std::size_t size) {
    SetLinParameters(1, 1, 8000);
    SetInputLocation(LOCATION_MEMORY);
    SetOutputLocation(LOCATION_MEMORY);
    static uint8_t none;
    MemoryBuffer in{size ? const_cast<uint8_t*>(data) : &none, static_cast<uint32_t>(size),
                    nullptr};
    MemoryBuffer out{nullptr, 0, nullptr};
    const int32_t code = PvfToLin(&in, &out);
    const std::size_t bytes = out.data ? out.size : 0;
    std::free(out.data);
    if (code != CONVERT_OK) return std::nullopt;
    return bytes / 2;
}

void check_rmd(const Json& j, std::size_t size, const std::string& line) {
    CHECK(size >= 32, "an RMD shorter than its header read", line);
    CHECK(j["modem"].is_string() && j["codec"].is_string(), "RMD modem and codec", line);
    const int64_t compression = integer(j, "compression", line);
    const int64_t speed = integer(j, "speed", line), stored = integer(j, "speed_stored", line);
    CHECK(speed == stored || stored == 0, "RMD speed against the stored speed", line);
    CHECK(j.contains("modem_option") &&
              (j["modem_option"].is_null() || j["modem_option"].is_string()),
          "RMD modem option", line);
    const int64_t data = integer(j, "data_bytes", line);
    CHECK(data == static_cast<int64_t>(size) - 32, "RMD data bytes", line);
    if (j["codec"] == "unknown") {
        CHECK(!j.contains("samples"), "samples of an unknown coding", line);
        check_duration(j, false, 0, 0, line);
        return;
    }
    CHECK(!j["modem_option"].is_null(), "a known coding of an unknown modem", line);
    const int64_t samples = integer(j, "samples", line);
    // GSM records where the engine's table codes the modem's compression in GSM, else ZyXEL
    // codes of `compression` bits.
    bool gsm = false;
    for (int32_t i = 0; i < mve_modem_count(); ++i) {
        const mve_modem_info* m = mve_modem_get(i);
        if (j["modem_option"] != m->word) continue;
        for (int32_t k = 0; k < m->compression_count; ++k)
            if (m->compressions[k] == compression)
                gsm = std::strcmp(m->coding_words[k], "gsm") == 0;
    }
    if (gsm) {
        const int64_t records = integer(j, "records", line);
        CHECK(samples == records * 160 && records * 33 <= data, "GSM records", line);
    } else {
        CHECK(compression > 0 && samples * compression <= data * 8 &&
                  data * 8 < (samples + 1) * compression,
              "ZyXEL samples", line);
    }
    check_duration(j, speed > 0, static_cast<double>(samples), static_cast<double>(speed), line);
}

void check_pvf(const Json& j, const uint8_t* bytes, std::size_t size, const std::string& line) {
    CHECK(j["form"] == "text" || j["form"] == "binary", "PVF form", line);
    const int64_t channels = integer(j, "channels", line), speed = integer(j, "speed", line);
    const int64_t bits = integer(j, "bits", line), samples = integer(j, "samples", line);
    CHECK(channels >= 1 && speed >= 0 && (bits == 8 || bits == 16 || bits == 32), "PVF header",
          line);
    if (j["form"] == "binary")
        CHECK(samples * (bits / 8) <= static_cast<int64_t>(size), "PVF samples beyond the file",
              line);
    // The library converts every sample that info counts.
    const std::optional<std::size_t> converted = pvf_samples_by_library(bytes, size);
    CHECK(converted.has_value(), "a PVF that info reads is refused by PvfToLin", line);
    CHECK(static_cast<int64_t>(*converted) == samples, "PVF samples against PvfToLin", line);
    check_duration(j, speed > 0, static_cast<double>(samples / channels),
                   static_cast<double>(speed), line);
}

void check_wav(const Json& j, std::size_t size, const std::string& line) {
    const int64_t channels = integer(j, "channels", line), rate = integer(j, "rate", line);
    if (!j.contains("format_tag")) {
        // A WAV that the library refuses is read by libsndfile, which reports frames.
        CHECK(channels >= 1 && rate > 0, "WAV read by libsndfile: channels and rate", line);
        const int64_t frames = integer(j, "frames", line);
        CHECK(frames >= 0, "WAV read by libsndfile: frames", line);
        check_duration(j, true, static_cast<double>(frames), static_cast<double>(rate), line);
        return;
    }
    const int64_t bits = integer(j, "bits", line);
    integer(j, "format_tag", line);  // present, as an integer
    CHECK(bits >= 1 && bits <= 32, "WAV bits", line);
    // The data start after the RIFF header, a format chunk and the data chunk's header.
    const int64_t data = integer(j, "data_bytes", line);
    CHECK(data == 0 || data + 44 <= static_cast<int64_t>(size), "WAV data beyond the file", line);
    if (j.contains("data_bytes_stated"))
        CHECK(integer(j, "data_bytes_stated", line) > data, "WAV stated length", line);
    const int64_t frame = channels * ((bits + 7) / 8);
    check_duration(j, rate > 0, frame ? static_cast<double>(data / frame) : 0.0,
                   static_cast<double>(rate), line);
}

void check_lin(const Json& j, const CommandSettings& s, std::size_t size, const std::string& line) {
    const int64_t width = s.lin_16bit ? 2 : 1;
    CHECK(integer(j, "bits", line) == 8 * width, "LIN bits", line);
    CHECK(j["signed"].is_boolean() && j["signed"].get<bool>() == s.lin_signed, "LIN signedness",
          line);
    CHECK(integer(j, "rate", line) == s.lin_rate, "LIN rate", line);
    CHECK(integer(j, "data_bytes", line) == static_cast<int64_t>(size), "LIN data bytes", line);
    const int64_t samples = integer(j, "samples", line);
    CHECK(samples == static_cast<int64_t>(size) / width, "LIN samples", line);
    check_duration(j, true, static_cast<double>(samples), static_cast<double>(s.lin_rate), line);
}

// The marks of the library's formats, as their readers require them: what the engine must
// recognise by content before anything else. LIN has no mark of its own.
struct Mark {
    const char* word;
    const char* front;   // the first bytes
    const char* second;  // and these at offset 8, or ""
};
const Mark MARKS[] = {
    {"rmd", "RMD1", ""}, {"pvf", "PVF1\n", ""}, {"pvf", "PVF2\n", ""}, {"wav", "RIFF", "WAVE"}};

std::optional<std::string> marked_format(const uint8_t* data, std::size_t size) {
    const auto starts = [&](const char* mark, std::size_t at) {
        const std::size_t n = std::strlen(mark);
        return size >= at + n && std::memcmp(data + at, mark, n) == 0;
    };
    for (const Mark& m : MARKS)
        if (starts(m.front, 0) && (!*m.second || starts(m.second, 8))) return std::string(m.word);
    return std::nullopt;
}

// The format info must take the file for: --from, else the content's mark, else the name's.
std::optional<std::string> claimed_format(const CommandSettings& s, const std::string& path,
                                          const uint8_t* data, std::size_t size) {
    if (s.from) return cli::format_word(s.from);
    if (auto f = marked_format(data, size)) return f;
    return cli::format_word_of_name(path);
}

// The name a message gives a format: its word in capitals ("RMD").
std::string shown_format(std::string word) {
    for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return word;
}

// Whether `text` names (in capitals) a format of the engine's table other than the library's.
bool names_sndfile_format(const std::string& text) {
    for (const cli::FormatEntry& f : cli::format_entries()) {
        if (f.word == "rmd" || f.word == "pvf" || f.word == "wav" || f.word == "lin") continue;
        if (text.find(shown_format(f.word)) != std::string::npos) return true;
    }
    return false;
}

// Each format's own checks of what info says of it.
using Check = void (*)(const Json& j, const CommandSettings& s, const uint8_t* data,
                       std::size_t size, const std::string& line);
struct FormatCheck {
    const char* word;
    Check check;
};
const FormatCheck CHECKS[] = {
    {"rmd", [](const Json& j, const CommandSettings&, const uint8_t*, std::size_t size,
               const std::string& line) { check_rmd(j, size, line); }},
    {"pvf", [](const Json& j, const CommandSettings&, const uint8_t* data, std::size_t size,
               const std::string& line) { check_pvf(j, data, size, line); }},
    {"wav", [](const Json& j, const CommandSettings&, const uint8_t*, std::size_t size,
               const std::string& line) { check_wav(j, size, line); }},
    {"lin", [](const Json& j, const CommandSettings& s, const uint8_t*, std::size_t size,
               const std::string& line) { check_lin(j, s, size, line); }},
};

void check_entry(const cli::InfoEntry& e, const CommandSettings& s, const std::string& path,
                 const uint8_t* data, std::size_t size) {
    const std::string& line = e.json;
    CHECK(line.find('\n') == std::string::npos, "JSON entry on more than one line", line);
    Json j;
    try {
        j = Json::parse(line);
    } catch (const std::exception& x) {
        fail("JSON entry does not parse", line + "\n" + x.what());
    }
    CHECK(j.is_object() && j.contains("file") && j["file"].is_string(), "JSON entry's file", line);

    const std::optional<std::string> format = claimed_format(s, path, data, size);
    if (!e.ok) {
        CHECK(j.size() == 2 && j.contains("error") && j["error"].is_string(),
              "a refusal is not {file, error}", line);
        CHECK(!e.error.empty() && e.error.find('\n') == std::string::npos && e.lines.empty(),
              "a refusal's reason", line);
        if (!format) {
            // Asked for, or named: content that libsndfile took for one of its formats.
            CHECK(e.error.find("--from") != std::string::npos || names_sndfile_format(e.error),
                  "no format, yet not asked for", line);
        } else {
            // The reason names the format the file was taken for; LIN has nothing to refuse.
            // A name alone does not outweigh content of a kind that is not read at all (an
            // M4A called .rmd): that refusal says what the file holds instead.
            CHECK(*format != "lin", "a LIN file refused", line);
            const bool named_only = !s.from && !marked_format(data, size);
            const bool not_read = e.error.find(" is not read: ") != std::string::npos;
            CHECK(e.error.find(shown_format(*format)) != std::string::npos ||
                      (named_only && not_read),
                  "a refusal that does not name the format", line);
        }
        return;
    }

    CHECK(e.error.empty(), "a reason for a file read", line);
    if (!format) {
        // Content without a library format's mark that libsndfile reads as one of its own.
        CHECK(j.contains("format") && j["format"].is_string() &&
                  names_sndfile_format(shown_format(j["format"].get<std::string>())),
              "a file read without a format", line);
        CHECK(!marked_format(data, size), "a marked file read as another format", line);
        return;
    }
    CHECK(j.contains("format") && j["format"] == *format, "read as another format", line);
    // Detection agrees with the readers: what a reader takes carries its format's mark.
    if (*format != "lin")
        CHECK(marked_format(data, size) == format, "a file read as a format whose mark it lacks",
              line);
    CHECK(e.lines.rfind(std::string("  format:"), 0) == 0 &&
              e.lines.find(shown_format(*format)) != std::string::npos,
          "the text's format line", e.lines);
    for (std::size_t at = 0; at < e.lines.size();) {
        const std::size_t end = e.lines.find('\n', at);
        CHECK(end != std::string::npos && e.lines.compare(at, 2, "  ") == 0 &&
                  e.lines.find(':', at) < end,
              "a text line not \"  label: value\"", e.lines);
        at = end + 1;
    }
    const FormatCheck* check = nullptr;
    for (const FormatCheck& c : CHECKS)
        if (*format == c.word) check = &c;
    CHECK(check, "a file read as a format the target has no checks for", line);
    check->check(j, s, data, size, line);
}

// ---- the same through run_info --------------------------------------------------------------

void write_file(const std::string& path, const uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) fail("cannot write a temporary file", path);
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

std::string read_text(const std::string& path) {
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
            text.append(chunk, got);
        std::fclose(f);
    }
    return text;
}

// Points descriptor `fd` at `path` until restored.
class Redirect {
public:
    Redirect(int fd, const std::string& path, int flags) : fd_(fd), saved_(dup(fd)) {
        const int file = open(path.c_str(), flags, 0600);
        if (saved_ < 0 || file < 0 || dup2(file, fd) < 0) fail("cannot redirect", path);
        close(file);
    }
    ~Redirect() {
        dup2(saved_, fd_);
        close(saved_);
    }
    Redirect(const Redirect&) = delete;
    Redirect& operator=(const Redirect&) = delete;

private:
    int fd_, saved_;
};

// run_info on the file (or standard input) prints the memory description, and only it.
void check_run_info(const cli::InfoEntry& e, const cli::InfoOptions& options,
                    const std::string& path, const uint8_t* data, std::size_t size) {
    const bool standard_input = path == "-";
    const std::string file = standard_input ? temp_root + "/standard-input" : path;
    const std::string out = temp_root + "/stdout", err = temp_root + "/stderr";
    write_file(file, data, size);
    int status;
    {
        std::fflush(stdout);
        std::fflush(stderr);
        std::optional<Redirect> in;
        if (standard_input) in.emplace(0, file, O_RDONLY);
        Redirect o(1, out, O_WRONLY | O_CREAT | O_TRUNC), r(2, err, O_WRONLY | O_CREAT | O_TRUNC);
        status = cli::run_info(options);
        std::fflush(stdout);
        std::fflush(stderr);
    }
    std::remove(file.c_str());
    const std::string printed = read_text(out);
    std::string said = read_text(err);
    // The MP3 decoder beneath libsndfile prints notes of its own on damaged streams, and
    // libsndfile gives no way to quiet it: for content taken for MP3 only the command's own
    // lines count.
    if (e.json.find("\"format\": \"mp3\"") != std::string::npos ||
        e.error.find("MP3") != std::string::npos) {
        std::string own;
        for (std::size_t at = 0; at < said.size();) {
            std::size_t end = said.find('\n', at);
            end = end == std::string::npos ? said.size() : end + 1;
            if (said.compare(at, 12, "modemvoice: ") == 0) own += said.substr(at, end - at);
            at = end;
        }
        said = own;
    }
    const std::string shown = cli::shown_input(path);
    CHECK(status == (e.ok ? 0 : 1), "run_info's status", e.json);
    if (options.json)
        CHECK(printed == e.json + "\n", "run_info's JSON line", printed + "\n" + e.json);
    else
        CHECK(printed == (e.ok ? shown + ":\n" + e.lines : ""), "run_info's text",
              printed + "\n" + e.lines);
    CHECK(said == (e.ok ? "" : "modemvoice: " + shown + ": " + e.error + "\n"),
          "run_info's standard error", said);
}

void remove_temp_files() {
    for (const char* name : {"stdout", "stderr", "dir.wav", "dir.lin"})
        std::remove((temp_root + "/" + name).c_str());
    rmdir(temp_root.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const int fd = dup(2);
    if (fd >= 0)
        if (std::FILE* f = fdopen(fd, "w")) report = f;
    const char* tmp = std::getenv("TMPDIR");
    // The first free of numbered folders, not a random name: the paths reach the messages and
    // the JSON, and a run with a fixed seed must see the same bytes each time.
    const std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/modemvoice-info-";
    for (int n = 0; temp_root.empty(); ++n) {
        const std::string folder = base + std::to_string(n);
        if (mkdir(folder.c_str(), 0700) == 0)
            temp_root = folder;
        else if (errno != EEXIST || n == 9999)
            fail("cannot make a temporary folder", folder);
    }
    // The folders of the names with a dot before their last slash.
    mkdir((temp_root + "/dir.wav").c_str(), 0700);
    mkdir((temp_root + "/dir.lin").c_str(), 0700);
    std::atexit(remove_temp_files);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, std::size_t size) {
    const std::size_t prefix = size < COMMAND_SETTINGS_BYTES ? size : COMMAND_SETTINGS_BYTES;
    const CommandSettings s = decode_command_settings({bytes, prefix});
    const uint8_t* data = bytes + prefix;
    const std::size_t data_size = size - prefix;

    cli::InfoOptions options;
    options.json = s.json;
    if (s.from) options.from = cli::format_word(s.from);
    options.lin_16bit = s.lin_16bit;
    options.lin_signed = s.lin_signed;
    options.rate = s.lin_rate;
    const std::string path =
        std::strcmp(s.name, "-") == 0 ? std::string("-") : temp_root + "/" + s.name;
    options.files = {path};

    const cli::InfoEntry entry = cli::describe_bytes(path, data, data_size, options);
    check_entry(entry, s, path, data, data_size);
    if (s.file_run) check_run_info(entry, options, path, data, data_size);
    return 0;
}
