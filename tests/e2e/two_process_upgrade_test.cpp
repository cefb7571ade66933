// Whole unattended runs in two processes: the program with --batch on one
// side of rfc2217://127.0.0.1:PORT, the simulator program on the other, the
// instrument's snapshot compared before and after. Both run on the real
// clock sped up by the same factor, so the protocol's silences keep their
// length to each other; every wait is bounded and both programs are ended
// when a test is done.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/counting_relay.h"
#include "support/two_process_fixture.h"

using namespace two_process;

class TwoProcessUpgradeTest : public CTwoProcessTest {};

// The sample package, for simulated instruments only, goes to sondrel-sim.
TEST_F(TwoProcessUpgradeTest, AnUnattendedUpgradeOverTheNetworkCarriesTheInstrumentsDataAcross) {
    ASSERT_NE(ReadText(PackageDir() / "setup.ini").find("\nSimulator Only=Yes"), std::string::npos);
    SetPackageLine("AllowChangeType=No", "AllowChangeType=Yes");
    const std::string strSimPort = StartSim({"--profile", "stalwart-8.30", "--speed", kSpeed});
    const std::string strBefore = Snapshot();
    ASSERT_EQ(SnapshotLines(strBefore, "firmware"), std::vector<std::string>{"firmware 8.30 valid"});
    test_support::CCountingRelay relay(static_cast<uint16_t>(std::stoi(strSimPort.substr(strSimPort.rfind(':') + 1))));
    ASSERT_NE(relay.Port(), 0);

    EXPECT_EQ(RunProgram({"--port", "rfc2217://" + relay.Address(), "--baud", "9600", "--download-rate", "115200",
                          "--speed", kSpeed}),
              0)
        << m_program.AllLines();
    // Every close and open of the port in between kept the one connection.
    EXPECT_EQ(relay.Connections(), 1u);
    EXPECT_EQ(StopSim(), 0);

    // Back at the settings the run connected with, and kept there.
    ExpectUpgradedAndKept(strBefore, "9600 8N1");
    EXPECT_TRUE(std::filesystem::is_empty(TempDir()));
}

TEST_F(TwoProcessUpgradeTest, AFasterClockIsRefusedForAServerThatIsNotTheSimulatorAtThatSpeed) {
    // As a real instrument behind a device server would be: its waits and
    // time-outs must not be cut short.
    const std::string strPort = StartSim({"--profile", "stalwart-8.30"});
    const std::string strBefore = Snapshot();
    e2e::CProgramRun run;
    const e2e::ProgramResult result =
        run.Run({"--batch", "--dir", run.PackageDir().string(), "--port", strPort, "--speed", kSpeed});
    EXPECT_EQ(result.nExitCode, 2) << result.strOut << result.strErr;
    EXPECT_NE(result.strErr.find(std::string("--speed ") + kSpeed + " is for sondrel-sim --speed " + kSpeed +
                                 ", and the server at " + strPort + " says it is \"sondrel-sim speed=1\""),
              std::string::npos)
        << result.strErr;
    EXPECT_EQ(StopSim(), 0);
    EXPECT_EQ(Snapshot(), strBefore);  // nothing was sent to the instrument
}

TEST_F(TwoProcessUpgradeTest, ASilentInstrumentBehindTheNetworkPortIsNotConnected) {
    const std::string strPort = StartSim({"--profile", "stalwart-16.30", "--silent", "--speed", kSpeed});
    EXPECT_EQ(RunProgram({"--port", strPort, "--baud", "9600", "--speed", kSpeed}), 3) << m_program.AllLines();
    EXPECT_EQ(StopSim(), 0);
    EXPECT_EQ(SnapshotLines(Snapshot(), "mode"), std::vector<std::string>{"mode powered off"});
    EXPECT_EQ(SnapshotLines(Snapshot(), "firmware"), std::vector<std::string>{"firmware 16.30 valid"});
}

// The power fails in the download of a unit deployed at 19200 baud, even
// parity. The next run finds it in its boot code at 9600, identifies it once
// the firmware is in, writes its capture back and returns it to the settings
// it was captured at, not to those of its boot code.
TEST_F(TwoProcessUpgradeTest, ARecoveryFromTheBootCodeReturnsTheUnitToTheSettingsItWasCapturedAt) {
    SetPackageLine("AllowChangeType=No", "AllowChangeType=Yes");
    // The second run downloads at the boot code's 9600 baud: a short image.
    e2e::ShortenFirmware(PackageDir() / "os.a0", 16);
    const std::string strPort =
        StartSim({"--profile", "stalwart-8.30", "--set", "baud=19200", "--set", "parity=2",
                  "--power-loss-after-packets", "10", "--power-back-between-clients", "--speed", kSpeed});
    const std::string strBefore = Snapshot();
    ASSERT_EQ(SnapshotLines(strBefore, "kept"), std::vector<std::string>{"kept 19200 8E1"});

    EXPECT_EQ(RunProgram({"--port", strPort, "--baud", "19200", "--parity", "even", "--download-rate", "115200",
                          "--speed", kSpeed}),
              7)
        << m_program.AllLines();
    EXPECT_EQ(RunProgram({"--port", strPort, "--baud", "9600", "--speed", kSpeed, "--answer",
                          "leftover-calibration=yes", "--answer", "leftover-transform=yes"}),
              0)
        << m_program.AllLines();
    EXPECT_EQ(StopSim(), 0);

    const std::string strAfter = Snapshot();
    EXPECT_EQ(SnapshotLines(strAfter, "kept"), std::vector<std::string>{"kept 19200 8E1"});
    for (const char* pszWord : {"item", "record", "matrix", "nvram"}) {
        EXPECT_EQ(SnapshotLines(strAfter, pszWord), SnapshotLines(strBefore, pszWord)) << pszWord;
    }
}
