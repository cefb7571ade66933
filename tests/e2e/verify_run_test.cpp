// A verify of a running instrument against its capture in the archive, on
// virtual time: an upgrade first leaves the capture, then the instrument is
// changed (or not) and read without being changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "app/verify/verify_run.h"
#include "backup/capture_archive.h"
#include "support/program_run.h"
#include "support/upgrade_fixture.h"
#include "backup/nvram_items.h"

namespace e2e {
namespace {

using Results = std::map<std::string, VerifyResult>;

constexpr const char* kMatrix = "transformation matrix";
constexpr const char* kFirmware = "firmware version";

class VerifyRunTest : public UpgradeFixture {
protected:
    // An upgrade that completes: the archive's capture is written back.
    // Its ID, or empty.
    std::string Upgrade() {
        StartRun(ConnectionOfInstrument());
        ExpectFinished(RunWizard());
        EXPECT_TRUE(App().m_outcome.IsComplete()) << OutcomeDetails(App().m_outcome);
        return App().m_outcome.strArchiveId;
    }
    // Start-up as `sondrel --verify` has it, at the instrument's settings;
    // the hook may change the application before the verify.
    VerifyReport Verify(const std::function<void(CUpgradeApp&)>& fnBefore = {}) {
        StartRun(ConnectionOfInstrument());
        if (fnBefore) {
            fnBefore(App());
        }
        return VerifyInstrument(App(), CCaptureArchive());
    }
    // What the capture holds, by name, as a verify lists it.
    static std::vector<std::string> CaptureContents(const std::string& strId) {
        const std::optional<ArchivedSet> set = CCaptureArchive().Find(strId);
        EXPECT_TRUE(set) << strId;
        std::vector<std::string> vecNames;
        CNvramItemTable items;
        for (const uint8_t nId : set ? set->vecItemIds : std::vector<uint8_t>{}) {
            vecNames.emplace_back(items.FindById(nId)->name);
        }
        if (set && set->bHasMatrix) {
            vecNames.emplace_back(kMatrix);
        }
        vecNames.emplace_back(kFirmware);
        return vecNames;
    }
};

void ChangeItem(CSimInstrument& instrument, uint8_t nId) {
    std::vector<uint8_t> vecData = instrument.State().nvram.ItemData(nId).value();
    // The middle: an item's first and last bytes are its neighbours' too.
    vecData[vecData.size() / 2] ^= 0x5A;
    ASSERT_TRUE(instrument.State().nvram.WriteItem(nId, vecData));
}

struct VerifyCase {
    const char* pszName;
    const char* pszProfile;
    bool bAllowChangeType;
    // Done to the instrument after the upgrade, and to the verify's
    // application object before it reads.
    std::function<void(CSimInstrument&)> fnChangeInstrument;
    std::function<void(CUpgradeApp&)> fnChangeApp;
    int nExitCode;
    // Every entry of the capture is listed: the items as eItems unless
    // named in results, the matrix and the version as named or equal.
    VerifyResult eItems;
    Results results;
};

void PrintTo(const VerifyCase& row, std::ostream* pStream) { *pStream << row.pszName; }

const VerifyCase kCases[] = {
    {"BlocksAllEqual", "stalwart-8.30", true, {}, {}, 0, VerifyResult::Equal, {}},
    // Read at the settings the instrument talks, whatever they are.
    {"BlocksAtEvenParity",
     "stalwart-8.30",
     true,
     [](CSimInstrument& sim) { sim.State().settings.nParity = platform::EVENPARITY; },
     {},
     0,
     VerifyResult::Equal,
     {}},
    {"BlockItemChanged",
     "stalwart-8.30",
     true,
     [](CSimInstrument& sim) { ChangeItem(sim, 2); },
     {},
     6,
     VerifyResult::Equal,
     {{"Tilt Data", VerifyResult::Differs}}},
    {"BlocksMatrixChanged",
     "stalwart-8.30",
     true,
     [](CSimInstrument& sim) { sim.State().matrix[2][1] += 1; },
     {},
     6,
     VerifyResult::Equal,
     {{kMatrix, VerifyResult::Differs}}},
    // Written back after the download of 16.30, so 16.30 is expected.
    {"BlocksFirmwareChanged",
     "stalwart-8.30",
     true,
     [](CSimInstrument& sim) {
         sim.State().installed = SimVersion{16, 29};
     },
     {},
     6,
     VerifyResult::Equal,
     {{kFirmware, VerifyResult::Differs}}},
    // Refused access word: the blocks stay unread, which is a failure; the
    // matrix and the version are still compared.
    {"BlocksAccessWordRefused",
     "stalwart-8.30",
     true,
     {},
     [](CUpgradeApp& app) { app.m_strAccessWord = "NOTTHIS!"; },
     1,
     VerifyResult::NotRead,
     {}},
    // The setup recovery's items are out of reach; a change to one of them
    // does not count, the matrix and the version do.
    {"SetupRecoveryEqual",
     "stalwart-16.05",
     false,
     [](CSimInstrument& sim) { ChangeItem(sim, kFeatureDataId); },
     {},
     0,
     VerifyResult::NotRead,
     {}},
    {"SetupRecoveryMatrixChanged",
     "stalwart-16.05",
     false,
     [](CSimInstrument& sim) { sim.State().matrix[0][3] -= 1; },
     {},
     6,
     VerifyResult::NotRead,
     {{kMatrix, VerifyResult::Differs}}},
};

class VerifyCaseTest : public VerifyRunTest, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(VerifyCaseTest, ComparesWithTheCaptureWrittenBack) {
    const VerifyCase& row = GetParam();
    MakeInstrument(row.pszProfile);
    if (row.bAllowChangeType) {
        SetPackageValue("AllowChangeType", "Yes");
    }
    const std::string strId = Upgrade();
    ASSERT_FALSE(strId.empty());
    if (row.fnChangeInstrument) {
        row.fnChangeInstrument(Instrument());
    }

