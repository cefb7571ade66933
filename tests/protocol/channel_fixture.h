#pragma once
// A command channel open on a scripted line at 9600 8N1, on virtual time.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/ports/port_map.h"
#include "platform/testing/scripted_line.h"
#include "protocol/command_channel.h"

class ChannelFixture : public ::testing::Test {
protected:
    static constexpr char kPortName[] = "COM1";

    void SetUp() override {
        m_line.BindAs(kPortName);
        m_channel.Open({kPortName, 9600, kParityNone, kStopBitsOne});
    }
    void TearDown() override {
        m_channel.Close();
        platform::CPortMap::Instance().Unbind(kPortName);
    }

    // Lets the whole answer arrive now and reads it as a command answer.
    void Answer(std::string_view bytes) {
        m_line.ArriveInMillis(0, bytes);
        m_channel.Read(CCommandChannel::kReadCommand, false);
    }

    platform::CVirtualClock m_clock;
    platform::CClockScope m_scope{m_clock};
    platform::CScriptedLine m_line{m_clock};
    CCommandChannel m_channel;
};
