/*
 * Checks an upgrade package before a run and pins the exact words in which each problem is told.
 * The fixture copies a sample package into a scratch folder and works inside it; a test damages
 * the copy, lets a new CUpgradeApp read its configuration and compares what FindPackageProblems
 * returns, where an empty text means no problem. ReportPackageAtStart is tried on top of that, for
 * what an unattended start prints and whether it goes on. The last test leaves the fixture and
 * asks which ports may take a package meant for simulators only; it changes state shared by the
 * whole process and puts it back at its end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>

#include "app/command_line.h"
#include "app/package_check.h"
#include "session/program_settings.h"
#include "session/upgrade_app.h"
#include "platform/files.h"
#include "platform/ports/net/rfc2217_port.h"
#include "platform/ports/port_map.h"
#include "support/file_kinds.h"
#include "support/pty_pair.h"
#include "support/rfc2217_fixture.h"
#include "support/scoped_folder.h"
#include "support/stream_capture.h"
#include "support/working_directory.h"

namespace {

// A copy of the sample package as the working directory; each test spoils
// it in its own way.
class PackageCheckTest : public ::testing::Test {
public:
    // The copy has to be there before it can become the working directory, so the order of the two
    // steps is fixed.
    void SetUp() override {
        std::filesystem::copy(SONDREL_PACKAGE_DIR, m_strDir, std::filesystem::copy_options::recursive);
        m_workingDirectory.emplace(m_strDir);
    }

    std::string Firmware() const { return m_strDir + "/os.a0"; }
    // Binary mode keeps line ends as they are, so a file can be written back byte for byte. A file
    // that does not exist reads as an empty text, which one of the tests below counts on.
    std::string ReadFile(const std::string& strPath) const {
        std::ifstream in(strPath, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Replaces the whole content and makes the file if it was removed, so it serves both to spoil
    // a file and to bring it back.
    void WriteFile(const std::string& strPath, const std::string& strText) const {
        std::ofstream(strPath, std::ios::binary | std::ios::trunc) << strText;
    }

    // The folder must stay the first member: the two paths after it are made from it, and since
    // members are destroyed in reverse order, the working directory is given up before the folder
    // goes.
    CScopedFolder m_folder{"package_check"};
    const std::string& m_strRoot = m_folder.Path();
    const std::string m_strDir = m_folder / "package";
    // Optional because it can be made only in SetUp, after the copy, and not together with the
    // other members.
    std::optional<CScopedWorkingDirectory> m_workingDirectory;
};

// The baseline: the other tests compare whole messages, which works only if the unspoiled package
// adds none of its own.
TEST_F(PackageCheckTest, TheSamplePackageWithTheProgramsSettingsHasNoProblem) {
    CUpgradeApp app;
    app.ReadConfiguration({SONDREL_SETTINGS_FILE});
    EXPECT_EQ(FindPackageProblems(app), "");
}

TEST_F(PackageCheckTest, EachProblemIsNamedBeforeTheInstrumentIsTouched) {
    // The expected text is a function because it holds the path of the scratch folder, which is
    // known only while the test runs.
    struct Case {
        const char* pszName;
        std::function<void(PackageCheckTest&)> fnSpoil;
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
             // The cut falls just behind the first line end past the middle, so the records that
             // remain are whole and only the end record is missing. A cut within a record would be
             // refused for that record instead.
             t.WriteFile(t.Firmware(), strWhole.substr(0, strWhole.find('\n', strWhole.size() / 2) + 1));
         },
         [](const PackageCheckTest& t) { return "Invalid data found in firmware file " + t.Firmware() + "."; }},
        {"a record of the firmware file with a wrong checksum",
         [](PackageCheckTest& t) {
             std::string strWhole = t.ReadFile(t.Firmware());
             // Skips to the start of a line past the middle and finds that line's end, whether it
             // is CR LF or LF alone. The character before it is the last hex digit of the record's
             // checksum.
             const size_t nLineEnd = strWhole.find_first_of("\r\n", strWhole.find('\n', strWhole.size() / 2) + 1);
             // The digit must really change: a '0' becomes '1' and any other digit becomes '0', so
             // the record keeps its length and its form and fails by its checksum alone.
             strWhole[nLineEnd - 1] = strWhole[nLineEnd - 1] == '0' ? '1' : '0';
             t.WriteFile(t.Firmware(), strWhole);
         },
         [](const PackageCheckTest& t) { return "Invalid data found in firmware file " + t.Firmware() + "."; }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        // Both files are kept before the spoiling and written back after it, so each case starts
        // from a whole package and its message holds one problem only.
        const std::string strWhole = ReadFile(Firmware());
        const std::string strSetup = ReadFile(m_strDir + "/setup.ini");
        c.fnSpoil(*this);
        // The app is made after the spoiling, so that it reads the setup.ini of this case and
        // carries nothing over from the one before.
        CUpgradeApp app;
        app.ReadConfiguration({SONDREL_SETTINGS_FILE});
        EXPECT_EQ(FindPackageProblems(app), c.fnExpected(*this));
        WriteFile(Firmware(), strWhole);
        WriteFile(m_strDir + "/setup.ini", strSetup);
    }
}

TEST_F(PackageCheckTest, WithoutAnAccessWordTheCheckNamesWhereToSetIt) {
    CUpgradeApp app;
    // A settings file that does not exist is no problem by itself; what is told is only the access
    // word that it would have given.
    app.ReadConfiguration({m_strRoot + "/no-such-settings.ini"});
    EXPECT_EQ(FindPackageProblems(app),
              "No access word is set for the instrument's engineering mode, where its calibration is read.  Set it "
              "as \"Access Word=...\" in section [Instrument] of " +
                  UserSettingsFile() + " (or in the package's setup.ini).");
}

// The problems come in a fixed order with an empty line between them: setup.ini, the firmware
// file, the access word. The check does not stop at the first, and it looks for os.a0 even when
// there is no setup.ini to name it.
TEST_F(PackageCheckTest, SeveralProblemsAreAllNamed) {
    std::filesystem::remove(m_strDir + "/setup.ini");
    std::filesystem::remove(Firmware());
    CUpgradeApp app;
    // With no settings file in the list there is no access word, which makes the third problem.
    app.ReadConfiguration({});
    const std::string strProblems = FindPackageProblems(app);
    EXPECT_TRUE(strProblems.starts_with("There is no setup.ini")) << strProblems;
    EXPECT_NE(strProblems.find("\n\nThere was an error opening " + Firmware()), std::string::npos) << strProblems;
    EXPECT_NE(strProblems.find("\n\nNo access word is set"), std::string::npos) << strProblems;
}

TEST_F(PackageCheckTest, AtAnUnattendedStartADefaultRateThatIsNotOfferedIsNamedWithTheRateUsed) {
    constexpr const char* kWarning =
        "sondrel: warning: setup.ini's Default Rate \"14400\" is not one of the offered "
        "rates (1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200); ";
    // The first part of the warning is the same for all cases; the ending depends on the options,
    // as these decide which rate the connection really uses.
    struct Case {
        const char* pszName;
        ProgramOptions options;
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
    // The keys a package needs are all there and good, so the rate is the only thing to remark on.
    WriteFile(m_strDir + "/setup.ini", "[Setup]\nUnit=Stalwart\nVersion=16.30\nFile=os.a0\nDefault Rate=14400\n");
    CUpgradeApp app;
    app.ReadConfiguration({SONDREL_SETTINGS_FILE});
    // One app serves all three cases, so a report must not leave the chosen rate behind in it: the
    // ending for 19200 baud follows one for 9600.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        // A new capture for each case, so the text compared is this report's alone.
        CStreamCapture err;
        // An empty result lets the run go on; the rate is only a warning, written to the stream
        // and not returned.
        EXPECT_EQ(ReportPackageAtStart(app, c.options, err.File()), "");
        EXPECT_EQ(err.Text(), kWarning + c.strEnding);
    }
    // The same finding in the short form for the window, where the user can still choose another
    // rate before connecting.
    EXPECT_EQ(UnofferedRateNote(app), "Default Rate \"14400\" is not offered:\n9600 baud is set. Click Connect");
}

TEST_F(PackageCheckTest, AtAnUnattendedStartAProblemStopsTheRunAndASoundPackageSaysNothing) {
    {
        // This app and its capture live in a block of their own, so the silence of a whole package
        // is settled before the firmware is removed.
        CUpgradeApp app;
        app.ReadConfiguration({SONDREL_SETTINGS_FILE});
        CStreamCapture err;
        EXPECT_EQ(ReportPackageAtStart(app, ProgramOptions{}, err.File()), "");
        EXPECT_EQ(err.Text(), "");
        EXPECT_EQ(UnofferedRateNote(app), "");
    }
    std::filesystem::remove(Firmware());
    CUpgradeApp app;
    app.ReadConfiguration({SONDREL_SETTINGS_FILE});
    CStreamCapture err;
    const std::string strProblems = ReportPackageAtStart(app, ProgramOptions{}, err.File());
    // The problems go two ways: returned, so that the caller can stop, and written to the stream
    // with the program's name before them and a line end after.
    EXPECT_EQ(strProblems, FindPackageProblems(app));
    EXPECT_NE(strProblems, "");
    EXPECT_EQ(err.Text(), "sondrel: " + strProblems + "\n");
}

// Each name the check reads, with each thing but a plain file at it: the
// check ends by itself, names the path and what is there, and reads nothing
// of it.
TEST_F(PackageCheckTest, WhatStandsAtAPackageOrSettingsNameInPlaceOfAFileIsNamed) {
    // Nothing is at this name when the test begins. ReadFile therefore gives an empty text for it,
    // and an empty file is left there after its turn, which the last check accepts as settings.
    const std::string strSettings = m_strRoot + "/sondrel.ini";
    struct Name {
        std::string strPath;
        std::function<std::string(const std::string& strWhat)> fnExpected;
    };
    const Name kNames[] = {
        {m_strDir + "/setup.ini",
         [&](const std::string& strWhat) {
             return "The package's setup.ini cannot be read: " + m_strDir + "/setup.ini is " + strWhat +
                    ".  Start the program in the folder of an upgrade package (sondrel --dir FOLDER).";
         }},
        {strSettings,
         [&](const std::string& strWhat) {
             return "The program's settings cannot be read: " + strSettings + " is " + strWhat +
                    ".  Put a settings file there, or remove what is at its name.";
         }},
        {Firmware(),
         [&](const std::string& strWhat) {
             // A firmware file of any size is read in parts, as the download sends it.
             if (strWhat.starts_with("larger")) {
                 return Firmware() + " does not appear to contain valid Motorola SRecords.";
             }
             return "The firmware file " + Firmware() + " is " + strWhat +
                    ", not a file.  Please confirm that the package folder " + m_strDir +
                    " holds the upgrade package as it came.";
         }},
    };
    // One name at a time is spoiled while the other two stay as they were, so a message can only
    // be about the name in turn.
    for (const Name& name : kNames) {
        const std::string strWhole = ReadFile(name.strPath);
        for (const FileKindCase& kind : NonFileKinds()) {
            SCOPED_TRACE(name.strPath + " as " + kind.pszName);
            // Without the thing in place the comparison below would say nothing about it, so the
            // test ends here if it cannot be made.
            ASSERT_TRUE(MakeFileKind(name.strPath, kind.kind));
            CUpgradeApp app;
            // The path under test comes first and the program's own settings after it; these still
            // supply the access word, so its absence does not add a second problem.
            app.ReadConfiguration({strSettings, SONDREL_SETTINGS_FILE});
            EXPECT_EQ(FindPackageProblems(app), name.fnExpected(kind.pszWhat));
        }
        // What stands at the name may be a folder, which has to go with all it holds before a
        // plain file can be written there.
        std::filesystem::remove_all(name.strPath);
        WriteFile(name.strPath, strWhole);
    }
    // The messages alone would not show that a huge file had been loaded before it was refused;
    // the limit on memory does.
    EXPECT_LT(PeakMemoryMiB(), 200);
    CUpgradeApp app;
    app.ReadConfiguration({strSettings, SONDREL_SETTINGS_FILE});
    EXPECT_EQ(FindPackageProblems(app), "") << "each name is whole again";
}

// A setup.ini that reads but is not one of a package, each key named with
// its value as far as it is readable.
TEST_F(PackageCheckTest, ASetupIniThatIsNotOneOfAPackageIsRefusedKeyByKey) {
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string strNoise(4096, '\0');
    for (char& c : strNoise) {
        c = static_cast<char>(random());
    }
    const std::string strSetup = m_strDir + "/setup.ini";
    const std::string strIn = "In " + strSetup + ", section [Setup]";
    const std::string strNot = "; it is not an upgrade package's setup.ini.";
    // Used for a single missing key and, joined by empty lines, for files in which no key is found
    // at all. The order Unit, Version, File is part of what is compared.
    const std::string strNoUnit =
        strIn + " has no Unit (the instrument's name, at most 32 printable characters)" + strNot;
    const std::string strNoVersion =
        strIn + " has no Version (the firmware's version as digits.digits (16.52))" + strNot;
    const std::string strNoFile = strIn + " has no File (the name of the firmware file in the package folder)" + strNot;
    const std::string strSound = "[Setup]\nUnit=Stalwart\nVersion=16.30\nFile=os.a0\n";
    // Gives the sound text with the first match of strOld replaced, so a case differs from a good
    // setup.ini in one place. strOld must occur in it, or replace throws. With("16.30", "1630")
    // gives the line "Version=1630".
    const auto With = [&](const std::string& strOld, const std::string& strNew) {
        std::string strText = strSound;
        return strText.replace(strText.find(strOld), strOld.size(), strNew);
    };
    struct Case {
        const char* pszName;
        std::string strText;
        std::string strExpected;
    };
    // The unit of 33 characters is one above the limit and is quoted whole; of the 2000 only 80
    // are quoted, followed by three dots. A control character is shown as "?", so that it does not
    // reach the terminal. Both kinds of slash are tried in the file's name, as a path is refused
    // in either form.
    const Case kCases[] = {
        {"random bytes", strNoise, strNoUnit + "\n\n" + strNoVersion + "\n\n" + strNoFile},
        {"NULs", std::string(4096, '\0'), strNoUnit + "\n\n" + strNoVersion + "\n\n" + strNoFile},
        {"a version of letters", With("16.30", "xx.xx"),
         strIn + ", Version \"xx.xx\" is not the firmware's version as digits.digits (16.52)" + strNot},
        {"a version without its dot", With("16.30", "1630"),
         strIn + ", Version \"1630\" is not the firmware's version as digits.digits (16.52)" + strNot},
        {"a unit of 33 characters", With("Stalwart", std::string(33, 'S')),
         strIn + ", Unit \"" + std::string(33, 'S') +
             "\" is not the instrument's name, at most 32 printable characters" + strNot},
        {"a unit of 2000 characters, cut in the message", With("Stalwart", std::string(2000, 'S')),
         strIn + ", Unit \"" + std::string(80, 'S') +
             "...\" is not the instrument's name, at most 32 printable characters" + strNot},
        {"a unit with a control character", With("Stalwart", "Stal\x01wart"),
         strIn + ", Unit \"Stal?wart\" is not the instrument's name, at most 32 printable characters" + strNot},
        {"a file outside the package", With("os.a0", "/etc/passwd"),
         strIn + ", File \"/etc/passwd\" is not the name of the firmware file in the package folder" + strNot},
        {"a file above the package", With("os.a0", "..\\other\\os.a0"),
         strIn + ", File \"..\\other\\os.a0\" is not the name of the firmware file in the package folder" + strNot},
        {"no file", With("File=os.a0\n", ""), strNoFile},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        WriteFile(strSetup, c.strText);
        CUpgradeApp app;
        app.ReadConfiguration({SONDREL_SETTINGS_FILE});
        EXPECT_EQ(FindPackageProblems(app), c.strExpected);
    }
    // The name leads back to the os.a0 that is in the folder, so a check that only asked whether
    // the file can be opened would let it pass.
    WriteFile(strSetup, With("os.a0", "sub/../os.a0"));
    CUpgradeApp app;
    app.ReadConfiguration({SONDREL_SETTINGS_FILE});
    EXPECT_NE(FindPackageProblems(app), "") << "a name that climbs is refused even when it comes back";
}

}  // namespace

// The sample package's firmware is made up: of the ports the program can
// reach, only its simulated instruments and sondrel-sim (known by its
// signature) take it.
TEST(SimulatorOnlyPackageTest, OnlySimulatedInstrumentsTakeIt) {
    // The two members are set by hand, as the question depends only on the mark and on the folder
    // named in the message; no package is read.
    CUpgradeApp marked;
    marked.m_strPackageDir = "/opt/sample";
    marked.m_bSimulatorOnly = true;
    const CUpgradeApp unmarked;
    // The pseudo-terminal gives a path that counts as a serial device without any hardware.
    CPtyPair pty;
    ASSERT_FALSE(pty.SlavePath().empty());
    // The three servers differ only in the signature they give. The one at speed 10 is still known
    // as a simulator, though the package is held to speed 1 below.
    rfc2217_test::CServerThread simulator(false, platform::Rfc2217SimulatorSignature(1.0));
    rfc2217_test::CServerThread fasterSimulator(false, platform::Rfc2217SimulatorSignature(10.0));
    rfc2217_test::CServerThread deviceServer(false, "ser2net 4.3.11");
    platform::CPortMap& ports = platform::CPortMap::Instance();
    platform::RegisterRfc2217Scheme();
    struct Case {
        const char* pszWhat;
        std::string strTarget;
        std::string strIs;  // what the port is called when refused; empty: taken
    };
    const Case kCases[] = {
        {"the built-in simulator", "sim://golden", ""},
        {"sondrel-sim", "rfc2217://" + simulator.Address(), ""},
        // Refused by the connection, which says to give the same --speed.
        {"sondrel-sim at another speed", "rfc2217://" + fasterSimulator.Address(), ""},
        {"a device server", "rfc2217://" + deviceServer.Address(),
         "a network port whose server says it is \"ser2net 4.3.11\""},
        {"a serial device", pty.SlavePath(), "a serial device"},
    };
    // From here on the whole process is held to simulators at speed 1, not just the app passed in,
    // which is why the end of the test has to undo it.
    HoldToSimulatorsForPackage(marked, 1.0);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        // The same name is bound anew for each case, so what changes the verdict is the target
        // behind COM9 and not the name.
        ports.Bind("COM9", c.strTarget);
        // Without the mark each of the targets is accepted, even the serial device, so the
        // refusals below come from the mark alone.
        EXPECT_EQ(SimulatorOnlyProblem(unmarked, "COM9", "PORT"), "");
        // The last argument is only the word the message uses for the port; the target is looked
        // up through COM9.
        const std::string strProblem = SimulatorOnlyProblem(marked, "COM9", "PORT");
        EXPECT_EQ(strProblem, c.strIs.empty() ? ""
                                              : "The package in /opt/sample is not sent to PORT, " + c.strIs +
                                                    ": the package's firmware is made up, for simulated instruments "
                                                    "only (its setup.ini says Simulator Only=Yes).  Use --simulate, "
                                                    "or sondrel-sim through --port rfc2217://HOST:PORT.");
    }
    EXPECT_EQ(platform::OpenCommPort(pty.SlavePath()), nullptr) << "no device opens while the package is held";
    // The port map is a single shared instance and the required signature is kept outside the test
    // too; left as they are, they would change how ports open in tests that run later in the same
    // process.
    ports.Reset();
    platform::SetRfc2217RequiredSignature({});
}
