// A fleet of eight instruments over the network: each a simulator process on
// 127.0.0.1, it and the program's runs on a clock thirty times faster (the
// prescribed silences of an upgrade take most of a minute at real speed). The failed instrument is
// recovered afterwards by a single run from its port's own folder, and every
// instrument's snapshot is compared with the one before.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/rfc2217_fixture.h"
#include "sim/server/snapshot_text.h"

namespace e2e {
namespace {

constexpr uint32_t kStartMillis = 10000;
constexpr uint32_t kExitMillis = 5000;

bool Has(const std::string& strText, const std::string& strPart) { return strText.find(strPart) != std::string::npos; }

struct CSimProcess {
    rfc2217_test::CPeerProcess process;
    std::filesystem::path snapshot;
    std::string strPort;  // rfc2217://127.0.0.1:N
    std::string strKey;   // its folder's name
    std::string strBefore;

    std::string Snapshot() const { return ReadWholeFile(snapshot); }
};

class FleetNetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ReplaceInFile(m_run.PackageDir() / "setup.ini", "AllowChangeType=No", "AllowChangeType=Yes"));
        // Enough packets for the power to fail half-way; the whole image's
        // download is another test's.
        ShortenFirmware(m_run.PackageDir() / "os.a0");
    }
    void TearDown() override {
        for (auto& pSim : m_vecSims) {
            pSim->process.Stop();
        }
    }

    CSimProcess& StartSim(const std::vector<std::string>& vecOptions) {
        m_vecSims.push_back(std::make_unique<CSimProcess>());
        CSimProcess& sim = *m_vecSims.back();
        sim.snapshot = m_run.Dir() / ("snapshot" + std::to_string(m_vecSims.size()) + ".txt");
        std::vector<std::string> vecArgs = {SONDREL_SIM_PROGRAM, "--listen",           "127.0.0.1:0", "--speed", "30",
                                            "--snapshot-file",   sim.snapshot.string()};
        vecArgs.insert(vecArgs.end(), vecOptions.begin(), vecOptions.end());
        EXPECT_TRUE(sim.process.Start(vecArgs));
        std::string strLine;
        EXPECT_TRUE(sim.process.ReadLine(strLine, kStartMillis)) << "no line from the simulator";
        const std::string strPrefix = "listening on ";
        EXPECT_EQ(strLine.rfind(strPrefix + "127.0.0.1:", 0), 0u) << strLine;
        const std::string strAddress = strLine.substr(strPrefix.size());
        sim.strPort = "rfc2217://" + strAddress;
        sim.strKey = "rfc2217-127.0.0.1-" + strAddress.substr(strAddress.find(':') + 1);
        sim.strBefore = sim.Snapshot();
        return sim;
    }

    // The instrument has its data as before and runs the package's firmware.
    // A family whose setup is recovered as records gets those back; the
    // simulated download resets the rest of its memory.
    static void ExpectCarriedAcross(const CSimProcess& sim, bool bRecordsOnly = false) {
        const std::string strAfter = sim.Snapshot();
        EXPECT_EQ(SnapshotLines(strAfter, "firmware"), std::vector<std::string>{"firmware 16.30 valid"});
        const std::vector<const char*> vecWords = bRecordsOnly
                                                      ? std::vector<const char*>{"record", "matrix"}
                                                      : std::vector<const char*>{"item", "record", "matrix", "nvram"};
        for (const char* pszWord : vecWords) {
            EXPECT_EQ(SnapshotLines(strAfter, pszWord), SnapshotLines(sim.strBefore, pszWord)) << pszWord;
        }
    }

    std::vector<std::string> FolderFiles(const CSimProcess& sim) const {
        std::vector<std::string> vecFiles;
        for (const auto& entry : std::filesystem::directory_iterator(m_run.Dir() / "sondrel" / sim.strKey)) {
            vecFiles.push_back(entry.path().filename().string());
        }
        std::sort(vecFiles.begin(), vecFiles.end());
        return vecFiles;
    }

    CProgramRun m_run;
    std::vector<std::unique_ptr<CSimProcess>> m_vecSims;
};

