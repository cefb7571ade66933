/*
 * Spoils a private copy of the sample package and checks what is said about it. The fixture makes
 * the copy the working directory; a test then changes or removes files, lets a CUpgradeApp read
 * its configuration and hands the app to the package checks. The order matters: the files must be
 * in their final state before the app reads and checks them. An empty text means that no problem
 * was found, and ReportPackageAtStart also returns whether the run may go on.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include "app/command_line.h"
#include "app/package_check.h"
#include "app/program_settings.h"
#include "app/upgrade_app.h"
#include "support/scoped_folder.h"
#include "support/stream_capture.h"
#include "support/working_directory.h"

namespace {

// A copy of the sample package as the working directory; each test spoils
// it in its own way.
class PackageCheckTest : public ::testing::Test {
public:
    // The copy has to exist before it can be entered, so the working directory is an optional that
    // is filled here and not along with the other members.
    void SetUp() override {
        std::filesystem::copy(SONDREL_PACKAGE_DIR, m_strDir, std::filesystem::copy_options::recursive);
        m_workingDirectory.emplace(m_strDir);
    }

    std::string Firmware() const { return m_strDir + "/os.a0"; }
    // Binary mode, here and in WriteFile, passes line ends through unchanged, so a file that is
    // read and written back is the same byte for byte.
    std::string ReadFile(const std::string& strPath) const {
        std::ifstream in(strPath, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The stream is a temporary that closes at the end of the statement, so the text is flushed
    // before a check opens the file. A file that was removed is created again.
    void WriteFile(const std::string& strPath, const std::string& strText) const {
        std::ofstream(strPath, std::ios::binary | std::ios::trunc) << strText;
    }

    // Members are destroyed in reverse order, so m_workingDirectory goes before the folder it
    // points into. m_strRoot and m_strDir are built from m_folder and must stay below it.
    CScopedFolder m_folder{"package_check"};
    const std::string& m_strRoot = m_folder.Path();
    const std::string m_strDir = m_folder / "package";
    std::optional<CScopedWorkingDirectory> m_workingDirectory;
};

TEST_F(PackageCheckTest, TheSamplePackageWithTheProgramsSettingsHasNoProblem) {
    CUpgradeApp app;
    app.ReadConfiguration({SONDREL_SETTINGS_FILE});
    EXPECT_EQ(FindPackageProblems(app), "");
}

TEST_F(PackageCheckTest, EachProblemIsNamedBeforeTheInstrumentIsTouched) {
    struct Case {
        const char* pszName;
        // The fixture is passed by its base type. A TEST_F body belongs to a derived class, which
        // could not reach protected members through such a reference, so the fixture's members are
        // public.
        std::function<void(PackageCheckTest&)> fnSpoil;
        // A function and not a text, because the messages hold the path of the fixture's folder,
        // which is known only at run time.
        std::function<std::string(const PackageCheckTest&)> fnExpected;
    };
    const Case kCases[] = {
        {"no setup.ini", [](PackageCheckTest& t) { std::filesystem::remove(t.m_strDir + "/setup.ini"); },
         [](const PackageCheckTest& t) {
             return "There is no setup.ini in the package folder " + t.m_strDir +
                    ", so nothing tells which firmware to install.  Start the program in the folder of an upgrade "
                    "package (sondrel --dir FOLDER).";
         }},
        {"no firmware file", [](PackageCheckTest& t) { std::filesystem::remove(t.Firmware()); },
         [](const PackageCheckTest& t) {
             return "There was an error opening " + t.Firmware() +
                    " (No such file or directory).  Please confirm that the firmware file os.a0 is in the package "
                    "folder " +
                    t.m_strDir + ".";
         }},
        {"a firmware file of no S-records",
         [](PackageCheckTest& t) { t.WriteFile(t.Firmware(), "This is not firmware.\r\n"); },
         [](const PackageCheckTest& t) {
             return t.Firmware() + " does not appear to contain valid Motorola SRecords.";
         }},
        {"a firmware file cut short before its end record",
         [](PackageCheckTest& t) {
             const std::string strWhole = t.ReadFile(t.Firmware());
             // Cuts just after the first line end from the middle on, so the last record kept is
             // whole and the missing end record is the only thing wrong. With a line end at 520,
             // the first 521 characters stay.
             t.WriteFile(t.Firmware(), strWhole.substr(0, strWhole.find('\n', strWhole.size() / 2) + 1));
         },
         [](const PackageCheckTest& t) { return "Invalid data found in firmware file " + t.Firmware() + "."; }},
        {"a record of the firmware file with a wrong checksum",
         [](PackageCheckTest& t) {
             std::string strWhole = t.ReadFile(t.Firmware());
             // Starts at the record after the middle and stops at its \r or \n, whichever comes
             // first, so the character before nLineEnd is the last checksum digit with either kind
             // of line end.
             const size_t nLineEnd = strWhole.find_first_of("\r\n", strWhole.find('\n', strWhole.size() / 2) + 1);
             // The digit has to change and still be a hex digit: 7 becomes 0, and 0 becomes 1.
             strWhole[nLineEnd - 1] = strWhole[nLineEnd - 1] == '0' ? '1' : '0';
             t.WriteFile(t.Firmware(), strWhole);
         },
         [](const PackageCheckTest& t) { return "Invalid data found in firmware file " + t.Firmware() + "."; }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        // Both files are saved before the spoiling and written back after the check, so one case
        // does not leak into the next. EXPECT_EQ does not leave the loop, so the files come back
        // after a mismatch too.
        const std::string strWhole = ReadFile(Firmware());
        const std::string strSetup = ReadFile(m_strDir + "/setup.ini");
        c.fnSpoil(*this);
        CUpgradeApp app;
        app.ReadConfiguration({SONDREL_SETTINGS_FILE});
        EXPECT_EQ(FindPackageProblems(app), c.fnExpected(*this));
        WriteFile(Firmware(), strWhole);
        WriteFile(m_strDir + "/setup.ini", strSetup);
    }
}

TEST_F(PackageCheckTest, WithoutAnAccessWordTheCheckNamesWhereToSetIt) {
    CUpgradeApp app;
    // A settings file that does not exist supplies no access word, and reading the configuration
    // goes on without it.
    app.ReadConfiguration({m_strRoot + "/no-such-settings.ini"});
    EXPECT_EQ(FindPackageProblems(app),
              "No access word is set for the instrument's engineering mode, where its calibration is read.  Set it "
              "as \"Access Word=...\" in section [Instrument] of " +
                  UserSettingsFile() + " (or in the package's setup.ini).");
}

TEST_F(PackageCheckTest, SeveralProblemsAreAllNamed) {
    std::filesystem::remove(m_strDir + "/setup.ini");
    std::filesystem::remove(Firmware());
    CUpgradeApp app;
    app.ReadConfiguration({});
    const std::string strProblems = FindPackageProblems(app);
    EXPECT_TRUE(strProblems.starts_with("There is no setup.ini")) << strProblems;
    // The leading blank line shows that this problem is a paragraph of its own. The firmware file
    // is still looked for, and by the same name, when setup.ini is gone.
    EXPECT_NE(strProblems.find("\n\nThere was an error opening " + Firmware()), std::string::npos) << strProblems;
    EXPECT_NE(strProblems.find("\n\nNo access word is set"), std::string::npos) << strProblems;
}

TEST_F(PackageCheckTest, AtAnUnattendedStartADefaultRateThatIsNotOfferedIsNamedWithTheRateUsed) {
    constexpr const char* kWarning =
        "sondrel: warning: setup.ini's Default Rate \"14400\" is not one of the offered "
        "rates (1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200); ";
    struct Case {
        const char* pszName;
        ProgramOptions options;
        // A std::string, so that adding it to the plain character pointer kWarning below joins the
        // texts.
        std::string strEnding;
    };
    ProgramOptions atRate;
    atRate.nBaudRate = 19200;
    ProgramOptions searching;
    searching.bAutoDetect = true;
    const Case kCases[] = {
        {"the page's rate", ProgramOptions{}, "the connection uses 9600 baud\n"},
        {"--baud", atRate, "the connection uses 19200 baud\n"},
        {"--auto-detect", searching, "the settings are searched for\n"},
    };
    // 14400 is missing from the offered rates, so the warning is due; what differs between the
    // cases is the rate that is used instead.
    WriteFile(m_strDir + "/setup.ini", "[Setup]\nVersion=16.30\nDefault Rate=14400\n");
    CUpgradeApp app;
    app.ReadConfiguration({SONDREL_SETTINGS_FILE});
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        // A new capture for each case, so the text compared is that of one report. The report
        // returns true because this warning does not stop the run.
        CStreamCapture err;
        EXPECT_TRUE(ReportPackageAtStart(app, c.options, err.File()));
        EXPECT_EQ(err.Text(), kWarning + c.strEnding);
    }
    EXPECT_EQ(UnofferedRateNote(app), "Default Rate \"14400\" is not offered:\n9600 baud is set. Click Connect");
}

TEST_F(PackageCheckTest, AtAnUnattendedStartAProblemStopsTheRunAndASoundPackageSaysNothing) {
    {
        CUpgradeApp app;
        app.ReadConfiguration({SONDREL_SETTINGS_FILE});
        CStreamCapture err;
        EXPECT_TRUE(ReportPackageAtStart(app, ProgramOptions{}, err.File()));
        EXPECT_EQ(err.Text(), "");
        EXPECT_EQ(UnofferedRateNote(app), "");
    }
    std::filesystem::remove(Firmware());
    CUpgradeApp app;
    app.ReadConfiguration({SONDREL_SETTINGS_FILE});
    CStreamCapture err;
    EXPECT_FALSE(ReportPackageAtStart(app, ProgramOptions{}, err.File()));
    // The report is the same text that FindPackageProblems gives, with the program's name before
    // it and a line end after it.
    EXPECT_EQ(err.Text(), "sondrel: " + FindPackageProblems(app) + "\n");
}

}  // namespace
