/*
 * Checks that the exit code leaves the process, and that a recorder in scope takes the call
 * instead, so the code after it runs on.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/process.h"

namespace {

TEST(ExitTest, EndsTheProcessWithTheCode) {
    EXPECT_EXIT(platform::ExitProcess(0), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(platform::ExitProcess(3), testing::ExitedWithCode(3), "");
}

TEST(ExitTest, ARecorderKeepsTheCodesAndTheProcessRuns) {
    int nActions = 0;
    platform::CExitRecorder outer;
    {
        platform::CExitRecorder recorder([&](uint32_t) { ++nActions; });
        platform::ExitProcess(0);
        platform::ExitProcess(4);
        EXPECT_TRUE(recorder.Exited());
        // The first code stays the exit code; the later 4 is only listed.
        EXPECT_EQ(recorder.ExitCode(), 0u);
        EXPECT_EQ(recorder.Codes(), (std::vector<uint32_t>{0, 4}));
        EXPECT_EQ(nActions, 2);
    }
    EXPECT_FALSE(outer.Exited());
    // With the inner recorder gone, calls reach the outer one again.
    platform::ExitProcess(9);
    EXPECT_EQ(outer.ExitCode(), 9u);
}

}  // namespace
