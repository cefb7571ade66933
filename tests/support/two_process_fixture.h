#pragma once
// Whole unattended runs in two processes: the program with --batch on one
// side of rfc2217://127.0.0.1:PORT, the simulator program on the other (or
// a serial device server between), the instrument's snapshot compared
// before and after. Every wait is bounded and both programs are ended when
// a test is done.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "sim/server/snapshot_text.h"
#include "support/env_scope.h"
#include "support/rfc2217_fixture.h"
#include "support/scoped_folder.h"

namespace two_process {

inline constexpr uint32_t kStartMillis = 10000;
inline constexpr uint32_t kExitMillis = 5000;
inline constexpr uint32_t kUpgradeMillis = 300000;
inline constexpr const char* kSpeed = "30";

inline std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The image line the boot code's snapshot shows once it has taken the
// firmware file whole: its packets up to the end record and the sum of the
// data bytes of its data records.
inline std::string ImageLineOf(const std::filesystem::path& firmware, const std::string& strHeader) {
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

class CTwoProcessTest : public ::testing::Test {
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
    // The firmware went in whole, the calibration, matrix and NVRAM are as
    // they were, and the unit keeps the settings the run connected with.
    void ExpectUpgradedAndKept(const std::string& strBefore, const std::string& strKept) const {
        const std::string strAfter = Snapshot();
        EXPECT_EQ(SnapshotLines(strAfter, "firmware"), std::vector<std::string>{"firmware 16.30 valid"});
        EXPECT_EQ(SnapshotLines(strAfter, "image"),
                  std::vector<std::string>{ImageLineOf(PackageDir() / "os.a0", "STALWART CPU 16.30")});
        for (const char* pszWord : {"item", "record", "matrix", "nvram"}) {
            EXPECT_EQ(SnapshotLines(strAfter, pszWord), SnapshotLines(strBefore, pszWord)) << pszWord;
        }
        EXPECT_EQ(SnapshotLines(strAfter, "kept"), std::vector<std::string>{"kept " + strKept});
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

}  // namespace two_process
