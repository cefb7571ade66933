// The built program, unattended, against its built-in simulated instrument:
// each run is a process of its own in the sample package, with a TMPDIR of
// its own and the instrument's time sped up.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/records/certificate.h"
#include "support/program_run.h"
#include "platform/last_error.h"
#include "platform/ports/net/tcp_socket.h"
#include "platform/ports/posix/termios_port.h"
#include "support/file_kinds.h"
#include "support/leftover_files.h"
#include "support/pty_pair.h"
#include "support/rfc2217_fixture.h"
#include "support/rfc2217_flood.h"

namespace e2e {
namespace {

using Args = std::vector<std::string>;

// Kept as text because Simulated puts it straight into the argument list as the value of --speed.
constexpr const char* kSpeed = "300";
constexpr const char* kGoldenSystem =
    "error: Unable to download firmware.\nThis is a Golden System. Do not change it.\n";

// An empty strPart is found in every text, so a caller that looks for a value read from a file has
// to make sure the value is not empty.
bool Has(const std::string& strText, const std::string& strPart) { return strText.find(strPart) != std::string::npos; }

// A key's value in an INI file as the tests write them: at the start of a
// line, no blanks around the equals sign.
std::string IniValue(const std::filesystem::path& file, const std::string& strKey) {
    // A file that cannot be opened reads as empty text, so a missing file, a missing key and a key
    // without a value all come back as an empty string.
    const std::string strText = ReadWholeFile(file);
    // The line feed in front keeps a key from matching the tail of a longer one, so asking for
    // "Rate" does not find "Default Rate=". It also means that a key on the very first line of the
    // file is not found.
    const size_t nAt = strText.find("\n" + strKey + "=");
    if (nAt == std::string::npos) {
        return {};
    }
    // The 2 stands for the line feed and the equals sign. For "\nVersion=16.30" found at 100, the
    // key has 7 letters and the value starts at 109.
    const size_t nFrom = nAt + strKey.size() + 2;
    // When the value ends the file without a line end, find_first_of gives npos. The difference is
    // then still a huge count, which substr cuts down to what is left.
    return strText.substr(nFrom, strText.find_first_of("\r\n", nFrom) - nFrom);
}

// This reads the package the runs are copied from, not the run's own copy, so a value changed by
// SetPackageValue does not show here.
std::string PackageValue(const std::string& strKey) {
    return IniValue(std::filesystem::path(SONDREL_PACKAGE_DIR) / "setup.ini", strKey);
}

// The built-in instrument, by profile (empty: the default one), its time
// sped up.
Args Simulated(const std::string& strProfile = {}) {
    // A profile may carry settings after a question mark, and the whole text stays one argument:
    // "golden" becomes "--simulate=golden". The bare option is used for an empty name.
    return {strProfile.empty() ? "--simulate" : "--simulate=" + strProfile, "--speed", kSpeed};
}

// The left list is taken by value, so appending changes neither operand and calls can be chained.
// The operator lives in this namespace because both operands are standard library types, for which
// argument-dependent lookup would search only std.
Args operator+(Args vecLeft, const Args& vecRight) {
    vecLeft.insert(vecLeft.end(), vecRight.begin(), vecRight.end());
    return vecLeft;
}

class ProgramTest : public ::testing::Test {
protected:
    // The runs' checks are about pages, logs, settings and outcomes; one
    // test downloads the sample package's whole firmware.
    void SetUp() override { ShortenFirmware(InPackage("os.a0")); }
    // An unattended run in the sample package.
    ProgramResult RunBatch(const Args& vecArgs) {
        return m_run.Run(Args{"--batch", "--dir", m_run.PackageDir().string()} + vecArgs);
    }
    std::filesystem::path InRunDir(const std::string& strName) const { return m_run.Dir() / strName; }
    std::filesystem::path InPackage(const std::string& strName) const { return m_run.PackageDir() / strName; }
    // The sample package's setup.ini with one key's value replaced.
    void SetPackageValue(const std::string& strKey, const std::string& strValue) {
        std::string strSetup = ReadWholeFile(InPackage("setup.ini"));
        const size_t nFrom = strSetup.find("\n" + strKey + "=") + strKey.size() + 2;
        ASSERT_GT(nFrom, strKey.size() + 1) << strKey;
        strSetup.replace(nFrom, strSetup.find_first_of("\r\n", nFrom) - nFrom, strValue);
        std::ofstream(InPackage("setup.ini"), std::ios::trunc) << strSetup;
    }
    // A copy of the built program in a folder of its own, bin/ of an
    // installed layout, with the system's settings in its etc/ when asked
    // for; the user's own settings folder is the run's.
    void InstallCopy(bool bWithSettings) {
        std::filesystem::create_directories(InRunDir("bin"));
        std::filesystem::copy_file(SONDREL_PROGRAM, InRunDir("bin/sondrel"));
        if (bWithSettings) {
            const std::filesystem::path settings = (InRunDir("bin") / SONDREL_SYSTEM_SETTINGS).lexically_normal();
            std::filesystem::create_directories(settings.parent_path());
            std::filesystem::copy_file(SONDREL_SETTINGS_FILE, settings);
        }
        m_run.SetProgram(InRunDir("bin/sondrel"));
        m_run.SetEnv("XDG_CONFIG_HOME", InRunDir("config").string());
    }
    void WriteBackupFile(const std::string& strName) {
        const std::filesystem::path path = InRunDir(strName);
        std::ofstream(path) << (strName == "halvard_xform.tmp" ? SoundMatrixFile() : SoundCalibrationFile());
        ::chmod(path.c_str(), 0600);
    }

