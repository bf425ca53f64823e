// The page's entry points into the WebAssembly module: one conversion or one reading of a file's
// facts at a time, with the output and the outcome kept here until the worker has copied them.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "modemvoice.h"

// Copies `count` frames from frame `first` on into `out` (interleaved doubles).
EM_JS(void, web_fetch_frames, (double first, int count, double* out), {
    var channels = self.modemvoiceChannels;
    var n = channels.length;
    var base = out >> 3;
    for (var c = 0; c < n; c++) {
        var source = channels[c];
        for (var i = 0; i < count; i++) HEAPF64[base + i * n + c] = source[first + i];
    }
});

namespace {

// The worker calls one function at a time; what the last call produced stays here.
struct Outcome {
    std::vector<unsigned char> output;
    std::string status;  // JSON: code, name, message, notes
    std::string info;    // JSON: the facts of the last web_info
};
Outcome last;

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::map<std::string, std::string> parse_options(const char* text) {
    std::map<std::string, std::string> options;
    std::string all = text ? text : "";
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        const std::string line = all.substr(start, end - start);
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) options[line.substr(0, eq)] = line.substr(eq + 1);
        start = end + 1;
    }
    return options;
}

struct ResultRow {
    int32_t code;
    const char* name;
    const char* meaning;
};
constexpr ResultRow RESULTS[] = {
    {ERR_OPEN_INPUT, "ERR_OPEN_INPUT", "the input cannot be opened"},
    {ERR_OPEN_OUTPUT, "ERR_OPEN_OUTPUT", "the output cannot be opened"},
    {ERR_RMD_HEADER_READ, "ERR_RMD_HEADER_READ", "the RMD header is short or lacks its magic"},
    {ERR_PVF_HEADER_READ, "ERR_PVF_HEADER_READ", "the PVF header is rejected"},
    {ERR_PVF_HEADER_WRITE, "ERR_PVF_HEADER_WRITE", "the PVF header cannot be written"},
    {ERR_RMD_HEADER_WRITE, "ERR_RMD_HEADER_WRITE", "the RMD header cannot be written"},
    {ERR_MODEM_TYPE, "ERR_MODEM_TYPE", "unknown modem"},
    {ERR_COMPRESSION, "ERR_COMPRESSION", "compression not accepted for the modem"},
    {ERR_SPEED, "ERR_SPEED", "sample rate not accepted for the modem"},
    {ERR_RMD_TO_PVF, "ERR_RMD_TO_PVF", "RMD to PVF failed"},
    {ERR_PVF_TO_RMD, "ERR_PVF_TO_RMD", "PVF to RMD failed"},
    {ERR_PVF_TO_WAV, "ERR_PVF_TO_WAV", "PVF to WAV failed"},
    {ERR_WAV_TO_PVF, "ERR_WAV_TO_PVF", "WAV to PVF failed"},
    {ERR_PVF_TO_LIN, "ERR_PVF_TO_LIN", "PVF to LIN failed"},
    {ERR_LIN_TO_PVF, "ERR_LIN_TO_PVF", "LIN to PVF failed"},
    {CONVERT_OK, "CONVERT_OK", "success"},
};

const ResultRow* result_row(int32_t code) {
    for (const auto& row : RESULTS)
        if (row.code == code) return &row;
    return nullptr;
}

int32_t finish(int32_t code, const std::string& message) {
    const ResultRow* row = result_row(code);
    std::string words = message;
    if (words.empty() && row && code != CONVERT_OK)
        words = std::string(row->meaning) + " (" + row->name + ")";
    last.status = "{\"code\":" + std::to_string(code) +
                  ",\"name\":" + json_string(row ? row->name : "") +
                  ",\"message\":" + json_string(words) + ",\"notes\":\"\"}";
    return code;
}

// One library conversion memory to memory; the handed-back buffer is moved into `out`.
using Conversion = int32_t (*)(const void*, void*);
int32_t step(Conversion convert, const std::vector<unsigned char>& in,
             std::vector<unsigned char>& out) {
    MemoryBuffer source{const_cast<unsigned char*>(in.data()), static_cast<uint32_t>(in.size()),
                        nullptr};
    MemoryBuffer target{nullptr, 0, nullptr};
    SetInputLocation(LOCATION_MEMORY);
    SetOutputLocation(LOCATION_MEMORY);
    const int32_t code = convert(&source, &target);
    if (target.data) {
        out.assign(target.data, target.data + target.size);
        std::free(target.data);
    } else {
        out.clear();
    }
    return code;
}

int32_t modem_index(const std::string& word) {
    if (word == "usr") return 0;
    if (word == "zyxel1496") return 1;
    if (word == "zyxel2864") return 2;
    return -1;
}

std::string ends_with_format(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return "";
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

std::string format_of(const unsigned char* data, std::size_t size, const std::string& name) {
    if (size >= 4 && std::memcmp(data, "RMD1", 4) == 0) return "rmd";
    if (size >= 4 && std::memcmp(data, "PVF", 3) == 0) return "pvf";
    if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WAVE", 4) == 0)
        return "wav";
    const std::string ext = ends_with_format(name);
    if (ext == "lin" || ext == "raw") return "lin";
    return "";
}

}  // namespace

