// The simulator program in a process of its own, reached through
// rfc2217://127.0.0.1:PORT by the program's own serial classes, as the
// wizard in another process would reach it. Every wait is bounded and the
// program is always ended when a test is done with it.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/ports/net/rfc2217_port.h"
#include "platform/ports/port_map.h"
#include "platform/version_info.h"
#include "protocol/command_channel.h"
#include "support/rfc2217_fixture.h"
#include "support/rfc2217_flood.h"
#include "serial/serial.h"
#include "support/scoped_folder.h"

namespace {

constexpr const char* kPortName = "COM9";
constexpr uint32_t kStartMillis = 10000;
constexpr uint32_t kExitMillis = 5000;

// A file that cannot be opened reads as empty text, so a snapshot not yet written merely lacks the
// line looked for.
std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

class SimProgramTest : public ::testing::Test {
protected:
    void SetUp() override { platform::RegisterRfc2217Scheme(); }
    // Runs even when an assertion ended the test early. The port map is one instance for the whole
    // test process, so a binding left behind would reach the next test.
    void TearDown() override {
        m_process.Stop();
        platform::CPortMap::Instance().Unbind(kPortName);
    }

    // Starts the program on a free port and binds COM9 to it.
    void Start(const std::vector<std::string>& vecOptions) {
        // Port 0 lets the system pick a free port; the line the program prints tells which one it
        // got.
        std::vector<std::string> vecArgs = {SONDREL_SIM_PROGRAM, "--listen", "127.0.0.1:0", "--snapshot-file",
                                            SnapshotPath().string()};
        vecArgs.insert(vecArgs.end(), vecOptions.begin(), vecOptions.end());
        ASSERT_TRUE(m_process.Start(vecArgs));
        std::string strLine;
        ASSERT_TRUE(m_process.ReadLine(strLine, kStartMillis)) << "no line from the program";
        const std::string strPrefix = "listening on 127.0.0.1:";
        // rfind from position 0 can match only at the start, so this asks whether the line begins
        // with the prefix.
        ASSERT_EQ(strLine.rfind(strPrefix, 0), 0u) << strLine;
        ASSERT_GT(std::stoi(strLine.substr(strPrefix.size())), 0) << strLine;
        platform::CPortMap::Instance().Bind(kPortName,
                                            "rfc2217://" + strLine.substr(std::string("listening on ").size()));
    }
    std::filesystem::path SnapshotPath() const { return m_dir / "snapshot.txt"; }
    std::string Snapshot() const { return ReadText(SnapshotPath()); }
    // The added newline ties the match to the end of a line, so "mode firm" is not found in "mode
    // firmware".
    bool SnapshotHas(const std::string& strLine) const { return Snapshot().find(strLine + "\n") != std::string::npos; }
    // Opens COM9 at 9600 baud and wakes the instrument with a break; what it
    // answered, which must be a valid wake-up message.
    std::string Wake(CCommandChannel& channel) {
        // Failures here are recorded without stopping the test, as the function returns a value
        // and cannot use the ASSERT macros. The channel is left open for the caller to use and
        // close.
        channel.Open({kPortName, 9600, kParityNone, kStopBitsOne});
        EXPECT_TRUE(channel.SendBreak());
        channel.Read(CCommandChannel::kReadWakeup, false);
        std::string strResponse;
        channel.GetResponse(strResponse);
        EXPECT_EQ(channel.Validate(false), 0) << strResponse;
        return strResponse;
    }
    // Exit status, or -1 when it did not end in time.
    int Stop(int nSignal) {
        m_process.Signal(nSignal);
        return m_process.WaitExit(kExitMillis);
    }

