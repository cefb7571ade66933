// Every read of the command channel ends by its deadline as well as by its
// time-outs: the first time-out and the quiet that ends an answer, plus a
// full buffer at the line rate. The longest answer it accepts at the line
// rate still comes whole; a peer that trickles keeps it no longer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>

#include "platform/clock.h"
#include "platform/ports/exchange_deadline.h"
#include "platform/ports/port_map.h"
#include "platform/testing/scripted_line.h"
#include "protocol/command_channel.h"

namespace {

TEST(ExchangeDeadline, IsTheLimitAndTheLongestAnswerAtTheLineRateRoundedUp) {
    EXPECT_EQ(platform::ExchangeDeadlineMillis(3000, 1024, 9600), 3000u + 1067u);
    EXPECT_EQ(platform::ExchangeDeadlineMillis(2000, 1024, 1200), 2000u + 8534u);
    EXPECT_EQ(platform::ExchangeDeadlineMillis(2000, 1152, 115200), 2000u + 100u);
    EXPECT_EQ(platform::ExchangeDeadlineMillis(500, 0, 9600), 500u);
}

struct DeadlineCase {
    const char* pszName;
    uint32_t nBaudRate;
    int nType;
};

void PrintTo(const DeadlineCase& c, std::ostream* pOut) { *pOut << c.pszName; }

const DeadlineCase kDeadlineCases[] = {
    {"Command1200", 1200, CCommandChannel::kReadCommand}, {"Command115200", 115200, CCommandChannel::kReadCommand},
    {"Wakeup1200", 1200, CCommandChannel::kReadWakeup},   {"Wakeup115200", 115200, CCommandChannel::kReadWakeup},
    {"Keep1200", 1200, CCommandChannel::kReadKeep},       {"Keep115200", 115200, CCommandChannel::kReadKeep},
};

class ChannelDeadlineTest : public ::testing::TestWithParam<DeadlineCase> {
protected:
    void SetUp() override {
        m_clock.SetLimitMicros(120'000'000);
        m_line.BindAs("COM1");
        m_channel.Open({"COM1", GetParam().nBaudRate, kParityNone, kStopBitsOne});
        switch (GetParam().nType) {
            case CCommandChannel::kReadWakeup: m_channel.GetWakeupTimeouts(m_nFirst, m_nInter); break;
            case CCommandChannel::kReadKeep: m_channel.GetKeepTimeouts(m_nFirst, m_nInter); break;
            default: m_channel.GetCommandTimeouts(m_nFirst, m_nInter); break;
        }
    }
    void TearDown() override {
        m_channel.Close();
        platform::CPortMap::Instance().Unbind("COM1");
    }

    uint64_t FrameMicros() const { return (10'000'000 + GetParam().nBaudRate - 1) / GetParam().nBaudRate; }
    uint64_t DeadlineMicros() const {
        const uint64_t nLimit =
            static_cast<uint64_t>(m_nFirst) + std::max(m_nInter, CCommandChannel::kPromptQuietMillis);
        return platform::ExchangeDeadlineMillis(nLimit, CCommandChannel::kResponseBufferSize, GetParam().nBaudRate) *
               1000;
    }

    platform::CVirtualClock m_clock;
    platform::CClockScope m_scope{m_clock};
    platform::CScriptedLine m_line{m_clock};
    CCommandChannel m_channel;
    int32_t m_nFirst = 0;
    int32_t m_nInter = 0;
};

// The first character just within the first time-out, then 1021 more at
// the line rate, the last of them the prompt: all of it is the answer.
TEST_P(ChannelDeadlineTest, TheLongestAnswerAtTheLineRateStillComesWhole) {
    std::string strAnswer(CCommandChannel::kMaxResponse - 1, 'a');
    strAnswer.replace(0, 14, "Halvard Sonics");
    strAnswer.back() = '>';
    uint64_t nAt = static_cast<uint64_t>(m_nFirst) * 1000 - 1000;
    for (const char ch : strAnswer) {
        m_line.ArriveAt(nAt, std::string(1, ch));
        nAt += FrameMicros();
    }
    ASSERT_LT(nAt, DeadlineMicros());
    EXPECT_EQ(m_channel.Read(GetParam().nType, false), static_cast<int>(strAnswer.size()));
    EXPECT_EQ(m_channel.Validate(GetParam().nType == CCommandChannel::kReadCommand), 0);
}

// Characters every 900 ms never end the read by a silence (or by filling
// the buffer before minutes): the deadline does. The one before it is taken,
// the one just after it is not.
TEST_P(ChannelDeadlineTest, ATrickleEndsAtTheDeadlineWithoutTheByteAfterIt) {
    const uint64_t nDeadline = DeadlineMicros();
    const uint64_t nGap = std::min<uint64_t>(900'000, static_cast<uint64_t>(m_nInter) * 1000 - 1000);
    int nBefore = 0;
    for (uint64_t nAt = nDeadline - 1000; nAt >= nGap; nAt -= nGap) {
        m_line.ArriveAt(nAt, nBefore % 2 == 0 ? "\n" : "\r");
        ++nBefore;
    }
    m_line.ArriveAt(nDeadline - 1000 - nBefore * nGap, "A");
    ++nBefore;
    m_line.ArriveAt(nDeadline + 1000, "B");
    EXPECT_EQ(m_channel.Read(GetParam().nType, false), nBefore);
    EXPECT_EQ(m_clock.NowMicros(), nDeadline);
    EXPECT_EQ(m_channel.Validate(GetParam().nType == CCommandChannel::kReadCommand), 7);
    EXPECT_EQ(CCommandChannel::ErrorText(7), "The port sends without ever completing an answer");
    EXPECT_EQ(m_line.FutureInput(), 1u) << "the byte after the deadline is left on the line";
}

INSTANTIATE_TEST_SUITE_P(Rates, ChannelDeadlineTest, ::testing::ValuesIn(kDeadlineCases),
                         [](const auto& row) { return std::string(row.param.pszName); });

}  // namespace