    const VerifyReport report = Verify(row.fnChangeApp);

    EXPECT_EQ(report.eOutcome, VerifyReport::Outcome::Compared);
    EXPECT_EQ(VerifyExitCode(report), row.nExitCode) << FormatVerifyText(report);
    EXPECT_EQ(report.strCaptureId, strId);
    EXPECT_TRUE(report.bCaptureRestored);
    EXPECT_EQ(report.strSerialNumber, std::to_string(Instrument().Profile().nSerialNumber));
    std::vector<std::string> vecListed;
    for (const VerifiedEntry& entry : report.vecEntries) {
        vecListed.push_back(entry.strName);
        const auto it = row.results.find(entry.strName);
        const bool bItem = entry.strName != kMatrix && entry.strName != kFirmware;
        const VerifyResult eExpected = it != row.results.end() ? it->second : bItem ? row.eItems : VerifyResult::Equal;
        EXPECT_EQ(VerifyResultText(entry.eResult), std::string(VerifyResultText(eExpected))) << entry.strName;
    }
    EXPECT_EQ(vecListed, CaptureContents(strId));
    // A part read and found equal is not a problem; one that was not read
    // is, unless the family keeps it out of reach.
    EXPECT_EQ(report.vecProblems.empty(), row.nExitCode != 1) << FormatVerifyText(report);
}

INSTANTIATE_TEST_SUITE_P(Verify, VerifyCaseTest, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.pszName); });

// Nothing that could change the instrument reaches it: only the wake-up, the
// listings and the memory mode's block reads, left with a break. Its state
// afterwards is what it was, but for the mode it was woken into.
TEST_F(VerifyRunTest, SendsOnlyReadsAndLeavesTheInstrumentAsItWas) {
    MakeInstrument("stalwart-8.30");
    SetPackageValue("AllowChangeType", "Yes");
    ASSERT_FALSE(Upgrade().empty());
    SimState before = Instrument().Snapshot();
    Instrument().Log().Clear();

    const VerifyReport report = Verify();

    ASSERT_EQ(VerifyExitCode(report), 0) << FormatVerifyText(report);
    const std::vector<std::string> vecReceived = Instrument().Log().Texts(CSimLog::Kind::Received);
    const std::vector<std::string> vecAllowed = {"<break>", "PS0", "PS3", "ENGRON", "<access word>", "@F", "G", "X"};
    for (const std::string& strCommand : vecReceived) {
        EXPECT_NE(std::find(vecAllowed.begin(), vecAllowed.end(), strCommand), vecAllowed.end()) << strCommand;
        for (const char* pszForbidden : {"CB", "CK", "W", "&V", "@N", "<packet", "J", "$", "%", "<NUL>"}) {
            EXPECT_NE(strCommand.rfind(pszForbidden, 0), 0u) << strCommand;
        }
    }
    // It did read: the blocks, and the matrix listing.
    EXPECT_GE(std::count(vecReceived.begin(), vecReceived.end(), "G"), 4);
    EXPECT_EQ(std::count(vecReceived.begin(), vecReceived.end(), "PS3"), 1);
    EXPECT_EQ(vecReceived.back(), "<break>");
    for (const std::string& strEvent : Instrument().Log().Texts(CSimLog::Kind::Event)) {
        EXPECT_EQ(strEvent.rfind("settings ", 0), std::string::npos) << strEvent;
    }

    SimState after = Instrument().Snapshot();
    EXPECT_EQ(after.eMode, SimMode::Firmware);
    EXPECT_FALSE(after.bEngineering) << "the break ends the engineering mode";
    after.eMode = before.eMode;
    EXPECT_EQ(after, before) << DescribeDifference(after, before);
}

struct UnreadCase {
    const char* pszName;
    const char* pszProfile;
    std::function<void(CSimInstrument&)> fnBefore;
    VerifyReport::Outcome eOutcome;
    int nExitCode;
    const char* pszProblem;  // a part of the problem named
};

void PrintTo(const UnreadCase& row, std::ostream* pStream) { *pStream << row.pszName; }