    CScopedFolder m_folder{"sim_program"};
    // Built from m_folder's path, so it must stay declared after it. m_process comes last and is
    // therefore destroyed before the folder object.
    const std::filesystem::path m_dir{m_folder.Path()};
    rfc2217_test::CPeerProcess m_process;
};

TEST_F(SimProgramTest, WakesAnswersKeepsSettingsAndEndsCleanlyOnSigterm) {
    Start({"--profile", "stalwart-16.30"});
    // Read once, without waiting: the first snapshot has to be on disk by the time the program
    // prints its listening line.
    EXPECT_TRUE(SnapshotHas("kept 9600 8N1")) << Snapshot();

    CCommandChannel channel;
    std::string strResponse = Wake(channel);
    EXPECT_NE(strResponse.find("Halvard Sonics"), std::string::npos) << strResponse;

    // The answer to the settings command is read at the old 9600 baud. Only then is the port
    // reopened at 19200, and CK has to go out at the new rate for the instrument to understand and
    // keep it.
    channel.SendString("CB511\r");
    channel.Read(CCommandChannel::kReadCommand, false);
    EXPECT_EQ(channel.Validate(true), 0);
    channel.Close();
    channel.Open({kPortName, 19200, kParityNone, kStopBitsOne});
    channel.SendString("CK\r");
    channel.Read(CCommandChannel::kReadKeep, false);
    channel.GetResponse(strResponse);
    EXPECT_EQ(channel.Validate(true), 0) << strResponse;
    channel.Close();
    // Each client's end writes the snapshot.
    EXPECT_TRUE(rfc2217_test::WaitUntil([&] { return SnapshotHas("kept 19200 8N1"); }, kExitMillis)) << Snapshot();

    // A second kind of client on the same line. It sends no break, because the instrument is still
    // awake at 19200 from the channel before it.
    CSerial serial;
    serial.SetPortName(kPortName);
    serial.SetBaudRate(19200);
    ASSERT_EQ(serial.Open(), 1);
    ASSERT_EQ(serial.WriteString("PS0\r"), 4);
    std::vector<std::string> vecLines;
    char szLine[128];
    // Bounded by 40 lines and by ReadLine failing. It stops at the firmware line, so that line
    // must be the last one in the list for the check below.
    while (vecLines.size() < 40 && serial.ReadLine(szLine, sizeof szLine)) {
        vecLines.emplace_back(szLine);
        if (vecLines.back().find("CPU Firmware") != std::string::npos) {
            break;
        }
    }
    ASSERT_FALSE(vecLines.empty());
    EXPECT_EQ(vecLines.back(), "    CPU Firmware:  16.30 [0]");
    EXPECT_NE(std::find(vecLines.begin(), vecLines.end(), "    Instrument S/N:  2240"), vecLines.end());
    serial.Close();

    // Once the program has exited no further snapshot can be written, so the checks after this
    // need no polling.
    EXPECT_EQ(Stop(SIGTERM), 0);
    EXPECT_TRUE(SnapshotHas("settings 19200 8N1")) << Snapshot();
    EXPECT_TRUE(SnapshotHas("mode firmware")) << Snapshot();
    EXPECT_FALSE(std::filesystem::exists(SnapshotPath().string() + ".part"));
}

TEST_F(SimProgramTest, ASilentInstrumentAnswersNothingAndSigintEndsTheProgram) {
    Start({"--profile", "stalwart-16.30", "--silent"});
    {
        // Waiting out the silence takes no longer than it must: with no
        // answer to wait for, the test's own clock may run ahead.
        platform::CRealClock fast(10);
        // The scope closes before Stop, so the wait for the program's exit runs on the ordinary
        // clock again.
        platform::CClockScope scope(fast);
        CCommandChannel channel;
        channel.Open({kPortName, 9600, kParityNone, kStopBitsOne});
        ASSERT_TRUE(channel.SendBreak());
        channel.Read(CCommandChannel::kReadWakeup, false);
        // Validate gives 1 for the missing answer, where Wake expects 0 for a good one.
        EXPECT_EQ(channel.Validate(false), 1);
        channel.Close();
    }
    EXPECT_EQ(Stop(SIGINT), 0);
    EXPECT_TRUE(SnapshotHas("mode powered off")) << Snapshot();
}

// A client that opens a subnegotiation and never ends it is let go, and the
// program, still running, serves the next one.
TEST_F(SimProgramTest, AClientWithAnEndlessSubnegotiationIsLetGoAndTheNextOneIsServed) {
    Start({"--profile", "stalwart-16.30"});
    const std::string strAddress = platform::CPortMap::Instance().Resolve(kPortName);
    const uint16_t nPort = static_cast<uint16_t>(std::stoi(strAddress.substr(strAddress.rfind(':') + 1)));
    platform::CTcpSocket hostile;
    ASSERT_TRUE(hostile.Connect("127.0.0.1", nPort, kStartMillis));
    rfc2217_test::CFlood flood({"an endless subnegotiation", std::string("\xff\xfa\x2c", 3), "a"});
    // Fill returning false means the connection is gone, which is the hoped-for end. Otherwise
    // each turn waits up to 10 ms for room in the socket, about ten seconds over all the turns.
    for (int nTry = 0; nTry < 1000 && flood.Fill(hostile); ++nTry) {
        rfc2217_test::WaitWritable(hostile, 10);
    }
    EXPECT_LT(flood.Sent(), rfc2217_test::kFloodBudget) << "the program took all of it";
    hostile.Close();

    CCommandChannel channel;
    // The expectations inside Wake are the check that the next client is served.
    Wake(channel);
    channel.Close();
    EXPECT_EQ(Stop(SIGTERM), 0);
}

TEST_F(SimProgramTest, VersionNamesTheProgramTheBuildsVersionAndTheProduct) {
    unsigned anParts[4] = {0, 0, 0, 0};
    ASSERT_EQ(std::sscanf(SONDREL_PROJECT_VERSION, "%u.%u.%u.%u", &anParts[0], &anParts[1], &anParts[2], &anParts[3]),
              4);
    const std::string strVersion = platform::FormatProductVersion(
        platform::MakeFixedFileInfo(static_cast<uint16_t>(anParts[0]), static_cast<uint16_t>(anParts[1]),
                                    static_cast<uint16_t>(anParts[2]), static_cast<uint16_t>(anParts[3])));

    rfc2217_test::CPeerProcess version;
    // "nowhere" is no HOST:PORT, yet the exit status must be 0: asking for the version wins over
    // the other options.
    ASSERT_TRUE(version.Start({SONDREL_SIM_PROGRAM, "--version", "--listen", "nowhere"}));
    std::string strLine;
    ASSERT_TRUE(version.ReadLine(strLine, kExitMillis));
    EXPECT_EQ(strLine, "sondrel-sim " + strVersion + " (Halvard Firmware Upgrade)");
    // The version is the whole output, so a second read has to find nothing.
    EXPECT_FALSE(version.ReadLine(strLine, kExitMillis)) << strLine;
    EXPECT_EQ(version.WaitExit(kExitMillis), 0);
}

TEST_F(SimProgramTest, UsageErrorsEndWithTwoAndAPortInUseWithOne) {
    rfc2217_test::CPeerProcess help;
    ASSERT_TRUE(help.Start({SONDREL_SIM_PROGRAM, "--help"}));
    EXPECT_EQ(help.WaitExit(kExitMillis), 0);
    EXPECT_TRUE(help.WaitForLine("Usage: sondrel-sim --listen HOST:PORT --profile NAME [options]", kExitMillis));

    // No options at all, a profile name that is refused, and --noise with nothing after it. The
    // argument count printed on failure tells them apart: 1, 5 or 6.
    for (const std::vector<std::string>& vecArgs :
         {std::vector<std::string>{SONDREL_SIM_PROGRAM},
          {SONDREL_SIM_PROGRAM, "--listen", "127.0.0.1:0", "--profile", "nautilus"},
          {SONDREL_SIM_PROGRAM, "--listen", "127.0.0.1:0", "--profile", "golden", "--noise"}}) {
        rfc2217_test::CPeerProcess refused;
        ASSERT_TRUE(refused.Start(vecArgs, true));
        EXPECT_EQ(refused.WaitExit(kExitMillis), 2) << vecArgs.size();
    }

    // This instance stays running to the end of the test, holding the port the second one asks
    // for.
    Start({"--profile", "golden"});
    // --listen takes a bare HOST:PORT, so the scheme is cut from the resolved address.
    const std::string strAddress =
        platform::CPortMap::Instance().Resolve(kPortName).substr(std::string("rfc2217://").size());
    rfc2217_test::CPeerProcess second;
    ASSERT_TRUE(second.Start({SONDREL_SIM_PROGRAM, "--listen", strAddress, "--profile", "golden"}, true));
    EXPECT_EQ(second.WaitExit(kExitMillis), 1);
}
