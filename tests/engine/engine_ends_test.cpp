// The ends' sinks from inside: finishing is safe to repeat (a writer that finishes its sink and
// the conversion that finishes it after) and nothing goes through a finished file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/base/audio.h"

namespace {

struct EndHolder {
    mve_end* end;
    ~EndHolder() { mve_end_free(end); }
};

std::string temporary_path() {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    return (std::filesystem::temp_directory_path() /
            ("modemvoice-ends-" + std::to_string(stamp) + ".bin"))
        .string();
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes "header" and finishes twice; a file's sink then takes no more (its descriptor is
// closed, and its number may be another file's by then).
void finish_twice(mve_end* end, bool closes) {
    mve::Status status;
    auto sink = mve::open_sink(*end, status);
    ASSERT_TRUE(sink) << status.message;
    ASSERT_TRUE(sink->write("header", 6));
    EXPECT_TRUE(sink->finish());
    EXPECT_TRUE(sink->finish()) << "the second finish gives the first one's result";
    if (closes) {
        EXPECT_FALSE(sink->write("more", 4)) << "a write after finish went on";
    }
}

TEST(EngineSinks, FinishTwiceIsTheFirstFinish) {
    const std::string path = temporary_path();
    {
        EndHolder file{mve_end_path(path.c_str())};
        finish_twice(file.end, true);
    }
    EXPECT_EQ(file_text(path), "header");
    std::filesystem::remove(path);

    EndHolder buffer{mve_end_buffer()};
    finish_twice(buffer.end, false);
    size_t size = 0;
    const void* data = mve_end_data(buffer.end, &size);
    ASSERT_GE(size, 6u);
    EXPECT_EQ(std::string(static_cast<const char*>(data), 6), "header");
}

// A failed write sticks through both finishes.
TEST(EngineSinks, AFailureOutlastsASecondFinish) {
    struct Refusing {
        static int64_t write(void*, const void*, int64_t) { return -1; }
    };
    const mve_io io{nullptr, Refusing::write, nullptr, nullptr, nullptr};
    EndHolder end{mve_end_io(&io)};
    mve::Status status;
    auto sink = mve::open_sink(*end.end, status);
    ASSERT_TRUE(sink) << status.message;
    EXPECT_FALSE(sink->write("x", 1));
    EXPECT_FALSE(sink->finish());
    EXPECT_FALSE(sink->finish());
}

}  // namespace