extern "C" {

// The facts of a file as JSON: {"ok":true,"facts":[{key,label,json,text}...]} or the failure.
EMSCRIPTEN_KEEPALIVE const char* web_info(const unsigned char* data, size_t size, const char* name,
                                          const char* /*options*/) {
    const std::string format = format_of(data, size, name ? name : "");
    auto fact = [](const char* key, const char* label, const std::string& json,
                   const std::string& text) {
        return "{\"key\":" + json_string(key) + ",\"label\":" + json_string(label) +
               ",\"json\":" + json_string(json) + ",\"text\":" + json_string(text) + "}";
    };
    std::string facts = fact("format", "format", json_string(format), format);
    if (format == "rmd" && size >= 32) {
        char modem[17] = {};
        std::memcpy(modem, data + 4, 16);
        const int compression = data[20] | (data[21] << 8);
        const int speed = static_cast<int16_t>(data[22] | (data[23] << 8));
        facts += "," + fact("modem", "modem", json_string(modem), modem);
        facts += "," + fact("compression", "compression", std::to_string(compression),
                            std::to_string(compression));
        facts += "," + fact("rate", "rate", std::to_string(speed), std::to_string(speed) + " Hz");
    } else if (format.empty()) {
        last.info = "{\"ok\":false,\"code\":51,\"name\":\"MVE_ERR_FORMAT\",\"message\":" +
                    json_string("cannot tell its format from its name or content") + "}";
        return last.info.c_str();
    }
    last.info = "{\"ok\":true,\"facts\":[" + facts + "]}";
    return last.info.c_str();
}

// Converts a whole file in memory; the output is then at web_output_data/web_output_size.
EMSCRIPTEN_KEEPALIVE int32_t web_convert(const unsigned char* data, size_t size, const char* name,
                                         const char* options_text) {
    last.output.clear();
    auto options = parse_options(options_text);
    const std::string from = format_of(data, size, name ? name : "");
    const std::string to = options["to"];
    std::vector<unsigned char> in(data, data + size), pvf;
    SetPvfParameters(0, 32);
    int32_t code = CONVERT_OK;
    if (from == "rmd") {
        code = step(RmdToPvf, in, pvf);
    } else if (from == "wav") {
        code = step(WavToPvf, in, pvf);
    } else if (from == "pvf") {
        pvf = in;
    } else {
        return finish(51, "cannot tell its format from its name or content");
    }
    if (code != CONVERT_OK) return finish(code, "");
    if (to == "wav") {
        SetWavParameters(options.count("bits") ? std::atoi(options["bits"].c_str()) : 16);
        code = step(PvfToWav, pvf, last.output);
    } else if (to == "rmd") {
        const std::string modem = options.count("modem") ? options["modem"] : "usr";
        const int32_t index = modem_index(modem);
        const int32_t compression = options.count("compression")
                                        ? std::atoi(options["compression"].c_str())
                                        : (index == 0 ? 1 : 4);
        SetRmdParameters(index, compression);
        code = step(PvfToRmd, pvf, last.output);
    } else {
        return finish(50, "cannot write '" + to + "'");
    }
    return finish(code, "");
}

// The modems as JSON: [{word, name, compressions, default_compression, rates, default_rate}].
EMSCRIPTEN_KEEPALIVE const char* web_modems() {
    static const std::string json =
        "[{\"word\":\"usr\",\"name\":\"US Robotics\",\"compressions\":[1],"
        "\"default_compression\":1,\"rates\":[8000],\"default_rate\":8000},"
        "{\"word\":\"zyxel1496\",\"name\":\"ZyXEL 1496\",\"compressions\":[2,4],"
        "\"default_compression\":4,\"rates\":[9600],\"default_rate\":9600},"
        "{\"word\":\"zyxel2864\",\"name\":\"ZyXEL 2864\",\"compressions\":[2,4],"
        "\"default_compression\":4,\"rates\":[7200,8000,9600,11025],\"default_rate\":9600}]";
    return json.c_str();
}

// Decoded samples that the worker holds, as a 32-bit PVF in memory, converted as any input.
EMSCRIPTEN_KEEPALIVE int32_t web_convert_samples(int32_t rate, int32_t channels, double frames,
                                                 const char* options_text) {
    const std::string head =
        "PVF1\n" + std::to_string(channels) + " " + std::to_string(rate) + " 32\n";
    std::vector<unsigned char> pvf(head.begin(), head.end());
    std::vector<double> chunk;
    const auto total = static_cast<int64_t>(frames);
    for (int64_t first = 0; first < total; first += 65536) {
        const auto count = static_cast<int32_t>(std::min<int64_t>(65536, total - first));
        chunk.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(channels));
        web_fetch_frames(static_cast<double>(first), count, chunk.data());
        for (double v : chunk) {
            const double scaled = std::clamp(v * 8388608.0, -2147483648.0, 2147483647.0);
            const auto value = static_cast<uint32_t>(static_cast<int32_t>(scaled));
            for (int shift = 0; shift < 32; shift += 8)
                pvf.push_back(static_cast<unsigned char>(value >> shift));
        }
    }
    return web_convert(pvf.data(), pvf.size(), "samples.pvf", options_text);
}

EMSCRIPTEN_KEEPALIVE const unsigned char* web_output_data() { return last.output.data(); }
EMSCRIPTEN_KEEPALIVE size_t web_output_size() { return last.output.size(); }
EMSCRIPTEN_KEEPALIVE const char* web_status() { return last.status.c_str(); }
EMSCRIPTEN_KEEPALIVE void web_release() {
    last.output.clear();
    last.output.shrink_to_fit();
}

}  // extern "C"