    CProgramRun m_run;
};

// The sample package as it stands, made-up firmware and all: the simulator
// takes it.
TEST_F(ProgramTest, CompletesAnUpgradeOfTheDefaultInstrument) {
    ASSERT_EQ(IniValue(InPackage("setup.ini"), "Simulator Only"), "Yes");
    std::filesystem::copy_file(std::filesystem::path(SONDREL_PACKAGE_DIR) / "os.a0", InPackage("os.a0"),
                               std::filesystem::copy_options::overwrite_existing);
    const ProgramResult result = RunBatch(Simulated());

    EXPECT_EQ(result.nExitCode, 0) << result.strErr;
    EXPECT_EQ(result.strErr, "");
    // The five pages in order, the progress bar full, the last page's text.
    const std::regex pages(
        "\\[welcome\\][^]*\\[connection\\][^]*\\[system configuration\\][^]*\\[progress\\][^]*"
        "\\[finish\\]\n  Firmware installation completed\n");
    EXPECT_TRUE(std::regex_search(result.strOut, pages)) << result.strOut;
    EXPECT_TRUE(Has(result.strOut, "  Stalwart Firmware Version " + PackageValue("Version") + "\n"));
    EXPECT_TRUE(Has(result.strOut,
                    "* connected on COM1 at " + PackageValue("Default Rate") + " baud, parity None, stop bits 1\n"));
    EXPECT_TRUE(Has(result.strOut, "  Updating Stalwart 16.05 with Stalwart 16.30.\n"));
    EXPECT_TRUE(Has(result.strOut, "  [" + std::string(40, '#') + "] 100%\n"));
    EXPECT_TRUE(result.strOut.ends_with("* completed\n")) << result.strOut;
    EXPECT_FALSE(std::filesystem::exists(InRunDir("halvard_flash.tmp")));
    EXPECT_FALSE(std::filesystem::exists(InRunDir("halvard_xform.tmp")));
    // The download is in the log as a summary, not packet by packet.
    const std::string strLog = ReadWholeFile(result.strLog);
    EXPECT_TRUE(std::regex_search(strLog, std::regex(" COM1 download: packets 2 to [0-9]+ left out "))) << strLog;
    EXPECT_TRUE(Has(strLog, " packets answered, ")) << strLog;
    EXPECT_LT(strLog.size(), std::filesystem::file_size(InPackage("os.a0")) / 4);
}

// Every capture is kept in the archive, which outlives the temporary
// directory; --archive lists it and --restore writes it back, checked
// against the instrument's serial number.
TEST_F(ProgramTest, KeepsEveryCaptureInTheArchiveAndWritesOneBack) {
    EXPECT_TRUE(Has(m_run.Run({"--archive"}).strOut, "No captures are kept in "));
    ASSERT_EQ(RunBatch(Simulated()).nExitCode, 0);

    const ProgramResult listing = m_run.Run({"--archive"});
    EXPECT_EQ(listing.nExitCode, 0);
    const std::smatch id = [&] {
        std::smatch match;
        std::regex_search(listing.strOut, match, std::regex("2014-[0-9]{8}T[0-9]{6}Z"));
        return match;
    }();
    ASSERT_FALSE(id.empty()) << listing.strOut;
    EXPECT_TRUE(Has(listing.strOut, "Feature Data")) << listing.strOut;

    // Another instrument is not given this one's capture.
    const ProgramResult other =
        RunBatch(Simulated("stalwart-16.05?serial=2222&baud=115200") + Args{"--restore", id.str()});
    EXPECT_EQ(other.nExitCode, 1);
    EXPECT_TRUE(Has(other.strErr, "serial number 2014; this one has serial number 2222")) << other.strErr;
    EXPECT_FALSE(std::filesystem::exists(InRunDir("halvard_flash.tmp")));
    EXPECT_EQ(other.strCertificate, "") << "refused before anything was touched";

    const ProgramResult restore = RunBatch(Simulated("stalwart-16.05?baud=115200") + Args{"--restore", id.str()});
    EXPECT_EQ(restore.nExitCode, 0) << restore.strErr;
    EXPECT_TRUE(Has(restore.strOut, "Feature Data verified.")) << restore.strOut;
    EXPECT_TRUE(restore.strOut.ends_with("* restored and verified\n")) << restore.strOut;
    EXPECT_FALSE(Has(restore.strOut, "Downloading firmware"));
    // Its certificate's As Found is the capture written back; the archive
    // keeps the facts of both runs that used it.
    const std::string strFacts = EmbeddedFacts(ReadWholeFile(restore.strCertificate)).value_or("");
    EXPECT_EQ(FactValue(strFacts, "archive"), id.str()) << strFacts;
    EXPECT_TRUE(Has(strFacts, "\nitem: Feature Data | found ")) << strFacts;
    EXPECT_FALSE(Has(strFacts, " | differs\n")) << strFacts;
    EXPECT_EQ(m_run.Run({"--check-report", restore.strCertificate}).nExitCode, 0);
    const ProgramResult report = m_run.Run({"--report", id.str()});
    EXPECT_EQ(report.nExitCode, 0) << report.strErr;
    EXPECT_TRUE(Has(report.strOut, "* certificate: " + restore.strCertificate + " (log ")) << report.strOut;
    EXPECT_EQ(std::count(report.strOut.begin(), report.strOut.end(), '\n'), 2) << report.strOut;

    EXPECT_EQ(m_run.Run({"--batch", "--restore", "1000-nothing"}).nExitCode, 1);
}

// A run the power cuts short after its download leaves its capture pending,
// and says so on every channel (exit 5, stderr, JSON). A person who knows it
// is not to go back retires it with the reason: the archive keeps both, and
// a log records it.
TEST_F(ProgramTest, APendingCaptureIsNamedAndCanBeRetiredWithItsReason) {
    const ProgramResult cut = RunBatch(Simulated("stalwart-16.05?baud=115200&power_at=W") + Args{"--json"});
    EXPECT_EQ(cut.nExitCode, 5) << cut.strErr;
    std::smatch id;
    ASSERT_TRUE(std::regex_search(cut.strOut, id, std::regex(R"re("pending_capture": "(2014-[0-9T]+Z)")re")))
        << cut.strOut;
    EXPECT_TRUE(Has(cut.strOut, "\"restore_command\": \"sondrel --restore " + id[1].str() + "\"")) << cut.strOut;
    EXPECT_TRUE(Has(cut.strErr, "Write it back with: sondrel --restore " + id[1].str())) << cut.strErr;
    EXPECT_TRUE(Has(m_run.Run({"--archive"}).strOut, "  pending:           " + id[1].str()));

    EXPECT_EQ(m_run.Run({"--archive", "--retire", id[1].str()}).nExitCode, 2);
    EXPECT_EQ(m_run.Run({"--retire", id[1].str(), "--reason", "recalibrated"}).nExitCode, 2);
    const ProgramResult retired =
        m_run.Run({"--archive", "--retire", id[1].str(), "--reason", "recalibrated at the factory"});
    EXPECT_EQ(retired.nExitCode, 0) << retired.strErr;
    EXPECT_TRUE(Has(retired.strOut, "retired " + id[1].str())) << retired.strOut;
    const std::string strListing = m_run.Run({"--archive"}).strOut;
    EXPECT_TRUE(Has(strListing, "  pending:           none\n")) << strListing;
    EXPECT_TRUE(Has(strListing, "  retired:    recalibrated at the factory\n")) << strListing;
    EXPECT_EQ(m_run.Run({"--archive", "--retire", id[1].str(), "--reason", "again"}).nExitCode, 1);
    bool bLogged = false;
    for (const auto& entry : std::filesystem::directory_iterator(m_run.Dir() / "state/sondrel/logs")) {
        bLogged |= Has(ReadWholeFile(entry.path()), "recalibrated at the factory");
    }
    EXPECT_TRUE(bLogged);
}

// Every run keeps a log of what it found, did and left, with the wire
// transcript, its access word masked; --json gives the same facts to scripts.
TEST_F(ProgramTest, KeepsALogOfEveryRunAndGivesItsFactsAsJson) {
    const ProgramResult completed = RunBatch(Simulated());
    ASSERT_EQ(completed.nExitCode, 0) << completed.strErr;
    ASSERT_FALSE(completed.strLog.empty()) << completed.strOut;
    const std::string strLog = ReadWholeFile(completed.strLog);
    for (const char* pszLine :
         {"\nserial number: 2014\n", "\nfirmware before: 16.05\n", "\nfirmware after: 16.30\n",
          "\ncaptured: Feature Data, Serial Number, transformation matrix\n",
          "\nverified: Feature Data, Serial Number, transformation matrix\n", "\nnot restored: none\n",
          "\noutcome: Firmware installation completed\n", "\nexit code: 0\n", "\nwire transcript:\n"}) {
        EXPECT_TRUE(Has(strLog, pszLine)) << pszLine << "\n" << strLog.substr(0, 2000);
    }
    EXPECT_TRUE(Has(strLog, "ENGRON")) << "the wire transcript is in the log";
    EXPECT_FALSE(Has(strLog, PackageValue("Access Word").empty() ? "SEAFLOW!" : PackageValue("Access Word")));

    const ProgramResult refused = RunBatch(Simulated("golden") + Args{"--baud", "9600"});
    ASSERT_EQ(refused.nExitCode, 1);
    ASSERT_NE(refused.strLog, completed.strLog);
    const std::string strRefused = ReadWholeFile(refused.strLog);
    EXPECT_TRUE(Has(strRefused, "\noutcome: refused or failed\nexit code: 1\n")) << strRefused.substr(0, 2000);
    EXPECT_TRUE(Has(strRefused, "\nserial number: 2013\n")) << strRefused.substr(0, 2000);
    // The upgrade's log is kept apart from the rotation of the attempts.
    const std::filesystem::path kept = InRunDir("state/sondrel/instrument-logs");
    EXPECT_TRUE(std::filesystem::exists(kept / "2014" / std::filesystem::path(completed.strLog).filename()));
    EXPECT_FALSE(std::filesystem::exists(kept / "2013"));
    EXPECT_TRUE(std::regex_search(strRefused, std::regex(" message box at 20[0-9-]+T[0-9:]+Z, error: \"Unable to "
                                                         "download firmware\\.\\\\nThis is a Golden System\\.")))
        << strRefused;

    const ProgramResult json = RunBatch(Simulated() + Args{"--json"});
    EXPECT_EQ(json.nExitCode, 0) << json.strErr;
    // Standard output is the object alone; the report went to standard error.
    EXPECT_TRUE(json.strOut.starts_with("{") && json.strOut.ends_with("}\n")) << json.strOut;
    EXPECT_EQ(std::count(json.strOut.begin(), json.strOut.end(), '\n'), 1) << json.strOut;
    for (const char* pszField :
         {"\"exit_code\": 0", "\"serial_number\": \"2014\"", "\"firmware_after\": \"16.30\"", "\"not_restored\": []",
          "\"outcome\": \"Firmware installation completed\", \"reason\": null", "\"log\": \""}) {
        EXPECT_TRUE(Has(json.strOut, pszField)) << pszField << "\n" << json.strOut;
    }
    EXPECT_TRUE(Has(json.strErr, "[finish]")) << json.strErr;
}

// The firmware went in but an item did not come back: exit code 5, the item
// and its kept backup named.
TEST_F(ProgramTest, EndsWithExitCodeFiveWhenSomethingIsNotRestored) {
    // The fault makes the instrument refuse item 17, the Serial Number, three times. The baud
    // setting puts the simulated unit at the rate the run connects with.
    const ProgramResult result = RunBatch(Simulated("stalwart-16.05?refuse=17:3&baud=115200"));

    EXPECT_EQ(result.nExitCode, 5) << result.strErr;
    EXPECT_TRUE(Has(result.strErr, "Not restored: Serial Number.")) << result.strErr;
    EXPECT_TRUE(Has(result.strErr, "halvard_flash.tmp")) << result.strErr;
    EXPECT_TRUE(Has(result.strErr, "Archived as 2014-")) << result.strErr;
    EXPECT_FALSE(result.strOut.ends_with("* completed\n"));
    // The calibration file stays because it still holds the item that did not go back, unlike
    // after a complete upgrade.
    EXPECT_TRUE(std::filesystem::exists(InRunDir("halvard_flash.tmp")));
}

struct GoldenCase {
    const char* pszName;
    Args vecArgs;
    const char* pszPort;  // as the run names it
};

// GoogleTest finds this function by the type of its argument and prints the case's name in its
// messages instead of the bytes of the struct.
void PrintTo(const GoldenCase& row, std::ostream* pStream) { *pStream << row.pszName; }

// PORTS stands for the path of the map file. The table is built before any test has its folder, so
// the test puts the real path in later.
const GoldenCase kGolden[] = {
    {"Simulated", Simulated("golden"), "COM1"},
    // A port that is no COM name is given one of its own for the page.
    {"PortByItsTarget", Simulated() + Args{"--port", "sim://golden"}, "sim://golden"},
    {"PortFromTheMap", Simulated() + Args{"--port-map", "PORTS", "--port", "COM5"}, "COM5"},
};

// The parameter comes from WithParamInterface because ProgramTest already derives from
// testing::Test. TestWithParam would bring in that base a second time.
class GoldenTest : public ProgramTest, public ::testing::WithParamInterface<GoldenCase> {};

TEST_P(GoldenTest, IsRefusedWithItsMessage) {
    // The map is written for every case, though only the one with --port-map reads it. The comment
    // line in it is there for the program's parser to skip.
    std::ofstream(InRunDir("ports.txt")) << "# a unit on the bench\nCOM5 = sim://golden\n";
    Args vecArgs = GetParam().vecArgs;
    for (std::string& strArg : vecArgs) {
        strArg = strArg == "PORTS" ? InRunDir("ports.txt").string() : strArg;
    }

    // The golden profile talks at 9600 baud. At the default rate the run would end as not
    // connected before it could learn what kind of system it has.
    const ProgramResult result = RunBatch(vecArgs + Args{"--baud", "9600"});

    EXPECT_EQ(result.nExitCode, 1);
    EXPECT_TRUE(result.strErr.starts_with(kGoldenSystem)) << result.strErr;
    EXPECT_TRUE(Has(result.strOut, std::string("* connected on ") + GetParam().pszPort + " at 9600 baud"))
        << result.strOut;
    EXPECT_TRUE(Has(result.strOut, "  Getting System Configuration, Please Wait.\n"));
    // The refusal comes after the configuration was read but before the progress page, so nothing
    // has been downloaded.
    EXPECT_FALSE(Has(result.strOut, "[progress]"));
}

INSTANTIATE_TEST_SUITE_P(Program, GoldenTest, ::testing::ValuesIn(kGolden),
                         [](const auto& row) { return std::string(row.param.pszName); });

TEST_F(ProgramTest, FindsAnInstrumentAt19200EvenParityByAutomaticDetection) {
    const ProgramResult result = RunBatch(Simulated("even-19200") + Args{"--auto-detect"});

    EXPECT_EQ(result.nExitCode, 0) << result.strErr;
    // The connection page must follow directly after the 19200 Even line, which shows that the
    // search stopped at the first setting that answered.
    const std::regex search(
        "\\[automatic detection\\]\n  Trying:\n  COM1, 9600, 8, None, 1\n[^]*"
        "  COM1, 19200, 8, Even, 1\n\\[connection\\]\n");
    EXPECT_TRUE(std::regex_search(result.strOut, search)) << result.strOut;
    EXPECT_TRUE(Has(result.strOut, "* connected on COM1 at 19200 baud, parity Even, stop bits 1\n"));
    // It runs the package's version already: not downloaded unless asked.
    EXPECT_EQ(result.strErr,
              "question: The firmware is up to date. \n\nDownload anyway?\n"
              "answered No (--answer up-to-date=no, the default)\n");
    EXPECT_FALSE(Has(result.strOut, "Downloading firmware"));
}

struct NotConnectedCase {
    const char* pszName;
    Args vecArgs;
    const char* pszMessage;
};

void PrintTo(const NotConnectedCase& row, std::ostream* pStream) { *pStream << row.pszName; }

const NotConnectedCase kNotConnected[] = {
    // The instrument loses its power at the first break and stays silent.
    {"SilentInstrument", Simulated("stalwart-16.30?power_at=break"),
     "sondrel: no instrument answered on COM1 at 115200 baud, parity None, stop bits 1; --auto-detect searches for "
     "the instrument's settings\n"},
    // An instrument at 9600 baud garbles what it sends to a port at 115200.
    {"OtherRate", Simulated("golden"), "sondrel: no instrument answered on COM1 at 115200 baud"},
    // Its banner a character every 900 ms: the wake-up's deadline ends it.
    {"TricklingInstrument", Simulated("stalwart-16.30?baud=115200&trickle=900"),
     "sondrel: COM1 at 115200 baud, parity None, stop bits 1 sends without ever completing an answer\n"},
    {"NoSuchPort", Simulated() + Args{"--port", "COM200"}, "sondrel: the port COM200 is not there"},
    {"NoSuchDevice", {"--port", "/dev/ttyNOSUCH7"}, "sondrel: the port /dev/ttyNOSUCH7 is not there"},
    // Something is there, but no serial line.
    {"ADeviceThatIsNoSerialLine",
     {"--port", "/dev/null"},
     "sondrel: the port /dev/null is no serial port: a device is at its name"},
    {"AFile", {"--port", "/etc/passwd"}, "sondrel: the port /etc/passwd is no serial port: a file is at its name"},
};

class NotConnectedTest : public ProgramTest, public ::testing::WithParamInterface<NotConnectedCase> {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        m_run.UnmarkPackage();
    }
};

// Exit code 3 stands for a run that got no connection, whether the port is missing or the
// instrument is silent, and keeps it apart from a refusal, which is 1.
TEST_P(NotConnectedTest, EndsWithExitCode3) {
    const ProgramResult result = RunBatch(GetParam().vecArgs);

    EXPECT_EQ(result.nExitCode, 3) << result.strErr;
    EXPECT_TRUE(Has(result.strErr, GetParam().pszMessage)) << result.strErr;
    EXPECT_FALSE(Has(result.strOut, "[system configuration]"));
}

INSTANTIATE_TEST_SUITE_P(Program, NotConnectedTest, ::testing::ValuesIn(kNotConnected),
                         [](const auto& row) { return std::string(row.param.pszName); });

// The run ends with why the network port failed: a server that floods it
// is not taken in without end, and one that is not there is named so.
TEST_F(ProgramTest, ANetworkPortThatFailsEndsTheRunWithTheReason) {
    m_run.UnmarkPackage();
    rfc2217_test::CFloodServerThread flooding({"data without line ends", "", "x"});
    uint16_t nClosedPort = 0;
    {
        platform::CTcpListener listener;
        ASSERT_TRUE(listener.Listen("127.0.0.1", 0));
        nClosedPort = listener.Port();
    }
    struct Case {
        const char* pszWhat;
        std::string strAddress;
        std::string strReason;
    };
    // Resets every connection as it comes.
    platform::CTcpListener resetting;
    ASSERT_TRUE(resetting.Listen("127.0.0.1", 0));
    std::atomic<bool> bStop{false};
    std::thread resetter([&] {
        while (!bStop) {
            if (resetting.WaitPending(10)) {
                platform::CTcpSocket client = resetting.Accept();
                rfc2217_test::CloseAbruptly(client);
            }
        }
    });
    const std::string strClosed = "127.0.0.1:" + std::to_string(nClosedPort);
    const std::string strResetting = "127.0.0.1:" + std::to_string(resetting.Port());
    const Case kCases[] = {
        {"a server that floods", flooding.Address(),
         "the network port " + flooding.Address() +
             " did not connect: the network port sent more than a serial line can; is it a serial device server?"},
        {"no server", strClosed,
         "rfc2217://" + strClosed + " refused the connection: " + platform::SystemMessageText(ECONNREFUSED)},
        {"a server that resets", strResetting,
         "the connection to rfc2217://" + strResetting + " was reset: " + platform::SystemMessageText(ECONNRESET)},
        // An empty label: the resolver refuses it without asking the network.
        {"a name that does not resolve", "no..such:4001",
         "the name no..such of the network port no..such:4001 does not resolve: Name or service not known"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        const ProgramResult result = RunBatch({"--port", "rfc2217://" + c.strAddress});
        EXPECT_EQ(result.nExitCode, 3) << result.strErr;
        EXPECT_TRUE(Has(result.strErr, "sondrel: " + c.strReason + "\n")) << result.strErr;
    }
    bStop = true;
    resetter.join();
}

// A real device that another program holds is named so, with its path.
TEST_F(ProgramTest, ADeviceAnotherProgramHoldsIsNamedSo) {
    CPtyPair pty;
    ASSERT_FALSE(pty.SlavePath().empty());
    const std::unique_ptr<platform::CCommPort> pHeld = platform::OpenTermiosPort(pty.SlavePath());
    ASSERT_NE(pHeld, nullptr);

    m_run.UnmarkPackage();
    const ProgramResult result = RunBatch({"--port", pty.SlavePath()});

    EXPECT_EQ(result.nExitCode, 3) << result.strErr;
    EXPECT_TRUE(Has(result.strErr, "sondrel: another program holds the port " + pty.SlavePath() + "\n"))
        << result.strErr;
}

// The sample package's firmware is made up: in whatever folder it stands, a
// run takes it to simulated instruments only, and says why before anything
// reaches a port of a real one.
TEST_F(ProgramTest, TheSamplePackageIsRefusedOnPortsOfRealInstruments) {
    ASSERT_EQ(IniValue(InPackage("setup.ini"), "Simulator Only"), "Yes");
    CPtyPair pty;
    ASSERT_FALSE(pty.SlavePath().empty());
    rfc2217_test::CServerThread server(false, "ser2net 4.3.11");
    const struct {
        const char* pszWhat;
        std::string strPort;
        std::string strIs;
    } kCases[] = {
        {"a pseudo-terminal", pty.SlavePath(), "a serial device"},
        {"a device server", "rfc2217://" + server.Address(),
         "a network port whose server says it is \"ser2net 4.3.11\""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        const ProgramResult result = RunBatch({"--port", c.strPort});

        EXPECT_EQ(result.nExitCode, 1) << result.strErr;
        EXPECT_TRUE(Has(result.strErr, " is not sent to " + c.strPort + ", " + c.strIs +
                                           ": the package's firmware is made up, for simulated instruments only "
                                           "(its setup.ini says Simulator Only=Yes).  Use --simulate"))
            << result.strErr;
        EXPECT_FALSE(Has(result.strOut, "[connection]")) << result.strOut;
    }
    std::string strSent;
    EXPECT_FALSE(pty.ReadAvailable(strSent, 4096)) << "the device was sent " << strSent;
    EXPECT_EQ(server.Received(), "");
}

// The table of ports: each with its device or target, what it is, and
// whether it opens now or why not. The host's own ports may be listed too.
TEST_F(ProgramTest, ListPortsTellsOfEachPortWhetherItOpensNow) {
    CPtyPair pty;
    ASSERT_FALSE(pty.SlavePath().empty());
    const std::unique_ptr<platform::CCommPort> pHeld = platform::OpenTermiosPort(pty.SlavePath());
    ASSERT_NE(pHeld, nullptr);
    uint16_t nClosedPort = 0;
    {
        platform::CTcpListener listener;
        ASSERT_TRUE(listener.Listen("127.0.0.1", 0));
        nClosedPort = listener.Port();
    }
    const std::string strNetwork = "127.0.0.1:" + std::to_string(nClosedPort);
    {
        std::ofstream map(InRunDir("ports.map"));
        map << "COM5 = " << pty.SlavePath() << "\nCOM6 = rfc2217://" << strNetwork << "\nCOM7 = sim://golden\n";
    }

    const ProgramResult result = m_run.Run({"--list-ports", "--port-map", InRunDir("ports.map").string()});

    EXPECT_EQ(result.nExitCode, 0) << result.strErr;
    EXPECT_TRUE(result.strOut.starts_with("PORT ")) << result.strOut;
    const struct {
        const char* pszName;
        std::string strPattern;
    } kRows[] = {
        {"COM5", "COM5 +" + pty.SlavePath() + " +another program holds the port COM5 \\(" + pty.SlavePath() + "\\)"},
        {"COM6", "COM6 +rfc2217://" + strNetwork + " +network serial port +the network port " + strNetwork +
                     " refused the connection"},
        {"COM7", "COM7 +sim://golden +simulated instrument +opens"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.pszName);
        EXPECT_TRUE(std::regex_search(result.strOut, std::regex("(^|\n)" + row.strPattern + "\n"))) << result.strOut;
    }
    EXPECT_TRUE(Has(m_run.Run({"--help"}).strOut, "  --list-ports ")) << "the option is in --help";
}

// On the real /proc: the port this test holds is named with the holder and
// the command that frees it; a port that is no serial device is refused.
TEST_F(ProgramTest, DoctorNamesWhatHoldsAPort) {
    CPtyPair pty;
    const std::unique_ptr<platform::CCommPort> pHeld = platform::OpenTermiosPort(pty.SlavePath());
    ASSERT_NE(pHeld, nullptr);
    {
        std::ofstream map(InRunDir("ports.map"));
        map << "COM5 = " << pty.SlavePath() << "\nCOM7 = sim://golden\n";
    }
    const Args vecMap{"--port-map", InRunDir("ports.map").string()};

    const ProgramResult result = m_run.Run(Args{"--doctor", "--port", "COM5"} + vecMap);

    EXPECT_EQ(result.nExitCode, 1) << result.strErr;
    const std::string strPid = std::to_string(::getpid());
    EXPECT_TRUE(std::regex_search(result.strOut,
                                  std::regex("\nWRONG  COM5 \\(" + pty.SlavePath() + "\\): [^\n]+ \\(pid " + strPid +
                                             "\\) holds " + pty.SlavePath() + "\n       fix: kill " + strPid + "\n")))
        << result.strOut;
    const ProgramResult refused = m_run.Run(Args{"--doctor", "--port", "COM7"} + vecMap);
    EXPECT_EQ(refused.nExitCode, 2);
    EXPECT_TRUE(Has(refused.strErr, "COM7 is sim://golden: --doctor checks serial devices")) << refused.strErr;
}

// Something foreign at a backup file's name stops the run at its start,
// naming the file, before the port is opened.
TEST_F(ProgramTest, AForeignObjectAtABackupNameStopsTheRunBeforeThePort) {
    std::filesystem::create_symlink("/etc/hostname", InRunDir("halvard_flash.id"));

    const ProgramResult result = RunBatch(Simulated() + Args{"--transcript", InRunDir("wire.txt").string()});

    EXPECT_EQ(result.nExitCode, 1);
    EXPECT_TRUE(Has(result.strErr, "sondrel: the backup file " + InRunDir("halvard_flash.id").string() +
                                       " cannot be written: a symbolic link is at its name"))
        << result.strErr;
    // CProgramRun::Run takes a closing log line off this text, so empty means that no page was
    // shown.
    EXPECT_EQ(result.strOut, "");
    // The transcript writes the opening of a port as an "open" event after the port's name. A
    // transcript that was not written at all reads as empty and passes too.
    EXPECT_FALSE(Has(ReadWholeFile(InRunDir("wire.txt")), " open"));
}

struct LeftoverCase {
    const char* pszFileName;
    const char* pszOption;
};

void PrintTo(const LeftoverCase& row, std::ostream* pStream) { *pStream << row.pszOption; }

class LeftoverTest : public ProgramTest, public ::testing::WithParamInterface<LeftoverCase> {};

TEST_P(LeftoverTest, WithoutAnAnswerTheRunRefusesBeforeTouchingThePort) {
    WriteBackupFile(GetParam().pszFileName);

    const ProgramResult result = RunBatch(Simulated() + Args{"--transcript", InRunDir("wire.txt").string()});

    EXPECT_EQ(result.nExitCode, 1);
    EXPECT_TRUE(Has(result.strErr, InRunDir(GetParam().pszFileName).string())) << result.strErr;
    EXPECT_TRUE(Has(result.strErr, std::string("--answer ") + GetParam().pszOption + "=yes")) << result.strErr;
    // A file without a record of whose it is says so.
    EXPECT_TRUE(Has(result.strErr, ", of unknown origin)")) << result.strErr;
    EXPECT_EQ(result.strOut, "");
    const std::string strWire = ReadWholeFile(InRunDir("wire.txt"));
    EXPECT_FALSE(Has(strWire, " open")) << strWire;
    // Refusing must not cost the user the file: it may hold the only copy of what an instrument
    // lost.
    EXPECT_TRUE(std::filesystem::exists(InRunDir(GetParam().pszFileName)));
}

// Names of GoogleTest cases may not contain a hyphen, so the first nine characters, "leftover-",
// are cut off: "leftover-calibration" becomes "calibration".
INSTANTIATE_TEST_SUITE_P(Program, LeftoverTest,
                         ::testing::Values(LeftoverCase{"halvard_flash.tmp", "leftover-calibration"},
                                           LeftoverCase{"halvard_xform.tmp", "leftover-transform"}),
                         [](const auto& row) { return std::string(row.param.pszOption).substr(9); });

TEST_F(ProgramTest, TheAnswerToALeftoverMatrixReachesItsQuestion) {
    WriteBackupFile("halvard_xform.tmp");

    const ProgramResult result = RunBatch(Simulated() + Args{"--answer", "leftover-transform=no"});

    // With the answer given in advance the same leftover no longer stops the run, and declining
    // the old file still leads to a complete upgrade.
    EXPECT_EQ(result.nExitCode, 0) << result.strErr;
    EXPECT_TRUE(
        result.strErr.starts_with("question: A temporary instrument transformation data file from an "
                                  "incomplete upgrade was found.\n"))
        << result.strErr;
    EXPECT_TRUE(Has(result.strErr, "answered No (--answer leftover-transform=no)\n"));
    // The old file was put aside and the instrument's own matrix restored.
    EXPECT_FALSE(std::filesystem::exists(InRunDir("halvard_xform.tmp")));
}

TEST_F(ProgramTest, TheTranscriptOfAnUpgradeMasksTheAccessWord) {
    const std::string strAccessWord = IniValue(SONDREL_SETTINGS_FILE, "Access Word");
    // An empty word would be found in any transcript, and the pattern below would then ask for no
    // asterisks at all.
    ASSERT_FALSE(strAccessWord.empty());

    const ProgramResult result = RunBatch(Simulated() + Args{"--transcript", InRunDir("wire.txt").string()});

    ASSERT_EQ(result.nExitCode, 0) << result.strErr;
    const std::string strWire = ReadWholeFile(InRunDir("wire.txt"));
    EXPECT_FALSE(Has(strWire, strAccessWord));
    // Where the instrument was told it, after its prompt.
    const std::regex told("COM1 < \"[^\"]*Access word:\"\n *[0-9]+\\.[0-9]{3} COM1 > \"\\*{" +
                          std::to_string(strAccessWord.size()) + "}\\\\r\"\n");
    // The pattern asks for exactly as many asterisks as the word has characters: a word of eight
    // gives \*{8}. Then comes the carriage return, written out as a backslash and an r.
    EXPECT_TRUE(std::regex_search(strWire, told)) << strWire.substr(0, 4000);
    // The rest of the line's story is there too.
    for (const char* pszEvent : {" COM1  open\n", " COM1  line 115200 baud, 8 data bits, no parity, 1 stop bit",
                                 " COM1  break on\n", " COM1  break off\n", " COM1  purge input\n",
                                 " COM1 > \"PS0\\n\"", " COM1  line 9600 baud", " COM1  close\n"}) {
        // Each event only has to occur somewhere; their order is not checked here.
        EXPECT_TRUE(Has(strWire, pszEvent)) << pszEvent;
    }
}

TEST_F(ProgramTest, UsageErrorsHelpAndVersion) {
    const ProgramResult usage = m_run.Run({"--batch", "--colour"});
    // A wrong command line has an exit code of its own, so a script can tell it from a run that
    // was refused.
    EXPECT_EQ(usage.nExitCode, 2);
    EXPECT_EQ(usage.strErr, "sondrel: unknown option \"--colour\"\nTry \"sondrel --help\".\n");
    EXPECT_EQ(usage.strOut, "");

    const ProgramResult help = m_run.Run({"--help"});
    EXPECT_EQ(help.nExitCode, 0);
    EXPECT_TRUE(help.strOut.starts_with("Usage: sondrel [OPTION]...\n"));

    const ProgramResult version = m_run.Run({"--version"});
    EXPECT_EQ(version.nExitCode, 0);
    // regex_match must cover the whole output, and a dot does not match a line feed, so the
    // version has to be a single line.
    EXPECT_TRUE(std::regex_match(version.strOut, std::regex("sondrel [0-9]+\\.[0-9]{2}.* \\(.+\\)\n")))
        << version.strOut;
}

TEST_F(ProgramTest, TheWindowWithoutADisplaySaysSo) {
    // Without --batch the program goes for its window. CProgramRun::Run drops the caller's DISPLAY
    // and WAYLAND_DISPLAY, so this holds on a desktop as well.
    const ProgramResult result = m_run.Run({"--dir", m_run.PackageDir().string(), "--simulate"});
    EXPECT_EQ(result.nExitCode, 1);
    EXPECT_TRUE(Has(result.strErr, "--batch runs the wizard without one")) << result.strErr;
}

#ifdef SONDREL_WITH_QT
// A display that is named but cannot be reached: one line, exit code 1, not
// the window toolkit's report and abort.
TEST_F(ProgramTest, ADisplayThatCannotBeReachedIsOneLineAndExitCodeOne) {
    // Only the caller's own display variables are filtered out. One set through SetEnv is passed
    // on, which lets the program see a display name here.
    m_run.SetEnv("DISPLAY", ":77");
    const ProgramResult result = m_run.Run({"--dir", m_run.PackageDir().string(), "--simulate"});
    EXPECT_EQ(result.nExitCode, 1);
    EXPECT_EQ(std::count(result.strErr.begin(), result.strErr.end(), '\n'), 1) << result.strErr;
    EXPECT_TRUE(result.strErr.starts_with("sondrel: cannot show the wizard on the display :77: ")) << result.strErr;
}
#endif

// ---------------------------------------------------------------- the package and the settings at the start

struct PackageProblemCase {
    const char* pszName;
    // A plain function pointer is enough because the lambdas in the table capture nothing. Each
    // gets the run's copy of the package, so the shared source package is not touched.
    void (*pfnSpoil)(const std::filesystem::path& package);
    const char* pszMessageStart;  // after "sondrel: " and the package folder's name
};

void PrintTo(const PackageProblemCase& row, std::ostream* pStream) { *pStream << row.pszName; }

const PackageProblemCase kPackageProblems[] = {
    {"NoSetupIni", [](const std::filesystem::path& package) { std::filesystem::remove(package / "setup.ini"); },
     "There is no setup.ini in the package folder PACKAGE, so nothing tells which firmware to install."},
    {"NoFirmwareFile", [](const std::filesystem::path& package) { std::filesystem::remove(package / "os.a0"); },
     "There was an error opening PACKAGE/os.a0 (No such file or directory).  Please confirm that the firmware file "
     "os.a0 is in the package folder PACKAGE."},
    {"FirmwareOfNoRecords",
     [](const std::filesystem::path& package) { std::ofstream(package / "os.a0", std::ios::trunc) << "firmware\n"; },
     "PACKAGE/os.a0 does not appear to contain valid Motorola SRecords."},
};

class PackageProblemTest : public ProgramTest, public ::testing::WithParamInterface<PackageProblemCase> {};

TEST_P(PackageProblemTest, StopsTheRunBeforeThePortIsTouched) {
    GetParam().pfnSpoil(m_run.PackageDir());

    const ProgramResult result = RunBatch(Simulated() + Args{"--transcript", InRunDir("wire.txt").string()});

    EXPECT_EQ(result.nExitCode, 1);
    std::string strExpected = "sondrel: " + std::string(GetParam().pszMessageStart);
    // The message can name the folder more than once, so this goes on until no PACKAGE is left;
    // the 7 is the length of that word. Each search starts from the beginning, so the loop ends
    // only because the folder's own path does not contain the word in capitals.
    for (size_t nAt = strExpected.find("PACKAGE"); nAt != std::string::npos; nAt = strExpected.find("PACKAGE")) {
        strExpected.replace(nAt, 7, m_run.PackageDir().string());
    }
    EXPECT_TRUE(result.strErr.starts_with(strExpected)) << result.strErr;
    EXPECT_EQ(result.strOut, "");
    EXPECT_FALSE(Has(ReadWholeFile(InRunDir("wire.txt")), " open"));
}

INSTANTIATE_TEST_SUITE_P(Program, PackageProblemTest, ::testing::ValuesIn(kPackageProblems),
                         [](const auto& row) { return std::string(row.param.pszName); });

// Each name a run reads or makes at its start, with each thing but a plain
// file at it: the run ends by itself with the name and what is there, holds
// little memory, and never opens the port.
struct NameCase {
    const char* pszName;
    std::filesystem::path (*pfnPath)(const CProgramRun& run);
    // What the message says before "PATH is WHAT" (or "WHAT is at ... PATH")
    const char* pszMessage;
    bool bLockName;  // the lock file's name: named as a file that is not ours
    int nExitCode;
};

void PrintTo(const NameCase& row, std::ostream* pStream) { *pStream << row.pszName; }

const NameCase kNames[] = {
    {"SetupIni", [](const CProgramRun& run) { return run.PackageDir() / "setup.ini"; },
     "sondrel: The package's setup.ini cannot be read: ", false, 1},
    {"UserSettings", [](const CProgramRun& run) { return run.Dir() / "config/sondrel/sondrel.ini"; },
     "sondrel: The program's settings cannot be read: ", false, 1},
    {"Firmware", [](const CProgramRun& run) { return run.PackageDir() / "os.a0"; }, "sondrel: The firmware file ",
     false, 1},
    {"FleetTable", [](const CProgramRun& run) { return run.Dir() / "fleet.txt"; },
     "sondrel: cannot read the fleet table: ", false, 2},
    {"LockFile", [](const CProgramRun& run) { return run.Dir() / "halvard_upgrade.lock"; },
     "sondrel: cannot lock the backup files in ", true, 1},
};

class NonFileAtNameTest : public ProgramTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NonFileAtNameTest, EndsTheRunByItselfNamingWhatIsThere) {
    const NameCase& name = GetParam();
    const std::filesystem::path path = name.pfnPath(m_run);
    std::filesystem::create_directories(path.parent_path());
    m_run.SetEnv("XDG_CONFIG_HOME", InRunDir("config").string());
    const bool bFleet = std::string(name.pszName) == "FleetTable";
    for (const FileKindCase& kind : NonFileKinds()) {
        // Only the firmware file is read at any size; nothing reads a lock file.
        if (kind.kind == FileKind::HugeSparse && (name.bLockName || std::string(name.pszName) == "Firmware")) {
            continue;
        }
        SCOPED_TRACE(kind.pszName);
        ASSERT_TRUE(MakeFileKind(path.string(), kind.kind));
        std::filesystem::remove(InRunDir("wire.txt"));

        // A fleet keeps each run's wire record in its log; no run may start.
        const Args vecRun =
            bFleet ? Args{"--fleet", path.string()} : Simulated() + Args{"--transcript", InRunDir("wire.txt").string()};
        const ProgramResult result = RunBatch(vecRun);

        EXPECT_EQ(result.nExitCode, name.nExitCode) << result.strErr;
        EXPECT_TRUE(result.strErr.starts_with(name.pszMessage)) << result.strErr;
        if (name.bLockName) {
            const std::string strWhat = kind.kind == FileKind::Fifo        ? "a FIFO"
                                        : kind.kind == FileKind::Directory ? "a folder"
                                                                           : "a symbolic link";
            EXPECT_TRUE(Has(result.strErr, strWhat + " is at the lock file's name " + path.string())) << result.strErr;
        } else {
            EXPECT_TRUE(Has(result.strErr, path.string() + " is " + kind.pszWhat)) << result.strErr;
        }
        EXPECT_FALSE(Has(ReadWholeFile(InRunDir("wire.txt")), " open"));
        EXPECT_FALSE(std::filesystem::exists(InRunDir("sondrel"))) << "a run of the fleet started";
        EXPECT_LT(PeakMemoryMiB(), 200);
    }
}

INSTANTIATE_TEST_SUITE_P(Program, NonFileAtNameTest, ::testing::ValuesIn(kNames),
                         [](const auto& row) { return std::string(row.param.pszName); });

// setup.ini's content is checked with the rest of the package, before the
// port is opened.
TEST_F(ProgramTest, ASetupIniThatIsNotOneOfAPackageStopsTheRunBeforeThePort) {
    const std::string strSetup = ReadWholeFile(InPackage("setup.ini"));
    struct Case {
        const char* pszName;
        std::string strText;
        std::string strNamed;
    };
    const Case kCases[] = {
        {"random bytes", std::string("\x8f\x01\xff\x7f\x13[Zz\xa0\n\x02", 11) + std::string(3000, '\xe7'),
         "section [Setup] has no Unit"},
        {"NULs", std::string(1000, '\0'), "section [Setup] has no Unit"},
        {"a bad version", std::regex_replace(strSetup, std::regex("Version=[^\r\n]*"), "Version=xx.xx"),
         "section [Setup], Version \"xx.xx\" is not"},
        {"a long unit", std::regex_replace(strSetup, std::regex("Unit=[^\r\n]*"), "Unit=" + std::string(500, 'U')),
         "section [Setup], Unit \"" + std::string(80, 'U') + "...\" is not"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        std::ofstream(InPackage("setup.ini"), std::ios::binary | std::ios::trunc) << c.strText;
        std::filesystem::remove(InRunDir("wire.txt"));

        const ProgramResult result = RunBatch(Simulated() + Args{"--transcript", InRunDir("wire.txt").string()});

        EXPECT_EQ(result.nExitCode, 1);
        EXPECT_TRUE(result.strErr.starts_with("sondrel: In " + InPackage("setup.ini").string() + ", "))
            << result.strErr;
        EXPECT_TRUE(Has(result.strErr, c.strNamed)) << result.strErr;
        EXPECT_LT(result.strErr.size(), 1000u) << "the value is cut";
        EXPECT_EQ(result.strOut, "");
        EXPECT_FALSE(Has(ReadWholeFile(InRunDir("wire.txt")), " open"));
    }
}

// Packages come from a system whose file names ignore case.
TEST_F(ProgramTest, APackageWithNamesInOtherCasesIsUpgradedFrom) {
    const std::filesystem::path package = m_run.PackageDir();
    // The value uses a backslash and capitals, while the file ends up as firmware/os.a0. Both
    // changes to setup.ini must come before it is renamed below, because SetPackageValue opens it
    // by its lower-case name.
    SetPackageValue("File", "Firmware\\OS.A0");
    // A unit name of its own shows that the file was read.
    SetPackageValue("Unit", "Stalwart Mk2");
    std::filesystem::rename(package / "setup.ini", package / "SETUP.INI");
    std::filesystem::create_directory(package / "firmware");
    std::filesystem::rename(package / "os.a0", package / "firmware" / "os.a0");
    std::filesystem::rename(package / "README.TXT", package / "ReadMe.txt");

    const ProgramResult result = RunBatch(Simulated());

    EXPECT_EQ(result.nExitCode, 0) << result.strErr;
    EXPECT_TRUE(Has(result.strOut, "  Stalwart Mk2 Firmware Version 16.30\n")) << result.strOut;
    EXPECT_TRUE(result.strOut.ends_with("* completed\n")) << result.strOut;
}

TEST_F(ProgramTest, ADefaultRateTheConnectionPageDoesNotOfferIsNamedWithTheRateUsed) {
    SetPackageValue("Default Rate", "14400");

    const ProgramResult result = RunBatch(Simulated());

    // An unusable rate is a warning and not an error: the run falls back to 9600 baud and still
    // completes.
    EXPECT_EQ(result.nExitCode, 0) << result.strErr;
    EXPECT_EQ(result.strErr,
              "sondrel: warning: setup.ini's Default Rate \"14400\" is not one of the offered rates "
              "(1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200); the connection uses 9600 baud\n");
    EXPECT_TRUE(Has(result.strOut, "* connected on COM1 at 9600 baud, parity None, stop bits 1\n")) << result.strOut;
}

// A time-out of 0 once meant none: a Connect to an instrument at another rate
// never came back.
TEST_F(ProgramTest, ACommTimeoutOfZeroIsTheDefaultAndAConnectionAtAnotherRateEnds) {
    SetPackageValue("Comm Timeout", "0");

    const ProgramResult result = RunBatch(Simulated("golden"));

    // If the connection attempt did not end, CProgramRun would kill the program after its time
    // limit and report -1, so this check fails instead of the test hanging.
    EXPECT_EQ(result.nExitCode, 3) << result.strErr;
    EXPECT_TRUE(Has(result.strErr, "sondrel: no instrument answered on COM1 at 115200 baud")) << result.strErr;
}

TEST_F(ProgramTest, TheSystemsSettingsOfTheProgramsPrefixGiveTheAccessWord) {
    if (std::string_view(SONDREL_SYSTEM_SETTINGS).starts_with('/')) {
        GTEST_SKIP() << "the system's settings are " << SONDREL_SYSTEM_SETTINGS << ", outside the prefix";
    }
    InstallCopy(true);

    const ProgramResult result = RunBatch(Simulated());

    EXPECT_EQ(result.nExitCode, 0) << result.strErr;
    EXPECT_TRUE(result.strOut.ends_with("* completed\n")) << result.strOut;
}

TEST_F(ProgramTest, TheUsersSettingsGiveTheAccessWord) {
    InstallCopy(false);
    std::filesystem::create_directories(InRunDir("config/sondrel"));
    std::ofstream(InRunDir("config/sondrel/sondrel.ini")) << "[Instrument]\nAccess Word=OTHERS!\n";

    // The simulated instrument is told to expect the same word as the user's file gives. Any other
    // word the program might find would not open its engineering mode, so completing shows which
    // file was read.
    const ProgramResult result = RunBatch(Simulated("stalwart-16.05?baud=115200&access=OTHERS!"));

    EXPECT_EQ(result.nExitCode, 0) << result.strErr;
    EXPECT_TRUE(result.strOut.ends_with("* completed\n")) << result.strOut;
}

TEST_F(ProgramTest, WithoutAnAccessWordTheRunStopsBeforeThePortIsTouchedNamingWhereToSetIt) {
    InstallCopy(false);

    const ProgramResult result = RunBatch(Simulated() + Args{"--transcript", InRunDir("wire.txt").string()});

    EXPECT_EQ(result.nExitCode, 1);
    EXPECT_EQ(result.strErr,
              "sondrel: No access word is set for the instrument's engineering mode, where its calibration is read.  "
              "Set it as \"Access Word=...\" in section [Instrument] of " +
                  InRunDir("config/sondrel/sondrel.ini").string() + " (or in the package's setup.ini).\n");
    // The missing word is noticed before the first page, so the instrument is not left half-way
    // through a conversation.
    EXPECT_EQ(result.strOut, "");
    EXPECT_FALSE(Has(ReadWholeFile(InRunDir("wire.txt")), " open"));
}

TEST_F(ProgramTest, ATranscriptNameThatIsASymbolicLinkIsRefusedAndItsTargetKept) {
    std::ofstream(InRunDir("victim.txt")) << "another's file\n";
    std::filesystem::create_symlink(InRunDir("victim.txt"), InRunDir("wire.txt"));

    const ProgramResult result = RunBatch(Simulated() + Args{"--transcript", InRunDir("wire.txt").string()});

    EXPECT_EQ(result.nExitCode, 1);
    EXPECT_EQ(result.strErr, "sondrel: cannot write the transcript " + InRunDir("wire.txt").string() +
                                 ": it is a symbolic link, which is not followed\n");
    // Besides the message, the content of the link's target counts: the program must refuse before
    // it truncates or writes anything through the link.
    EXPECT_EQ(ReadWholeFile(InRunDir("victim.txt")), "another's file\n");
}

}  // namespace
}  // namespace e2e
