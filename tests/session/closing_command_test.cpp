/*
 * Runs the app's closing step against a scripted COM1 and checks, for each table row, which
 * command is written for a firmware version and how long the call takes on the virtual clock. The
 * answers are scheduled from the moment of the write, so the times are exact.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "session/upgrade_app.h"
#include "platform/clock.h"
#include "platform/ports/port_map.h"
#include "platform/testing/scripted_line.h"
#include "support/test_world.h"

namespace {

using platform::CScriptedLine;

class ClosingCommandTest : public ::testing::Test {
protected:
    ClosingCommandTest() {
        m_app.m_serial.SetPortName("COM1");
        m_app.m_serial.SetBaudRate(115200);
    }

    CTestWorld m_world;
    platform::CVirtualClock& m_clock = m_world.Clock();
    CUpgradeApp m_app;
};

TEST_F(ClosingCommandTest, TheCommandFollowsTheFirmwareFamily) {
    struct Case {
        const char* pszVersion;
        int32_t nCommTimeout;
        // What the instrument sends, by milliseconds after the program's write.
        std::vector<std::pair<uint64_t, std::string>> vecAnswers;
        const char* pszWritten;
        // After CZ come two waits, for D and then N, so silence costs two time-outs. Any byte
        // restarts the timer, wanted or not: at 750 ms, four bytes 700 ms apart end at 2800, while
        // a lone D at 40 ends at 40 + 751 = 791.
        uint64_t nMillis;
    };
    // A wait gives up once more than the time-out has passed without a byte:
    // one idle step of 1 ms after it.
    const Case kCases[] = {
        {"11.20", 2000, {}, "", 0},
        {"11", 2000, {}, "", 0},
        {"30.05", 2000, {}, "CG\r", 0},
        {"16.30", 2000, {{40, "D"}, {90, "N"}}, "CZ\r", 90},
        {"16.30", 2000, {}, "CZ\r", 2 * 2001},
        {"xx.xx", 750, {}, "CZ\r", 2 * 751},
        {"xx.xx", 750, {{12, "DN"}}, "CZ\r", 12},
        {"16.30", 750, {{40, "D"}}, "CZ\r", 40 + 751},
        {"16.30", 750, {{700, "x"}, {1400, "D"}, {2100, "y"}, {2800, "N"}}, "CZ\r", 2800},
        {"300.01", 2000, {{5, "DN"}}, "CZ\r", 5},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.pszVersion << " with " << c.nCommTimeout << " ms");
        CScriptedLine line(m_clock);
        line.BindAs("COM1");
        line.SetResponder([&](CScriptedLine& far, const CScriptedLine::WriteRecord& write) {
            for (const auto& [nMillis, strBytes] : c.vecAnswers) {
                far.ArriveAt(write.nAtMicros + nMillis * 1000, strBytes);
            }
        });
        ASSERT_EQ(m_app.m_serial.Open(), 1);
        m_app.m_strVersion = c.pszVersion;
        m_app.m_nCommTimeout = c.nCommTimeout;
        const uint64_t nStart = m_clock.NowMillis();
        m_app.SendClosingCommand();
        EXPECT_EQ(line.Written(), c.pszWritten);
        EXPECT_EQ(m_clock.NowMillis() - nStart, c.nMillis);
        // m_app outlives the line, which is destroyed at the end of each pass, so the port is
        // closed first.
        m_app.m_serial.Close();
    }
}

}  // namespace
