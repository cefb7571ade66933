#include "platform/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

// A child that never stops writing: one read takes a bounded piece of it,
// though the pipe holds more, and the next read goes on where it ended.
TEST(ChildProcessTest, AChildThatFloodsItsOutputIsReadAPieceAtATime) {
    platform::CChildProcess child;
    std::string strProblem;
    ASSERT_TRUE(child.Start({"/usr/bin/yes", "flood"}, strProblem)) << strProblem;
    // Time enough for the child to fill its pipe, which holds more than a read takes.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::string strOut;
    std::string strErr;
    child.ReadAvailable(strOut, strErr);
    EXPECT_GT(strOut.size(), 0u);
    EXPECT_LE(strOut.size(), platform::CChildProcess::kReadLimit + 4096);
    const size_t nFirst = strOut.size();
    child.ReadAvailable(strOut, strErr);
    EXPECT_GT(strOut.size(), nFirst);
    EXPECT_EQ(strOut.substr(0, 6), "flood\n");
    child.Terminate();
    EXPECT_TRUE(child.Ended());
}

}  // namespace
