// Output that cannot be written is not success: a full device, a memory block or a hand-back
// buffer that cannot be allocated, and a memory stream whose first block cannot be had.
#include <gtest/gtest.h>

#include "internal_support.h"
#include "platform/global_memory.h"
#include "stream/memory_stream.h"
#include "support.h"

namespace {

class WriteFailure : public ApiTest {
protected:
    WriteFailure() : ApiTest(linked_api()) {}
    void TearDown() override {
        mv::global_alloc_fail_after(-1);
        ApiTest::TearDown();
    }
};

Bytes pvf8(std::size_t samples) {
    Bytes b = bytes_of("PVF1\n1 8000 8\n");
    for (std::size_t i = 0; i < samples; ++i) b.push_back(static_cast<uint8_t>(i));
    return b;
}

TEST_F(WriteFailure, FullDeviceIsNotSuccess) {
    char* full = full_device();
    if (!full) GTEST_SKIP() << "no device here on which every write fails";
    TempDir dir;
    const std::string pvf_path = dir.path("in.pvf");
    const std::string lin_path = dir.path("in.lin");
    // Small outputs fail only when the final flush reaches the device, large ones during the
    // sample loop; both must be reported.
    for (std::size_t samples : {std::size_t{0}, std::size_t{3}, std::size_t{200000}}) {
        write_file(pvf_path, pvf8(samples));
        write_file(lin_path, Bytes(samples, 0x80));
        // An empty LIN output loses nothing, even on a full device.
        EXPECT_EQ(api.PvfToLin(pvf_path.c_str(), full), samples ? ERR_PVF_TO_LIN : CONVERT_OK)
            << samples;
        EXPECT_EQ(api.LinToPvf(lin_path.c_str(), full), ERR_LIN_TO_PVF) << samples;
    }
}

TEST_F(WriteFailure, FirstBlockThatCannotBeAllocatedFailsTheOpen) {
    const Bytes lin(10, 0x80);
    // Input opened first: its first block is the first allocation.
    mv::global_alloc_fail_after(0);
    Outcome r = convert(api, api.LinToPvf, lin, Where::Memory, Where::Memory);
    EXPECT_EQ(r.code, ERR_OPEN_INPUT);
    EXPECT_FALSE(r.produced);
    mv::global_alloc_fail_after(1);
    r = convert(api, api.LinToPvf, lin, Where::Memory, Where::Memory);
    EXPECT_EQ(r.code, ERR_OPEN_OUTPUT);
    EXPECT_FALSE(r.produced);
}

TEST_F(WriteFailure, BlockThatCannotBeAllocatedFailsTheConversion) {
    // Input block, first output block, then the second output block fails: the output is cut
    // short, so nothing is handed back and the driver's code is returned.
    const Bytes lin(mv::MEMORY_BLOCK_SIZE + 500, 0x80);
    mv::global_alloc_fail_after(2);
    Outcome r = convert(api, api.LinToPvf, lin, Where::Memory, Where::Memory);
    EXPECT_EQ(r.code, ERR_LIN_TO_PVF);
    EXPECT_FALSE(r.produced);

    api.SetPvfParameters(0, 8);
    const Bytes pvf = pvf8(mv::MEMORY_BLOCK_SIZE + 500);
    mv::global_alloc_fail_after(2);
    r = convert(api, api.PvfToLin, pvf, Where::Memory, Where::Memory);
    EXPECT_EQ(r.code, ERR_PVF_TO_LIN);
    EXPECT_FALSE(r.produced);
}

TEST_F(WriteFailure, RmdOutputCutShortIsHandedBackWithItsCode) {
    // Input block, first output block, then the second output block fails once: a byte is lost,
    // so the result is the driver's code, and the RMD drivers hand back what was written.
    api.SetRmdParameters(2, 4);
    Bytes pvf = bytes_of("PVF1\n1 9600 8\n");
    for (int i = 0; i < 250000; ++i) pvf.push_back(static_cast<uint8_t>((i * 37) & 0xFF));
    mv::global_alloc_fail_after(2, true);
    Outcome r = convert(api, api.PvfToRmd, pvf, Where::Memory, Where::Memory);
    EXPECT_EQ(r.code, ERR_PVF_TO_RMD);
    EXPECT_TRUE(r.produced);
    EXPECT_GE(r.output.size(), mv::MEMORY_BLOCK_SIZE);

    const Outcome rmd = convert(api, api.PvfToRmd, pvf, Where::Memory, Where::Memory);
    ASSERT_EQ(rmd.code, CONVERT_OK);
    api.SetPvfParameters(0, 8);
    mv::global_alloc_fail_after(2, true);
    r = convert(api, api.RmdToPvf, rmd.output, Where::Memory, Where::Memory);
    EXPECT_EQ(r.code, ERR_RMD_TO_PVF);
    EXPECT_TRUE(r.produced);
    EXPECT_GE(r.output.size(), mv::MEMORY_BLOCK_SIZE);
}

TEST_F(WriteFailure, HandBackThatCannotBeAllocatedIsNotSuccess) {
    const Bytes lin(10, 0x80);
    // Input block, output block, then the hand-back buffer fails.
    mv::global_alloc_fail_after(2);
    const Outcome r = convert(api, api.LinToPvf, lin, Where::Memory, Where::Memory);
    EXPECT_EQ(r.code, ERR_LIN_TO_PVF);
    EXPECT_FALSE(r.produced);
}

}  // namespace
