// Links and runs what the command needs from the Windows cross build's own dependency targets:
// CLI11 parsing options, nlohmann/json writing and reading.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

namespace {

// Raised by each failed check and turned into the exit status by main, so one run reports several
// failures.
int failures = 0;

void check(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "win32_deps_check: %s\n", what.c_str());
        ++failures;
    }
}

void parse_and_print() {
    CLI::App app{"check"};
    int rate = 0;
    std::string word;
    app.add_option("--rate", rate)->check(CLI::Range(1, 50000));
    app.add_option("--word", word)->check(CLI::IsMember({"first", "second"}));
    const char* argv[] = {"check", "--rate", "9600", "--word", "first"};
    try {
        // The count includes the program name in argv[0], which CLI11 does not treat as an option.
        app.parse(5, argv);
    } catch (const CLI::ParseError& e) {
        // Recorded, not fatal: if parsing stops before rate is set, it stays 0 and the checks
        // below fail too.
        check(false, std::string("CLI11: ") + e.what());
    }
    check(rate == 9600 && word == "first", "CLI11 parsed --rate " + std::to_string(rate));
    const char* bad[] = {"check", "--rate", "60000"};
    bool refused = false;
    try {
        // 60000 exceeds the range's upper end of 50000, and CLI11 validates before assigning, so
        // rate still holds 9600 for the JSON below.
        app.parse(3, bad);
    } catch (const CLI::ParseError&) {
        refused = true;
    }
    check(refused, "CLI11 took --rate 60000");

    const nlohmann::json j = {{"rate", rate}, {"word", word}};
    const std::string text = j.dump();
    // The exact text is predictable because the default object type sorts its keys and dump()
    // without an indent adds no spaces.
    check(text == R"({"rate":9600,"word":"first"})", "nlohmann/json wrote " + text);
    check(nlohmann::json::parse(text).at("rate").get<int>() == 9600, "nlohmann/json read back");
}

}  // namespace

int main() {
    parse_and_print();
    if (failures == 0) std::puts("win32_deps_check: CLI11 and nlohmann/json work");
    return failures == 0 ? 0 : 1;
}
