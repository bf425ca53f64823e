// Links and runs what the command needs from the Windows cross build's own dependency targets:
// libsamplerate's best sinc converter on a short tone, CLI11 parsing options, nlohmann/json.
#include <samplerate.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "win32_deps_check: %s\n", what.c_str());
        ++failures;
    }
}

// 8000 Hz to 16000 Hz: twice the frames, and a 500 Hz tone keeps its level.
void resample() {
    const double pi = std::acos(-1.0);
    std::vector<float> in(800), out(1700);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = 0.5f * float(std::sin(2 * pi * 500 * i / 8000.0));
    SRC_DATA data{};
    data.data_in = in.data();
    data.data_out = out.data();
    data.input_frames = long(in.size());
    data.output_frames = long(out.size());
    data.src_ratio = 2.0;
    const int error = src_simple(&data, SRC_SINC_BEST_QUALITY, 1);
    check(error == 0, std::string("src_simple: ") + src_strerror(error));
    check(data.input_frames_used == 800,
          "src_simple used " + std::to_string(data.input_frames_used));
    check(data.output_frames_gen > 1500 && data.output_frames_gen <= 1600,
          "src_simple made " + std::to_string(data.output_frames_gen) + " frames");
    float peak = 0;
    for (long i = 400; i < 1200 && i < data.output_frames_gen; ++i)
        peak = std::fmax(peak, std::fabs(out[i]));
    check(peak > 0.45f && peak < 0.55f, "resampled peak " + std::to_string(peak));
    check(src_get_name(SRC_SINC_MEDIUM_QUALITY) && src_get_name(SRC_SINC_FASTEST),
          "a sinc converter is missing");
}

void parse_and_print() {
    CLI::App app{"check"};
    int rate = 0;
    std::string word;
    app.add_option("--rate", rate)->check(CLI::Range(1, 50000));
    app.add_option("--word", word)->check(CLI::IsMember({"first", "second"}));
    const char* argv[] = {"check", "--rate", "9600", "--word", "first"};
    try {
        app.parse(5, argv);
    } catch (const CLI::ParseError& e) {
        check(false, std::string("CLI11: ") + e.what());
    }
    check(rate == 9600 && word == "first", "CLI11 parsed --rate " + std::to_string(rate));
    const char* bad[] = {"check", "--rate", "60000"};
    bool refused = false;
    try {
        app.parse(3, bad);
    } catch (const CLI::ParseError&) {
        refused = true;
    }
    check(refused, "CLI11 took --rate 60000");

    const nlohmann::json j = {{"rate", rate}, {"word", word}};
    const std::string text = j.dump();
    check(text == R"({"rate":9600,"word":"first"})", "nlohmann/json wrote " + text);
    check(nlohmann::json::parse(text).at("rate").get<int>() == 9600, "nlohmann/json read back");
}

}  // namespace

int main() {
    resample();
    parse_and_print();
    if (failures == 0) std::puts("win32_deps_check: libsamplerate, CLI11 and nlohmann/json work");
    return failures == 0 ? 0 : 1;
}
