// The six drivers called directly with explicit forms and locations, as the engine calls them:
// over caller callbacks they give the bytes that memory gives; run on several threads at once,
// the bytes of a serial run; a thread's messages reach its own capture and no other.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/report.h"
#include "lin/lin.h"
#include "platform/global_memory.h"
#include "rmd/rmd.h"
#include "support.h"
#include "wav/wav.h"

namespace {

using namespace mv;

// One conversion with its locations and arguments chosen by the caller.
using Driver = std::function<int32_t(const Locations&, const void*, void*)>;

struct Result {
    int32_t code = 0;
    Bytes output;
    bool operator==(const Result&) const = default;
};

// Hands out the input in uneven pieces, as a pipe does, and keeps what is written.
struct Pipe {
    const Bytes* input = nullptr;
    std::size_t at = 0, reads = 0;
    Bytes output;

    static int64_t read(void* user, void* buffer, int64_t bytes) {
        auto* p = static_cast<Pipe*>(user);
        const std::size_t piece = (p->reads++ % 3 == 0) ? 5 : 70000;
        std::size_t n =
            std::min({piece, static_cast<std::size_t>(bytes), p->input->size() - p->at});
        std::memcpy(buffer, p->input->data() + p->at, n);
        p->at += n;
        return static_cast<int64_t>(n);
    }
    static int64_t write(void* user, const void* buffer, int64_t bytes) {
        auto* p = static_cast<Pipe*>(user);
        const auto* b = static_cast<const uint8_t*>(buffer);
        p->output.insert(p->output.end(), b, b + bytes);
        return bytes;
    }
};

Result run_on_callbacks(const Driver& driver, const Bytes& input) {
    Pipe in, out;
    in.input = &input;
    StreamCallbacks in_io{Pipe::read, nullptr, &in}, out_io{nullptr, Pipe::write, &out};
    Result r;
    r.code = driver({LOCATION_CALLBACKS, LOCATION_CALLBACKS}, &in_io, &out_io);
    r.output = out.output;
    return r;
}

Result run_on_memory(const Driver& driver, const Bytes& input) {
    Bytes copy = input;
    MemoryBuffer in{copy.data(), static_cast<uint32_t>(copy.size()), nullptr};
    MemoryBuffer out{nullptr, 0, nullptr};
    Result r;
    r.code = driver({LOCATION_MEMORY, LOCATION_MEMORY}, &in, &out);
    if (out.data) r.output.assign(out.data, out.data + out.size);
    global_free(out.data);
    return r;
}

Bytes pvf16(int rate, int samples) {
    Bytes b = bytes_of("PVF1\n1 " + std::to_string(rate) + " 16\n");
    for (int i = 0; i < samples; ++i) {
        const Bytes v =
            le16(static_cast<int>(9000 * std::sin(i * 0.05) + 3000 * std::sin(i * 0.9)));
        b.insert(b.end(), v.begin(), v.end());
    }
    return b;
}

struct Case {
    const char* name;
    Driver driver;
    Bytes input;
};

// Every driver, each on an input that it converts whole (the RMD and WAV inputs are the
// library's own outputs), and two refusals.
std::vector<Case> cases() {
    const PvfForm pvf16_form{0, 16}, text_form{1, 32};
    const LinForm lin{1, 1, 8000};
    const Bytes at8000 = pvf16(8000, 20000), at9600 = pvf16(9600, 20011);
    const Driver to_usr = [](const Locations& w, const void* i, void* o) {
        return pvf_to_rmd(w, i, o, {0, 1});
    };
    const Driver to_zyxel = [](const Locations& w, const void* i, void* o) {
        return pvf_to_rmd(w, i, o, {1, 4});
    };
    const Driver to_wav = [](const Locations& w, const void* i, void* o) {
        return pvf_to_wav(w, i, o, 16);
    };
    const Driver to_lin = [lin](const Locations& w, const void* i, void* o) {
        return pvf_to_lin(w, i, o, lin);
    };
    const Driver from_rmd = [pvf16_form](const Locations& w, const void* i, void* o) {
        return rmd_to_pvf(w, i, o, pvf16_form, nullptr);
    };
    const Driver from_wav = [text_form](const Locations& w, const void* i, void* o) {
        return wav_to_pvf(w, i, o, text_form);
    };
    const Driver from_lin = [lin, pvf16_form](const Locations& w, const void* i, void* o) {
        return lin_to_pvf(w, i, o, lin, pvf16_form);
    };
    const Bytes usr = run_on_memory(to_usr, at8000).output;
    const Bytes zyxel = run_on_memory(to_zyxel, at9600).output;
    const Bytes wav = run_on_memory(to_wav, at8000).output;
    const Bytes linear = run_on_memory(to_lin, at8000).output;
    return {
        {"PvfToUsr", to_usr, at8000},   {"PvfToZyxel", to_zyxel, at9600},
        {"PvfToWav", to_wav, at8000},   {"PvfToLin", to_lin, at8000},
        {"UsrToPvf", from_rmd, usr},    {"ZyxelToPvf", from_rmd, zyxel},
        {"WavToText", from_wav, wav},   {"LinToPvf", from_lin, linear},
        {"WrongSpeed", to_usr, at9600}, {"NotRiff", from_wav, at8000},
    };
}

TEST(Drivers, CallbacksGiveTheBytesOfMemory) {
    for (const Case& c : cases()) {
        std::string from_memory, from_callbacks;
        Result memory, callbacks;
        {
            const ReportCapture capture(from_memory);
            memory = run_on_memory(c.driver, c.input);
        }
        {
            const ReportCapture capture(from_callbacks);
            callbacks = run_on_callbacks(c.driver, c.input);
        }
        EXPECT_EQ(callbacks.code, memory.code) << c.name;
        EXPECT_EQ(from_callbacks, from_memory) << c.name;
        // A refused conversion hands back nothing from memory, while a callback output keeps
        // what it was given, as a file does.
        if (memory.code == CONVERT_OK) {
            EXPECT_GT(memory.output.size(), 100u) << c.name;
            EXPECT_EQ(callbacks.output, memory.output) << c.name;
        }
    }
}

TEST(Drivers, ThreadsAtOnceGiveTheBytesOfASerialRun) {
    std::string ignored;
    const ReportCapture quiet(ignored);  // the refusal's message, from the serial run
    const std::vector<Case> all = cases();
    std::vector<Result> serial;
    for (const Case& c : all) serial.push_back(run_on_memory(c.driver, c.input));

    constexpr int THREADS = 8, ROUNDS = 6;
    std::vector<std::vector<Result>> got(THREADS);
    std::vector<std::string> messages(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            const ReportCapture capture(messages[t]);
            // Each thread its own order of cases and locations.
            for (int round = 0; round < ROUNDS; ++round) {
                for (std::size_t k = 0; k < all.size(); ++k) {
                    const std::size_t i = (k * 3 + static_cast<std::size_t>(t)) % all.size();
                    const bool memory = (round + t + static_cast<int>(k)) % 2 == 0;
                    got[t].push_back(memory ? run_on_memory(all[i].driver, all[i].input)
                                            : run_on_callbacks(all[i].driver, all[i].input));
                    Result& r = got[t].back();
                    // A refusal's output is what each location leaves; only codes compare.
                    if (serial[i].code != CONVERT_OK) r.output = serial[i].output;
                    if (!(r == serial[i])) {
                        ADD_FAILURE() << all[i].name << " differs on thread " << t;
                        return;
                    }
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    // Every thread saw its own refusals, once per round, and nothing else.
    std::string expected;
    for (int round = 0; round < ROUNDS; ++round) expected += "Sorry, not a RIFF file";
    for (int t = 0; t < THREADS; ++t) {
        EXPECT_EQ(got[t].size(), all.size() * ROUNDS) << t;
        EXPECT_EQ(messages[t], expected) << t;
    }
}

}  // namespace
