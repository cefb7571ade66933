#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/upgrade_fixture.h"
#include "sim/exchange_log.h"

namespace e2e {
namespace {

constexpr const char* kSetupFailed =
    "An error has occured while trying to setup the Stalwart.\nPlease run program again, after exit.";
// Stand for the firmware file's, the calibration backup file's and the
// package folder's paths.
constexpr const char* kFirmwarePath = "<firmware>";
constexpr const char* kCalibrationPath = "<calibration>";
constexpr const char* kPackageDir = "<package>";

class FatalMessageTest;
using Fields = std::vector<std::pair<std::string, std::string>>;
using Preparation = std::function<void(FatalMessageTest&)>;

struct FatalCase {
    const char* pszName;
    const char* pszProfile;
    Fields fields;  // the profile's overrides and faults
    bool bAllowChangeType;
    Preparation fnPrepare;  // before the run; may be empty
    std::vector<std::pair<const char*, platform::BoxAnswer>> vecAnswers;
    std::string strMessage;
    bool bCalibrationFileAfter;
    bool bTransformFileAfter;
};

void PrintTo(const FatalCase& row, std::ostream* pStream) { *pStream << row.pszName; }

class FatalMessageTest : public UpgradeFixture, public ::testing::WithParamInterface<FatalCase> {
public:
    void RemoveFirmware() { std::filesystem::remove(PackagePath("os.a0")); }
    void ReplaceFirmware(const std::string& strText) { WritePackageFile("os.a0", strText); }
    // The firmware file with one line's data damaged.
    void DamageFirmwareLine(size_t nLine) {
        std::string strFile = ReadPackageFile("os.a0");
        size_t nPos = 0;
        for (size_t i = 0; i < nLine; ++i) {
            nPos = strFile.find('\n', nPos) + 1;
        }
        // A data digit changes, the record's own checksum does not.
        char& chDigit = strFile[nPos + 12];
        chDigit = chDigit == '0' ? '1' : '0';
        WritePackageFile("os.a0", strFile);
    }
    // A calibration backup file left by an earlier run, which someone else
    // holds open while this run wants it.
    void LeaveHeldCalibrationFile() {
        const std::vector<uint8_t> vecData = *Instrument().Snapshot().nvram.ItemData(6);
        std::string strFile = {6, static_cast<char>(vecData.size())};
        strFile.append(vecData.begin(), vecData.end());
        strFile += '\0';
        WriteFile(CalFilePath(), strFile);
        ASSERT_TRUE(m_heldFile.Open(CalFilePath(), platform::FileOpenMode::ReadShared));
    }
    // The instrument hangs after an item; then it loses power, so the break
    // that should wake it finds nobody.
    void PowerOffWhenHung() {
        BeforeBreak([this] {
            if (Instrument().Log().Contains(CSimLog::Kind::Event, "hung")) {
                Instrument().PowerOff();
            }
        });
    }

    // The power goes just before the host's n-th break, so nothing of the
    // instrument's last answer is still on its way.
    void PowerOffBeforeBreak(uint32_t nBreak) {
        BeforeBreak([this, nBreak] {
            if (Traffic().nBreaks == nBreak) {
                Instrument().PowerOff();
            }
        });
    }

