#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/testing/scripted_line.h"

namespace {

using platform::CScriptedLine;

class ScriptedLineTest : public ::testing::Test {
protected:
    // Declaration order matters: the line is built on the clock and the port comes from the line,
    // and destruction runs the other way round.
    platform::CVirtualClock m_clock;
    CScriptedLine m_line{m_clock};
    std::unique_ptr<platform::CCommPort> m_pPort = m_line.Open();
};

TEST_F(ScriptedLineTest, BytesArriveAtTheirTimeAndPurgeDropsOnlyWhatHasArrived) {
    m_line.ArriveInMillis(10, "ab");
    m_line.ArriveInMillis(30, "c");
    platform::CommStatus status;
    ASSERT_TRUE(m_pPort->GetStatus(status));
    EXPECT_EQ(status.cbInQue, 0u);
    EXPECT_EQ(m_line.NextEventMicros(), 10'000u);
    m_clock.AdvanceMillis(10);
    ASSERT_TRUE(m_pPort->GetStatus(status));
    EXPECT_EQ(status.cbInQue, 2u);
    ASSERT_TRUE(m_pPort->PurgeInput());
    // Now at 30 ms, when "c" is due; the purge at 10 ms had only "ab" to drop.
    m_clock.AdvanceMillis(20);
    char szBuffer[4] = {};
    uint32_t nRead = 0;
    ASSERT_TRUE(m_pPort->ReadAvailable(szBuffer, 4, nRead));
    EXPECT_EQ(std::string(szBuffer, nRead), "c");
}

TEST_F(ScriptedLineTest, OutputDrainsAtLineSpeedAndWritesRecordTheirSettings) {
    platform::CommState state;
    state.nBaudRate = 9600;  // 8N1: 10 bits, 1041.666 us a byte
    ASSERT_TRUE(m_pPort->SetState(state));
    uint32_t nWritten = 0;
    ASSERT_TRUE(m_pPort->WriteAll("0123456789", 10, nWritten));
    EXPECT_EQ(m_line.OutQueueCount(), 10u);
    m_clock.AdvanceMicros(5'300);  // five bytes and a bit are on the wire
    EXPECT_EQ(m_line.OutQueueCount(), 5u);
    // 10,500 us in total, just past the 10,416.66 us that ten bytes take.
    m_clock.AdvanceMicros(5'200);
    EXPECT_EQ(m_line.OutQueueCount(), 0u);
    ASSERT_EQ(m_line.Writes().size(), 1u);
    EXPECT_EQ(m_line.Writes()[0].state.nBaudRate, 9600u);
    EXPECT_EQ(m_line.Written(), "0123456789");
}

TEST_F(ScriptedLineTest, BreaksAreRecordedWithTheirLength) {
    ASSERT_TRUE(m_pPort->SetBreak());
    m_clock.AdvanceMillis(300);
    ASSERT_TRUE(m_pPort->ClearBreak());
    ASSERT_EQ(m_line.Breaks().size(), 1u);
    EXPECT_EQ(m_line.Breaks()[0].nLengthMicros, 300'000u);
}

TEST_F(ScriptedLineTest, InjectedFailuresSetTheLastErrorForTheirCount) {
    m_line.Fail(CScriptedLine::Operation::GetStatus, platform::ERROR_GEN_FAILURE, 2);
    platform::CommStatus status;
    EXPECT_FALSE(m_pPort->GetStatus(status));
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_GEN_FAILURE);
    EXPECT_FALSE(m_pPort->GetStatus(status));
    // The count of 2 is used up, so the third call succeeds.
    EXPECT_TRUE(m_pPort->GetStatus(status));
}

TEST_F(ScriptedLineTest, OneAndAHalfStopBitsNeedFiveDataBits) {
    platform::CommState state;
    state.nStopBits = platform::ONE5STOPBITS;
    EXPECT_FALSE(m_pPort->SetState(state));
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_INVALID_PARAMETER);
    state.nByteSize = 5;
    EXPECT_TRUE(m_pPort->SetState(state));
}

TEST(FrameTimeTest, CountsStartDataParityAndStopBits) {
    // 10 bits at 9600 baud take 1,041,666.67 ns; the fraction is cut off.
    EXPECT_EQ(platform::FrameNanos(9600, 8, platform::NOPARITY, platform::ONESTOPBIT), 1'041'666u);
    // 1 start, 8 data, 1 parity and 2 stop bits make 12.
    EXPECT_EQ(platform::FrameNanos(9600, 8, platform::EVENPARITY, platform::TWOSTOPBITS), 1'250'000u);
    // 1 + 5 + 1.5 = 7.5 bits of 1 ms.
    EXPECT_EQ(platform::FrameNanos(1000, 5, platform::NOPARITY, platform::ONE5STOPBITS), 7'500'000u);
}

}  // namespace
