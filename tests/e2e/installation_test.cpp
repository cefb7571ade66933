// The build installed at a prefix of the test's own: the desktop entry names
// the program where it was installed, its main entry asks for the package
// folder and only its second action runs the sample package, against the
// simulated instrument; the installed program finds its sample package and
// the system's settings from where it is.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/scoped_folder.h"

namespace e2e {
namespace {

std::string Quoted(const std::string& str) { return "'" + str + "'"; }

// The exit status of a shell command line, its output in strOutput.
int Shell(const std::string& strCommand, std::string& strOutput, const std::filesystem::path& outFile) {
    const int nStatus = std::system((strCommand + " >" + Quoted(outFile.string()) + " 2>&1").c_str());
    strOutput = ReadWholeFile(outFile);
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

// "group/key" -> value, for every key of the desktop entry.
std::map<std::string, std::string> EntryKeys(const std::string& strText) {
    std::map<std::string, std::string> mapKeys;
    std::string strGroup;
    size_t nStart = 0;
    while (nStart < strText.size()) {
        const size_t nEnd = std::min(strText.find('\n', nStart), strText.size());
        const std::string strLine = strText.substr(nStart, nEnd - nStart);
        nStart = nEnd + 1;
        if (strLine.starts_with("[")) {
            strGroup = strLine.substr(1, strLine.find(']') - 1);
        } else if (const size_t nEquals = strLine.find('='); nEquals != std::string::npos) {
            mapKeys[strGroup + "/" + strLine.substr(0, nEquals)] = strLine.substr(nEquals + 1);
        }
    }
    return mapKeys;
}

// The program an Exec line starts, quotes taken off, and its arguments.
std::vector<std::string> ExecWords(const std::string& strExec) {
    std::vector<std::string> vecWords;
    std::string strWord;
    bool bQuoted = false;
    for (const char ch : strExec + " ") {
        if (ch == '"') {
            bQuoted = !bQuoted;
        } else if (ch == ' ' && !bQuoted) {
            if (!strWord.empty()) {
                vecWords.push_back(strWord);
            }
            strWord.clear();
        } else {
            strWord += ch;
        }
    }
    return vecWords;
}

struct PrefixCase {
    const char* pszName;
    const char* pszPrefix;  // below the test's folder
};

void PrintTo(const PrefixCase& row, std::ostream* pStream) { *pStream << row.pszName; }

const PrefixCase kPrefixes[] = {
    {"Plain", "opt/sondrel"},
    {"WithABlank", "my programs"},
};

class InstallationTest : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(InstallationTest, TheDesktopEntryAndTheDataFollowThePrefix) {
    const CScopedFolder folder("install");
    const std::filesystem::path prefix = std::filesystem::path(folder.Path()) / GetParam().pszPrefix;
    std::string strOutput;
    ASSERT_EQ(Shell(Quoted(SONDREL_CMAKE) + " --install " + Quoted(SONDREL_BUILD_DIR) + " --prefix " +
                        Quoted(prefix.string()),
                    strOutput, folder / "install.txt"),
              0)
        << strOutput;

    const std::filesystem::path entry = prefix / "share/applications/sondrel.desktop";
    const std::map<std::string, std::string> mapKeys = EntryKeys(ReadWholeFile(entry));
    EXPECT_EQ(Shell("desktop-file-validate " + Quoted(entry.string()), strOutput, folder / "validate.txt"), 0)
        << strOutput << "(desktop-file-validate comes with desktop-file-utils, which scripts/deps.sh installs)";
    EXPECT_EQ(strOutput.find("error"), std::string::npos) << strOutput;

    ASSERT_TRUE(mapKeys.contains("Desktop Entry/Exec")) << ReadWholeFile(entry);
    ASSERT_TRUE(mapKeys.contains("Desktop Action Simulate/Exec")) << ReadWholeFile(entry);
    const std::vector<std::string> vecMain = ExecWords(mapKeys.at("Desktop Entry/Exec"));
    const std::vector<std::string> vecSimulated = ExecWords(mapKeys.at("Desktop Action Simulate/Exec"));
    const std::filesystem::path program = prefix / "bin/sondrel";
    EXPECT_EQ(vecMain, (std::vector<std::string>{program.string(), "--choose-dir"}));
    EXPECT_EQ(vecSimulated, (std::vector<std::string>{program.string(), "--sample", "--simulate", "--speed", "10"}));
    EXPECT_EQ(mapKeys.at("Desktop Entry/Icon"), "sondrel");
    EXPECT_TRUE(std::filesystem::exists(prefix / "share/icons/hicolor/scalable/apps/sondrel.svg"));

    // The simulated action's run, unattended: the sample package and the
    // access word (the prefix's etc/, as /etc is /usr's) come from the
    // installation, wherever it is.
    ASSERT_TRUE(std::filesystem::exists(prefix / "share/sondrel/package/os.a0"));
    ASSERT_TRUE(std::filesystem::exists(prefix / "etc/sondrel/sondrel.ini"));
    EXPECT_FALSE(std::filesystem::exists(prefix / "share/sondrel/sondrel.ini"));
    EXPECT_TRUE(std::filesystem::exists(prefix / "lib/udev/rules.d/60-sondrel.rules"));
    // The run is about finding the package; the download's length is not.
    ShortenFirmware(prefix / "share/sondrel/package/os.a0");
    CProgramRun run;
    run.SetProgram(program);
    run.SetEnv("XDG_CONFIG_HOME", (folder / "config"));
    const ProgramResult result = run.Run({"--batch", "--sample", "--simulate", "--speed", "100"});
    EXPECT_EQ(result.nExitCode, 0) << result.strErr;
    EXPECT_TRUE(result.strOut.ends_with("* completed\n")) << result.strOut;
}

INSTANTIATE_TEST_SUITE_P(Installation, InstallationTest, ::testing::ValuesIn(kPrefixes),
                         [](const auto& row) { return std::string(row.param.pszName); });

}  // namespace
}  // namespace e2e
