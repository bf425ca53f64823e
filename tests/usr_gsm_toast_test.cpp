// GSM interoperation: the frames inside the records that PvfToRmd writes for the US Robotics modem
// are the frames toast (libgsm-tools) makes of the same samples, and RmdToPvf decodes them as
// untoast does, from the second record on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support.h"

namespace {

using Linear = std::vector<int16_t>;

[[maybe_unused]] bool tool_runs(const std::string& tool) {
    return std::system((tool + " -v >/dev/null 2>&1").c_str()) == 0;
}

// toast and untoast take 16-bit samples in the host's byte order.
Bytes host_order(const Linear& v) {
    Bytes b(v.size() * 2);
    if (!v.empty()) std::memcpy(b.data(), v.data(), b.size());
    return b;
}

Linear from_host_order(const Bytes& b) {
    Linear v(b.size() / 2);
    if (!v.empty()) std::memcpy(v.data(), b.data(), v.size() * 2);
    return v;
}

Linear from_le16(const Bytes& b, std::size_t from) {
    Linear v;
    for (std::size_t i = from; i + 1 < b.size(); i += 2)
        v.push_back(static_cast<int16_t>(b[i] | b[i + 1] << 8));
    return v;
}

// Speech-like material with noise, and a stretch driven to both ends of the 16-bit range.
Linear test_signal(std::size_t n) {
    Linear v(n);
    uint32_t noise = 12345;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i);
        noise = noise * 1103515245u + 12345u;
        double x = (0.55 + 0.45 * std::sin(t / 250.0)) *
                       (14000 * std::sin(t / 5.0) + 7000 * std::sin(t / 1.7)) +
                   static_cast<double>(static_cast<int32_t>(noise >> 16) - 32768) / 16.0;
        if (i >= 2000 && i < 2400) x *= 4;
        v[i] = static_cast<int16_t>(std::clamp(x, -32768.0, 32767.0));
    }
    return v;
}

class ToastInterop : public ApiTest {
protected:
    TempDir dir;
    void SetUp() override {
        ApiTest::SetUp();
#if defined(_WIN32)
        GTEST_SKIP() << "toast runs on the native build only";
#else
        if (!tool_runs("toast") || !tool_runs("untoast"))
            GTEST_SKIP() << "toast/untoast (Debian package libgsm-tools) are not installed; "
                            "GSM interoperation not tested";
#endif
    }

    // Runs a tool as a filter from one file to another and returns what it wrote.
    Bytes filter(const std::string& tool, const Bytes& input) {
        const std::string in = dir.path("filter.in"), out = dir.path("filter.out");
        write_file(in, input);
        const std::string command = tool + " < '" + in + "' > '" + out + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return read_file(out);
    }
};

TEST_F(ToastInterop, RecordsHoldToastsFramesAndDecodeLikeUntoast) {
    for (std::size_t n : {0, 1, 160, 161, 1000, 4000}) {
        const Linear samples = test_signal(n);
        const std::size_t records = (n + 159) / 160;
        const Bytes toast = filter("toast -l", host_order(samples));
        ASSERT_EQ(toast.size(), 33 * records) << n;

        Bytes pvf = bytes_of("PVF1\n1 8000 16\n");
        for (int16_t v : samples) pvf = concat(pvf, le16(v));
        api.SetRmdParameters(0, 1);
        const Outcome rmd = convert_everywhere(api, api.PvfToRmd, pvf);
        ASSERT_EQ(rmd.code, CONVERT_OK) << n;
        ASSERT_EQ(rmd.output.size(), 32 + 38 * records) << n;
        for (std::size_t k = 0; k < records; ++k) {
            const auto record = rmd.output.begin() + static_cast<std::ptrdiff_t>(32 + 38 * k);
            const auto frame = toast.begin() + static_cast<std::ptrdiff_t>(33 * k);
            EXPECT_EQ(hex(Bytes(record + 2, record + 35)), hex(Bytes(frame, frame + 33)))
                << n << " samples, record " << k;
        }

        // The first record only shows the layout; untoast gets the frames after it.
        api.SetPvfParameters(0, 16);
        const Outcome back = convert_everywhere(api, api.RmdToPvf, rmd.output);
        ASSERT_EQ(back.code, CONVERT_OK) << n;
        const Bytes head = bytes_of("PVF1\n1 8000 16\n");
        ASSERT_GE(back.output.size(), head.size()) << n;
        EXPECT_EQ(hex(Bytes(back.output.begin(), back.output.begin() + 15)), hex(head)) << n;
        const Bytes rest(
            toast.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(33, toast.size())),
            toast.end());
        const Linear untoast = from_host_order(filter("untoast -l", rest));
        EXPECT_EQ(untoast.size(), records ? (records - 1) * 160 : 0) << n;
        EXPECT_EQ(from_le16(back.output, head.size()), untoast) << n;
    }
}

}  // namespace
