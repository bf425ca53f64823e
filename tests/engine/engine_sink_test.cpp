// A file output told the size it will reach sets that room aside, and keeps none of it beyond
// what was written: when finished early, and when given up on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/audio.h"

// Room is set aside on Linux only (elsewhere the hint changes nothing).
#ifdef __linux__
namespace {

struct Written {
    int64_t size = -1;
    int64_t allocated = -1;  // bytes of blocks the file holds
};

Written look(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return {};
    return {static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_blocks) * 512};
}

TEST(FileSink, ExpectedRoomBeyondWhatIsWrittenIsNotKept) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("mve-sink-" + std::to_string(getpid())))
            .string();
    const std::vector<unsigned char> bytes(100000, 0x5A);
    constexpr int64_t EXPECTED = 32 << 20;
    for (const bool finished : {true, false}) {
        SCOPED_TRACE(finished ? "finished" : "given up on");
        {
            mve_end end{mve_end::Kind::Path};
            end.path = path;
            mve::Status status;
            auto sink = mve::open_sink(end, status);
            ASSERT_TRUE(sink) << status.message;
            sink->expect(EXPECTED);
            ASSERT_TRUE(sink->write(bytes.data(), static_cast<int64_t>(bytes.size())));
            if (finished) {
                ASSERT_TRUE(sink->finish());
            }
        }
        const Written w = look(path);
        EXPECT_EQ(w.size, static_cast<int64_t>(bytes.size()));
        EXPECT_LT(w.allocated, int64_t{1} << 20);
    }
    // Written in full, the file is whole and holds what was written.
    {
        mve_end end{mve_end::Kind::Path};
        end.path = path;
        mve::Status status;
        auto sink = mve::open_sink(end, status);
        ASSERT_TRUE(sink);
        sink->expect(EXPECTED);
        const std::vector<unsigned char> mebibyte(1 << 20, 0xA5);
        for (int64_t at = 0; at < EXPECTED; at += 1 << 20)
            ASSERT_TRUE(sink->write(mebibyte.data(), 1 << 20));
        ASSERT_TRUE(sink->finish());
    }
    const Written whole = look(path);
    EXPECT_EQ(whole.size, EXPECTED);
    EXPECT_GE(whole.allocated, EXPECTED);
    std::filesystem::remove(path);
}

}  // namespace
#endif
