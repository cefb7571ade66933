// Whole unattended runs in two processes: the program with --batch on one
// side of rfc2217://127.0.0.1:PORT, the simulator program on the other, the
// instrument's snapshot compared before and after. Both run on the real
// clock sped up by the same factor, so the protocol's silences keep their
// length to each other; every wait is bounded and both programs are ended
// when a test is done.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"
#include "support/rfc2217_fixture.h"
#include "sim/server/snapshot_text.h"
#include "support/counting_relay.h"
#include "support/env_scope.h"
#include "support/scoped_folder.h"

namespace {

constexpr uint32_t kStartMillis = 10000;
constexpr uint32_t kExitMillis = 5000;
constexpr uint32_t kUpgradeMillis = 300000;
constexpr const char* kSpeed = "30";

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The image line the boot code's snapshot shows once it has taken the
// firmware file whole: its packets up to the end record and the sum of the
// data bytes of its data records.
std::string ImageLineOf(const std::filesystem::path& firmware, const std::string& strHeader) {
    std::istringstream in(ReadText(firmware));
    std::string strLine;
    uint32_t nPackets = 0;
    uint32_t nSum = 0;
    while (std::getline(in, strLine) && strLine.size() >= 4) {
        const int nType = strLine[1] - '0';
        const uint32_t nCount = static_cast<uint32_t>(std::stoul(strLine.substr(2, 2), nullptr, 16));
        const uint32_t nAddressBytes = nType == 2 || nType == 8 ? 3 : nType == 3 || nType == 7 ? 4 : 2;
        ++nPackets;
        if (nType >= 1 && nType <= 3) {
            for (uint32_t i = nAddressBytes; i + 1 < nCount; ++i) {
                nSum += static_cast<uint32_t>(std::stoul(strLine.substr(4 + 2 * i, 2), nullptr, 16));
            }
        }
        if (nType == 5 || nType == 8 || nType == 9) {
            break;
        }
    }
    char szSum[16];
    std::snprintf(szSum, sizeof szSum, "%08X", nSum);
    return "image packets " + std::to_string(nPackets) + " sum " + szSum + " complete header \"" + strHeader + "\"";
}

}  // namespace

class TwoProcessUpgradeTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::copy(SONDREL_PACKAGE_DIR, PackageDir(), std::filesystem::copy_options::recursive);
        std::filesystem::create_directory(TempDir());
    }
    void TearDown() override {
        m_program.Stop();
        m_sim.Stop();
    }

    std::filesystem::path PackageDir() const { return m_root / "package"; }
    std::filesystem::path TempDir() const { return m_root / "tmp"; }
    std::filesystem::path SnapshotPath() const { return m_root / "snapshot.txt"; }
    std::string Snapshot() const { return ReadText(SnapshotPath()); }

    // Replaces a line of the package's setup.ini.
    void SetPackageLine(const std::string& strOld, const std::string& strNew) {
        std::string strIni = ReadText(PackageDir() / "setup.ini");
        const size_t nAt = strIni.find(strOld);
        ASSERT_NE(nAt, std::string::npos) << strOld;
        strIni.replace(nAt, strOld.size(), strNew);
        std::ofstream(PackageDir() / "setup.ini", std::ios::binary | std::ios::trunc) << strIni;
    }

    // The simulator program on a free port; its network port's name.
    std::string StartSim(const std::vector<std::string>& vecOptions) {
        std::vector<std::string> vecArgs = {SONDREL_SIM_PROGRAM, "--listen", "127.0.0.1:0", "--snapshot-file",
                                            SnapshotPath().string()};
        vecArgs.insert(vecArgs.end(), vecOptions.begin(), vecOptions.end());
        EXPECT_TRUE(m_sim.Start(vecArgs));
        std::string strLine;
        EXPECT_TRUE(m_sim.ReadLine(strLine, kStartMillis)) << "no line from the simulator";
        const std::string strPrefix = "listening on ";
        EXPECT_EQ(strLine.rfind(strPrefix + "127.0.0.1:", 0), 0u) << strLine;
        return "rfc2217://" + strLine.substr(strPrefix.size());
    }

    // The unattended run with its backup files in the test's own temporary
    // directory; its exit status, or -1 when it did not end in time.
    int RunProgram(const std::vector<std::string>& vecOptions) {
        std::vector<std::string> vecArgs = {SONDREL_PROGRAM, "--batch", "--dir", PackageDir().string()};
        vecArgs.insert(vecArgs.end(), vecOptions.begin(), vecOptions.end());
        // The archive too is the test's own: another test's pending capture
        // of an instrument with the same serial number would be offered.
        const CEnvScope tmp("TMPDIR", TempDir().string());
        const CEnvScope data("XDG_DATA_HOME", (m_root / "data").string());
        const bool bStarted = m_program.Start(vecArgs);
        if (!bStarted) {
            return -1;
        }
        // Its output is read as it comes, or a full pipe would stop it.
        const uint32_t nStart = platform::GetTickCount();
        std::string strLine;
        while (platform::GetTickCount() - nStart < kUpgradeMillis &&
               m_program.ReadLine(strLine, kUpgradeMillis - (platform::GetTickCount() - nStart))) {}
        return m_program.WaitExit(kExitMillis);
    }
    int StopSim() {
        m_sim.Signal(SIGTERM);
        return m_sim.WaitExit(kExitMillis);
    }

    CScopedFolder m_folder{"two_process"};
    const std::filesystem::path m_root{m_folder.Path()};
    rfc2217_test::CPeerProcess m_sim;
    rfc2217_test::CPeerProcess m_program;
};

TEST_F(TwoProcessUpgradeTest, AnUnattendedUpgradeOverTheNetworkCarriesTheInstrumentsDataAcross) {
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

    const std::string strAfter = Snapshot();
    EXPECT_EQ(SnapshotLines(strAfter, "firmware"), std::vector<std::string>{"firmware 16.30 valid"});
    EXPECT_EQ(SnapshotLines(strAfter, "image"),
              std::vector<std::string>{ImageLineOf(PackageDir() / "os.a0", "STALWART CPU 16.30")});
    for (const char* pszWord : {"item", "record", "matrix", "nvram"}) {
        EXPECT_EQ(SnapshotLines(strAfter, pszWord), SnapshotLines(strBefore, pszWord)) << pszWord;
    }
    // Back at the settings the run connected with, and kept there.
    EXPECT_EQ(SnapshotLines(strAfter, "kept"), std::vector<std::string>{"kept 9600 8N1"});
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