TEST_F(FleetNetworkTest, AFleetOfSimulatorProcessesIsUpgradedAndItsFailedRunRecoveredFromItsOwnFolder) {
    CSimProcess& otherFamily = StartSim({"--profile", "stalwart-8.30"});
    CSimProcess& evenParity = StartSim({"--profile", "even-19200", "--set", "major=8", "--set", "minor=30"});
    CSimProcess& golden = StartSim({"--profile", "golden"});
    CSimProcess& powerLoss =
        StartSim({"--profile", "corvane-9.10", "--power-loss-after-packets", "30", "--power-back-between-clients"});
    // These three families have their setup recovered as records.
    CSimProcess& records = StartSim({"--profile", "stalwart-16.05"});
    CSimProcess& orvieta = StartSim({"--profile", "orvieta-10.20"});
    CSimProcess& quorel = StartSim({"--profile", "quorel-19.10"});
    CSimProcess& corvane = StartSim({"--profile", "corvane-9.10", "--set", "serial=3121"});
    const std::filesystem::path table = m_run.Dir() / "fleet.txt";
    // At 9600 baud a download alone takes three minutes of the instruments'
    // time: the runs download faster, as engineers do.
    std::ofstream(table) << otherFamily.strPort << " 9600 115200\n"
                         << evenParity.strPort << " 19200/even/1 115200\n"
                         << golden.strPort << " 9600\n"
                         << powerLoss.strPort << " 9600 115200\n"
                         << records.strPort << " 9600 115200\n"
                         << orvieta.strPort << " 9600 57600\n"
                         << quorel.strPort << " 9600 115200\n"
                         << corvane.strPort << " 9600 115200\n";

    const ProgramResult fleet = m_run.Run({"--batch", "--dir", m_run.PackageDir().string(), "--fleet", table.string(),
                                           "--speed", "30", "--answer", "up-to-date=yes"});
    // The highest code: the power lost in a download left that one in its boot code.
    EXPECT_EQ(fleet.nExitCode, 7) << fleet.strOut << fleet.strErr;
    for (const CSimProcess* pSim : {&otherFamily, &evenParity, &records, &orvieta, &quorel, &corvane}) {
        SCOPED_TRACE(pSim->strPort);
        ExpectCarriedAcross(*pSim, pSim == &records || pSim == &orvieta || pSim == &quorel);
        EXPECT_EQ(FolderFiles(*pSim), std::vector<std::string>{});
    }
    EXPECT_EQ(SnapshotLines(evenParity.Snapshot(), "kept"), std::vector<std::string>{"kept 19200 8E1"});
    // The golden system is refused and left as it was.
    EXPECT_EQ(golden.Snapshot(), golden.strBefore);
    // The failed run's backups stay in its port's folder, marked as its
    // instrument's, and no other run's log names that folder.
    const std::vector<std::string> vecLeft = FolderFiles(powerLoss);
    EXPECT_NE(std::find(vecLeft.begin(), vecLeft.end(), "halvard_flash.tmp"), vecLeft.end()) << fleet.strOut;
    EXPECT_TRUE(Has(ReadWholeFile(m_run.Dir() / "sondrel" / powerLoss.strKey / "halvard_flash.id"), "3120"));
    for (const auto& entry : std::filesystem::directory_iterator(m_run.Dir() / "state/sondrel/logs")) {
        const std::string strLog = ReadWholeFile(entry.path());
        if (!Has(strLog, "port: " + powerLoss.strPort + ",")) {
            EXPECT_FALSE(Has(strLog, powerLoss.strKey)) << entry.path();
        }
    }

    // Power is back; a single run from the port's folder takes the backups.
    const ProgramResult recovery = m_run.Run(
        {"--batch", "--dir", m_run.PackageDir().string(), "--port-folder", "--port", powerLoss.strPort, "--speed", "30",
         "--baud", "9600", "--answer", "leftover-calibration=yes", "--answer", "leftover-transform=yes"});
    EXPECT_EQ(recovery.nExitCode, 0) << recovery.strOut << recovery.strErr;
    for (auto& pSim : m_vecSims) {
        pSim->process.Signal(SIGTERM);
        EXPECT_EQ(pSim->process.WaitExit(kExitMillis), 0);
    }
    ExpectCarriedAcross(powerLoss);
    EXPECT_EQ(FolderFiles(powerLoss), std::vector<std::string>{});
}

}  // namespace
}  // namespace e2e
