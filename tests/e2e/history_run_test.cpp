// The history of the built program's runs: a run that ends is recorded with
// its own result, one killed half-way reads as interrupted, and the history
// lists them newest first.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/env_scope.h"
#include "support/rfc2217_fixture.h"

namespace e2e {
namespace {

using Args = std::vector<std::string>;

constexpr uint32_t kExitMillis = 20000;

TEST(HistoryRunTest, KeepsEveryRunWithItsResultAndAKilledOneAsInterrupted) {
    CProgramRun run;
    ShortenFirmware(run.PackageDir() / "os.a0");
    const Args vecUpgrade = {"--batch", "--dir", run.PackageDir().string(), "--simulate", "--speed", "300"};
    Args vecJson = vecUpgrade;
    vecJson.push_back("--json");
    const ProgramResult ended = run.Run(vecJson);
    ASSERT_EQ(ended.nExitCode, 0) << ended.strErr;

    // The second is killed as it changes the instrument: no word of its end.
    {
        CEnvScope tmp("TMPDIR", run.Dir().string());
        CEnvScope state("XDG_STATE_HOME", (run.Dir() / "state").string());
        CEnvScope data("XDG_DATA_HOME", run.DataHome().string());
        Args vecArgs = vecUpgrade;
        vecArgs.insert(vecArgs.begin(), SONDREL_PROGRAM);
        rfc2217_test::CPeerProcess killed;
        ASSERT_TRUE(killed.Start(vecArgs, true));
        ASSERT_TRUE(killed.WaitForLine("[progress]", kExitMillis)) << killed.AllLines();
        killed.Signal(SIGKILL);
        killed.WaitExit(kExitMillis);
    }

    const ProgramResult history = run.Run({"--history", "--json"});
    ASSERT_EQ(history.nExitCode, 0) << history.strErr;
    const std::string& strJson = history.strOut;
    const size_t nEnded = strJson.find("\"state\": \"ended\", \"result\": ");
    const size_t nInterrupted = strJson.find("\"state\": \"interrupted\", \"result\": null");
    ASSERT_NE(nEnded, std::string::npos) << strJson;
    ASSERT_NE(nInterrupted, std::string::npos) << strJson;
    EXPECT_LT(nInterrupted, nEnded) << "newest first";
    // The ended run's record holds its own JSON result.
    std::string strResult = ended.strOut;
    while (!strResult.empty() && strResult.back() == '\n') {
        strResult.pop_back();
    }
    EXPECT_NE(strJson.find("\"result\": " + strResult + "}"), std::string::npos) << strJson << "\n" << strResult;

    const ProgramResult text = run.Run({"--history", "--serial", "2014"});
    EXPECT_EQ(text.nExitCode, 0);
    EXPECT_NE(text.strOut.find("  Stalwart S/N 2014  16.05 -> 16.30  Firmware installation completed (exit 0)\n"),
              std::string::npos)
        << text.strOut;
    // The killed run never said whose it was: another instrument's list has neither.
    EXPECT_EQ(run.Run({"--history", "--serial", "9999"}).strOut, "No run in the history.\n");
    EXPECT_EQ(run.Run({"--history", "--port", "COM1"}).nExitCode, 2);
}

}  // namespace
}  // namespace e2e