    platform::CFile m_heldFile;
};

std::string Replace(std::string strText, const std::string& strFrom, const std::string& strTo) {
    for (size_t nPos = strText.find(strFrom); nPos != std::string::npos;
         nPos = strText.find(strFrom, nPos + strTo.size())) {
        strText.replace(nPos, strFrom.size(), strTo);
    }
    return strText;
}

using platform::BoxAnswer;
const std::vector<std::pair<const char*, BoxAnswer>> kDownloadAnyway = {{kUpToDate, BoxAnswer::Yes}};

// A failure before the instrument was changed leaves none of the run's own
// backup files behind: the instrument still holds what they held.
// clang-format off
const FatalCase kFatalCases[] = {
    // NVRAM capture
    {"NoNvramHardware", "no-eeprom", {}, true, {}, {},
     "Your Stalwart does not contain the required hardware to be compatible\nFirmware version 16.30.  "
     "Please contact Halvard Customer Service\nfor further help.", false, false},
    {"CaptureSetupFails", "stalwart-8.30", {{"power_at", "CB"}}, true, {}, {}, kSetupFailed, false, false},
    {"CaptureMemoryLineLost", "stalwart-8.30", {{"power_at", "G"}, {"power_occurrence", "2"}}, true, {}, {},
     kSetupFailed, false, false},
    // setup recovery
    {"RecoverySetupFails", "stalwart-16.05", {{"power_at", "CB"}}, false, {}, {}, kSetupFailed, false, false},
    {"RecoveryFeatureDataNotARecord", "stalwart-16.05", {{"feature", "block"}}, false, {}, {},
     "An error has occured while trying to recover the Stalwart's NVRAM.\nPlease run program again, after exit.",
     false, false},
    // firmware download
    {"FirmwareFileMissing", "stalwart-8.30", {}, true,
     [](FatalMessageTest& t) { t.RemoveFirmware(); }, {},
     "There was an error opening <firmware> (No such file or directory).  Please confirm that the firmware file os.a0 "
     "is in the package folder <package>.",
     false, false},
    {"NotSRecords", "stalwart-8.30", {}, true,
     [](FatalMessageTest& t) { t.ReplaceFirmware("Release notes, not firmware\r\n"); }, {},
     "<firmware> does not appear to contain valid Motorola SRecords.", false, false},
    {"DamagedRecord", "stalwart-8.30", {}, true, [](FatalMessageTest& t) { t.DamageFirmwareLine(2); }, {},
     "Invalid data found in firmware file\n\nDownload aborted", false, false},
    // The third break is the download's, after the page's identification and
    // the configuration read.
    {"FailedToWakeup", "stalwart-16.30", {}, false, [](FatalMessageTest& t) { t.PowerOffBeforeBreak(3); },
     kDownloadAnyway, "Failed to wakeup.", false, false},
    {"FailedToGetIntoBootCode", "stalwart-16.30", {{"power_at", "@N"}}, false, {}, kDownloadAnyway,
     "Failed to get into boot code.", false, true},
    {"NoAcknowledgement", "stalwart-16.30", {{"power_after_packets", "20"}}, false, {}, kDownloadAnyway,
     "Invalid response received from ADCP:\nResponse Timeout\n\nDownload aborted", false, true},
    // calibration restore
    {"CalibrationFileHeld", "stalwart-16.30", {}, false, [](FatalMessageTest& t) { t.LeaveHeldCalibrationFile(); },
     {{kUpToDate, BoxAnswer::No}, {kLeftoverCalibration, BoxAnswer::Yes}},
     "Error opening <calibration>. Aborting Restoration.\nPlease run utility again.", true, true},
    {"RequiredItemRefused", "stalwart-8.30", {{"refuse", "2:3"}}, true, {}, {},
     "An error occured trying to restore Tilt Data to the NVRAM\nPlease attempt to restore the calibration data\n"
     "again, by re-running this utility.\n", true, true},
    {"NotRespondingAfterItem", "stalwart-8.30", {{"hang_item", "6"}, {"hang_times", "1"}}, true,
     [](FatalMessageTest& t) { t.PowerOffWhenHung(); }, {},
     kNotResponding, true, true},
    // matrix restore: the file stays until the instrument has taken the matrix
    {"MatrixNotTaken", "stalwart-16.30", {{"power_at", "&V"}}, false, {}, kDownloadAnyway,
     kNotResponding, false, true},
};
// clang-format on

TEST_P(FatalMessageTest, EndsWithTheMessageAndSendsNothingMore) {
    const FatalCase& row = GetParam();
    MakeInstrument(row.pszProfile, row.fields);
    if (row.bAllowChangeType) {
        SetPackageValue("AllowChangeType", "Yes");
    }
    if (row.fnPrepare) {
        row.fnPrepare(*this);
    }
    StartRun(ConnectionOfInstrument());
    const std::string strMessage = Replace(
        Replace(Replace(row.strMessage, kFirmwarePath, App().m_strFirmwarePath), kCalibrationPath, CalFilePath()),
        kPackageDir, App().m_strPackageDir);
    for (const auto& [pszQuestion, answer] : row.vecAnswers) {
        User().AnswerBox(pszQuestion, answer);
    }
    User().AnswerBox(strMessage, BoxAnswer::Ok);

    EXPECT_EQ(RunWizard(), -1);
    EXPECT_FALSE(User().Failed()) << User().Failure();
    ExpectFatalEnd(strMessage);
    EXPECT_EQ(User().Boxes().size(), row.vecAnswers.size() + 1);
    EXPECT_EQ(Exists(CalFilePath()), row.bCalibrationFileAfter);
    EXPECT_EQ(Exists(XformFilePath()), row.bTransformFileAfter);
}

INSTANTIATE_TEST_SUITE_P(Failures, FatalMessageTest, ::testing::ValuesIn(kFatalCases),
                         [](const auto& row) { return std::string(row.param.pszName); });

// A damaged record is found before the instrument is touched for the
// download: it is not left in its boot code with half an image.
TEST_F(FatalMessageTest, DamagedFirmwareNeverReachesTheBootCode) {
    MakeInstrument("stalwart-16.30");
    DamageFirmwareLine(40);
    StartRun(ConnectionOfInstrument());
    User().AnswerBox(kUpToDate, BoxAnswer::Yes);
    User().AnswerBox("Invalid data found in firmware file", BoxAnswer::Ok);
    EXPECT_EQ(RunWizard(), -1);
    ExpectFatalEnd("Invalid data found in firmware file\n\nDownload aborted");
    const SimState after = Instrument().Snapshot();
    EXPECT_EQ(after.eMode, SimMode::Firmware) << SimModeName(after.eMode);
    EXPECT_TRUE(after.bFirmwareValid);
    EXPECT_EQ(after.image.nPackets, 0u);
    EXPECT_FALSE(Instrument().Log().Contains(CSimLog::Kind::Received, "@N"));
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// The calibration backup file cannot be made (another user's file holds its
// name): the first record fails to be written, and the run ends with that
// error before anything is downloaded.
TEST_F(FatalMessageTest, ABackupFileThatCannotBeWrittenEndsTheRunBeforeTheDownload) {
    MakeInstrument("stalwart-8.30");
    SetPackageValue("AllowChangeType", "Yes");
    WriteFile(CalFilePath(), "");
    ASSERT_EQ(::chown(CalFilePath().c_str(), 65534, 65534), 0);
    StartRun(ConnectionOfInstrument());
    // Found when Next is pressed on the system configuration page, before
    // its read sends anything.
    const std::string strMessage =
        "the backup file " + CalFilePath() + " cannot be written: another user's file (user 65534) is at its name";
    User().AnswerBox(strMessage, BoxAnswer::Ok);

    EXPECT_EQ(RunWizard(), -1);
    ASSERT_FALSE(User().Boxes().empty());
    const std::string strShown = User().Boxes().back().request.strText;
    EXPECT_EQ(strShown.rfind(strMessage, 0), 0u) << strShown;
    ExpectFatalEnd(strShown);
    EXPECT_FALSE(Instrument().Log().Contains(CSimLog::Kind::Received, "@N"));
    EXPECT_FALSE(Exists(XformFilePath())) << "the matrix was read";
}

}  // namespace
}  // namespace e2e
