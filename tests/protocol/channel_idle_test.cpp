// The command channel's reads on the real clock wait on the port's
// descriptor, through the device stack, and for no longer than the read's
// current limit: the first time-out, then the inter-character one.
#include <gtest/gtest.h>

#include <cstdint>

#include "protocol/command_channel.h"
#include "support/pty_pair.h"
#include "support/real_idle_fixture.h"

namespace {

constexpr int32_t kFirstMillis = 10'000;
constexpr int32_t kInterMillis = 40;

TEST_F(RealIdleTest, TheChannelsReadWaitsOnItsPortAndItsCurrentLimit) {
    CPtyPair pty;
    ASSERT_FALSE(pty.SlavePath().empty());
    CCommandChannel channel;
    channel.SetCommandTimeouts(kFirstMillis, kInterMillis);
    channel.Open({pty.SlavePath(), 9600, kParityNone, kStopBitsOne});
    m_fnDuringIdle = [&] {
        if (m_vecIdles.size() == 1) {
            pty.Send("A");
        }
    };
    EXPECT_EQ(channel.Read(CCommandChannel::kReadCommand, false), 1);
    ASSERT_GE(m_vecIdles.size(), 2u) << "the quiet after the character is waited for too";
    EXPECT_EQ(PortWakes(m_vecIdles[0]), 1) << "the read waits on its port's descriptor";
    EXPECT_LE(m_vecIdles[0].nMaxRealMicros, kFirstMillis * 1000u);
    EXPECT_GT(m_vecIdles[0].nMaxRealMicros, kInterMillis * 1000u) << "the first wait is bounded by the first time-out";
    EXPECT_LE(m_vecIdles.back().nMaxRealMicros, kInterMillis * 1000u);
}

}  // namespace