const UnreadCase kUnread[] = {
    {"NoCaptureInTheArchive",
     "stalwart-8.30",
     {},
     VerifyReport::Outcome::NoCapture,
     1,
     "holds no capture of the instrument with serial number 1388"},
    {"InItsBootCode", "boot-code", {}, VerifyReport::Outcome::NotRead, 1, "answers as its boot code does"},
    {"PoweredOff", "stalwart-8.30", [](CSimInstrument& sim) { sim.PowerOff(); }, VerifyReport::Outcome::NotConnected, 3,
     "no instrument answered on COM1 at 9600 baud, parity None"},
};

class UnreadTest : public VerifyRunTest, public ::testing::WithParamInterface<UnreadCase> {};

// An instrument that cannot be compared is not: nothing is listed, and
// nothing beyond the wake-up and the listings is sent.
TEST_P(UnreadTest, ListsNothingAndSaysWhy) {
    const UnreadCase& row = GetParam();
    MakeInstrument(row.pszProfile);
    if (row.fnBefore) {
        row.fnBefore(Instrument());
    }
    const SimState before = Instrument().Snapshot();

    const VerifyReport report = Verify();

    EXPECT_EQ(report.eOutcome, row.eOutcome);
    EXPECT_EQ(VerifyExitCode(report), row.nExitCode);
    EXPECT_TRUE(report.vecEntries.empty());
    ASSERT_EQ(report.vecProblems.size(), 1u);
    EXPECT_NE(report.vecProblems[0].find(row.pszProblem), std::string::npos) << report.vecProblems[0];
    for (const std::string& strCommand : Instrument().Log().Texts(CSimLog::Kind::Received)) {
        EXPECT_TRUE(strCommand == "<break>" || strCommand == "PS0" || strCommand == "PS3") << strCommand;
    }
    EXPECT_EQ(Instrument().Snapshot().nvram, before.nvram);
}

INSTANTIATE_TEST_SUITE_P(Verify, UnreadTest, ::testing::ValuesIn(kUnread),
                         [](const auto& row) { return std::string(row.param.pszName); });

// The command as a process: an upgrade of the default instrument leaves its
// capture, written back; a fresh instrument of that serial number is then
// compared with it, its report on the terminal or as JSON.
TEST(VerifyProgramTest, ReportsOnTheTerminalOrAsJsonWithItsExitCode) {
    CProgramRun run;
    ShortenFirmware(run.PackageDir() / "os.a0");
    const std::vector<std::string> vecPackage = {"--dir", run.PackageDir().string(), "--speed", "300"};
    const auto fnRun = [&](std::vector<std::string> vecArgs) {
        vecArgs.insert(vecArgs.end(), vecPackage.begin(), vecPackage.end());
        return run.Run(vecArgs);
    };
    ASSERT_EQ(fnRun({"--batch", "--simulate"}).nExitCode, 0);

    // Of the version the upgrade installed, as the capture expects.
    const ProgramResult equal = fnRun({"--verify", "--simulate=stalwart-16.05?baud=115200&minor=30"});
    EXPECT_EQ(equal.nExitCode, 0) << equal.strErr;
    EXPECT_EQ(equal.strErr, "");
    EXPECT_TRUE(std::regex_search(equal.strOut, std::regex("^Instrument on COM1: serial number 2014, firmware 16.30\n"
                                                           "Compared with capture 2014-[0-9T]+Z \\(written back")))
        << equal.strOut;
    for (const char* pszLine : {"\n  Feature Data           not read: ", "\n  transformation matrix  equal\n",
                                "\n  firmware version       equal\n", "\nResult: everything read is equal\n"}) {
        EXPECT_NE(equal.strOut.find(pszLine), std::string::npos) << pszLine << "\n" << equal.strOut;
    }

    // Still the version from before the upgrade: standard output holds the
    // JSON object alone, the report goes to standard error.
    const ProgramResult differs = fnRun({"--verify", "--simulate=stalwart-16.05?baud=115200", "--json"});
    EXPECT_EQ(differs.nExitCode, 6) << differs.strErr;
    EXPECT_TRUE(std::regex_match(differs.strOut, std::regex("\\{[^\n]*\\}\n"))) << differs.strOut;
    for (const char* pszField :
         {"\"serial_number\": \"2014\"", "\"firmware version\": \"differs\"", "\"transformation matrix\": \"equal\"",
          "\"capture_restored\": true", "\"exit_code\": 6}"}) {
        EXPECT_NE(differs.strOut.find(pszField), std::string::npos) << pszField << "\n" << differs.strOut;
    }
    EXPECT_NE(differs.strErr.find("  firmware version       differs: the instrument runs 16.05, not 16.30"),
              std::string::npos)
        << differs.strErr;

    const ProgramResult other = fnRun({"--verify", "--simulate=stalwart-16.05?baud=115200&serial=2222"});
    EXPECT_EQ(other.nExitCode, 1);
    EXPECT_NE(other.strErr.find("holds no capture of the instrument with serial number 2222"), std::string::npos)
        << other.strErr;

    const ProgramResult absent = run.Run({"--verify", "--port", "/dev/ttyNOSUCH7"});
    EXPECT_EQ(absent.nExitCode, 3);
    EXPECT_NE(absent.strErr.find("sondrel: the port /dev/ttyNOSUCH7 is not there"), std::string::npos) << absent.strErr;
}

}  // namespace
}  // namespace e2e
