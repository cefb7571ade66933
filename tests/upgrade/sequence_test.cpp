#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/sequence_fixture.h"

namespace sequence_test {
namespace {

using e2e::kLeftoverCalibration;
using e2e::kUpToDate;

// The item a leftover calibration file of these tests holds.
constexpr uint8_t kSerialParameters = 6;

enum class Ask { NotAsked, Yes, No };

// What a run must show of the instrument's data afterwards.
enum class Shows {
    NvramAsBefore,         // every item carried across the download
    RecordsAsBefore,       // Feature Data and Serial Number carried across
    LeftoverItemWritten,   // the leftover file's item is in the NVRAM
    LeftoverItemReplaced,  // the capture replaced the stale file first
    MatrixFromFile,        // the transform backup file's matrix is in the unit
    CalibrationKept,       // the leftover calibration file kept byte for byte
};

struct BranchCase {
    const char* pszName;
    const char* pszProfile;
    Identified unit;
    bool bInBootCode;
    const char* pszPackageVersion;  // null: the package's own
    bool bLeftoverCalibration;
    bool bLeftoverMatrix;
    Ask upToDate;
    Ask leftover;
    // The steps the run took.
    bool bCaptured;
    bool bRecovered;
    bool bDownloaded;
    bool bCalibrationRestored;
    bool bMatrixRestored;
    std::vector<Shows> vecShows;
};

void PrintTo(const BranchCase& row, std::ostream* pStream) { *pStream << row.pszName; }

constexpr Identified kStalwart830{"Stalwart", 8, 30, true, false, false};
constexpr Identified kStalwart1605{"Stalwart", 16, 5, false, true, false};
constexpr Identified kStalwart1630{"Stalwart", 16, 30, false, false, false};
constexpr Identified kStalwart163{"Stalwart", 16, 3, false, false, false};
constexpr Identified kBootCode{"", 0, 0, false, false, false};

using enum Ask;
using enum Shows;
// clang-format off
const BranchCase kBranches[] = {
    // name                       profile           unit           boot   package  cal    xform  up-to-date leftover capt   recov  down   calres matrix
    {"SaveCalibration",           "stalwart-8.30",  kStalwart830,  false, nullptr, false, true,  NotAsked, NotAsked, true,  false, true,  true,  true,  {NvramAsBefore, MatrixFromFile}},
    {"SaveCalibrationStaleFile",  "stalwart-8.30",  kStalwart830,  false, nullptr, true,  false, NotAsked, NotAsked, true,  false, true,  true,  false, {NvramAsBefore, LeftoverItemReplaced}},
    {"SetupRecovery",             "stalwart-16.05", kStalwart1605, false, nullptr, false, false, NotAsked, NotAsked, false, true,  true,  true,  false, {RecordsAsBefore}},
    {"NeitherNoFilesDownloadYes", "stalwart-16.30", kStalwart1630, false, nullptr, false, false, Yes,      NotAsked, false, false, true,  false, false, {}},
    {"NeitherMatrixDownloadNo",   "stalwart-16.30", kStalwart1630, false, nullptr, false, true,  No,       NotAsked, false, false, false, false, true,  {MatrixFromFile}},
    {"LeftoverCalibrationYes",    "stalwart-16.30", kStalwart1630, false, nullptr, true,  true,  No,       Yes,      false, false, false, true,  true,  {LeftoverItemWritten, MatrixFromFile}},
    {"LeftoverCalibrationNo",     "stalwart-16.30", kStalwart1630, false, nullptr, true,  true,  Yes,      No,       false, false, true,  false, true,  {CalibrationKept, MatrixFromFile}},
    {"BootCode",                  "boot-code",      kBootCode,     true,  nullptr, false, true,  NotAsked, NotAsked, false, false, true,  false, true,  {MatrixFromFile}},
    {"VersionTextsDifferInForm",  "stalwart-16.30", kStalwart163,  false, "16.3",  false, false, NotAsked, NotAsked, false, false, true,  false, false, {}},
};
// clang-format on

class SequenceBranchTest : public SequenceTest, public ::testing::WithParamInterface<BranchCase> {};

TEST_P(SequenceBranchTest, TakesTheStepsOfItsBranch) {
    const BranchCase& row = GetParam();
    MakeInstrument(row.pszProfile);
    if (row.pszPackageVersion) {
        SetPackageValue("Version", row.pszPackageVersion);
    }
    const SimState before = Instrument().Snapshot();

    std::vector<uint8_t> vecLeftoverItem;
    if (row.bLeftoverCalibration) {
        vecLeftoverItem = *before.nvram.ItemData(kSerialParameters);
        for (uint8_t& nByte : vecLeftoverItem) {
            ++nByte;
        }
        WriteCalibrationRecord(kSerialParameters, vecLeftoverItem);
    }
    SimMatrix fileMatrix = before.matrix;
    fileMatrix[0][0] += 1;
    if (row.bLeftoverMatrix) {
        WriteMatrixFile(fileMatrix);
    }
    const std::string strCalBefore = ReadFile(CalFilePath());

    Prepare(row.unit, row.bInBootCode);
    std::vector<std::string> vecQuestions;
    if (row.upToDate != NotAsked) {
        User().AnswerBox(kUpToDate, row.upToDate == Yes ? platform::BoxAnswer::Yes : platform::BoxAnswer::No);
        vecQuestions.push_back(kUpToDate);
    }
    if (row.leftover != NotAsked) {
        User().AnswerBox(kLeftoverCalibration,
                         row.leftover == Yes ? platform::BoxAnswer::Yes : platform::BoxAnswer::No);
        // The tests' leftover files come without a record of whose they are.
        vecQuestions.push_back(std::string(kLeftoverCalibration) + kUnknownOriginText);
    }
    // A unit in its boot code cannot say whose matrix the file holds.
    if (row.bInBootCode && row.bLeftoverMatrix) {
        User().AnswerBox(e2e::kLeftoverMatrix, platform::BoxAnswer::Yes);
        vecQuestions.push_back(std::string(e2e::kLeftoverMatrix) + kUnknownOriginText);
    }

    EXPECT_TRUE(RunEngine());
    EXPECT_FALSE(Exit().Exited());
    EXPECT_FALSE(User().Failed()) << User().Failure();
    EXPECT_EQ(BoxTexts(), vecQuestions);
    for (const platform::BoxView& box : User().Boxes()) {
        EXPECT_EQ(box.request.icon, platform::BoxIcon::Question);
        EXPECT_EQ(box.request.buttons, platform::BoxButtons::YesNo);
    }

    const SimState after = Instrument().Snapshot();
    EXPECT_EQ(Received("&M15"), row.bCaptured);
    EXPECT_EQ(Received("R"), row.bRecovered);
    EXPECT_EQ(after.image.bComplete, row.bDownloaded);
    if (row.bDownloaded) {
        EXPECT_EQ(after.image.nPackets, kFirmwareDataRecords + 2u);
    }
    EXPECT_EQ(Received("W"), row.bCalibrationRestored);
    EXPECT_EQ(Received("&V"), row.bMatrixRestored);
    // After a download the instrument is asked which firmware it runs.
    std::vector<std::string> vecFinal = {"CR1", "CK", "CZ"};
    if (row.bDownloaded) {
        vecFinal.insert(vecFinal.begin(), "PS0");
    }
    EXPECT_EQ(ReceivedAfterLastBreak(), vecFinal);
    EXPECT_EQ(Exists(CalFilePath()), row.leftover == No);
    EXPECT_FALSE(Exists(XformFilePath()));

    for (const Shows shows : row.vecShows) {
        switch (shows) {
            case NvramAsBefore: EXPECT_EQ(after.nvram, before.nvram) << DescribeDifference(after, before); break;
            case RecordsAsBefore: EXPECT_EQ(after.nvram.Records(), before.nvram.Records()); break;
            case LeftoverItemWritten: EXPECT_EQ(after.nvram.ItemData(kSerialParameters), vecLeftoverItem); break;
            case LeftoverItemReplaced:
                EXPECT_EQ(after.nvram.ItemData(kSerialParameters), before.nvram.ItemData(kSerialParameters));
                break;
            case MatrixFromFile: EXPECT_EQ(after.matrix, fileMatrix); break;
            case CalibrationKept: EXPECT_EQ(ReadFile(CalFilePath()), strCalBefore); break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Branches, SequenceBranchTest, ::testing::ValuesIn(kBranches),
                         [](const auto& row) { return std::string(row.param.pszName); });

// An instrument that never takes the matrix leaves its only copy on disk:
// the run ends, and a later run restores it from there.
TEST_F(SequenceTest, KeepsTheMatrixFileWhenTheInstrumentDoesNotTakeIt) {
    MakeInstrument("stalwart-16.30", {{"power_at", "&V"}});
    const SimState before = Instrument().Snapshot();
    WriteMatrixFile(before.matrix);
    const std::string strFile = ReadFile(XformFilePath());
    Prepare(kStalwart1630);
    const std::string strMessage = e2e::kNotResponding;
    User().AnswerBox(kUpToDate, platform::BoxAnswer::No);
    User().AnswerBox(strMessage, platform::BoxAnswer::Ok);

    EXPECT_FALSE(RunEngine());
    ExpectFatalEnd(strMessage);
    EXPECT_EQ(ReadFile(XformFilePath()), strFile);
}

// The last commands, after the wake-up that follows the restores.
struct FinishCase {
    const char* pszName;
    const char* pszProfile;
    bool bTempOffsetFault;
    bool bOrvietaFinish;
    const char* pszModelLine;  // a banner line of its own; null: the unit's
    std::vector<std::string> vecCommands;
};

void PrintTo(const FinishCase& row, std::ostream* pStream) { *pStream << row.pszName; }

const FinishCase kFinishes[] = {
    {"Plain", "stalwart-16.30", false, false, nullptr, {"CR1", "CK", "CZ"}},
    {"TempOffsetFailed", "stalwart-16.30", true, false, nullptr, {"&k 0.00", "CR1", "CK", "CZ"}},
    // Another self-test failure is not the offset's.
    {"OtherSelfTestFailed", "stalwart-16.30", false, false, "ERR 033:  Self test Failed: Compass", {"CR1", "CK", "CZ"}},
    {"Orvieta", "orvieta-10.20", false, true, nullptr, {"AF", "CR1", "CK", "CZ"}},
    {"OrvietaTempOffsetFailed", "orvieta-10.20", true, true, nullptr, {"AF", "&k 0.00", "CR1", "CK", "CZ"}},
};

class SequenceFinishTest : public SequenceTest, public ::testing::WithParamInterface<FinishCase> {};

TEST_P(SequenceFinishTest, SendsTheFinalCommandsTheSelfTestCallsFor) {
    const FinishCase& row = GetParam();
    std::vector<std::pair<std::string, std::string>> vecFields = {{"tempfault", row.bTempOffsetFault ? "1" : "0"}};
    if (row.pszModelLine) {
        vecFields.emplace_back("model", row.pszModelLine);
    }
    MakeInstrument(row.pszProfile, vecFields);
    const SimState before = Instrument().Snapshot();
    // The package's own version is installed; no download.
    SetPackageValue("Version", std::to_string(before.installed.nMajor) + "." +
                                   (before.installed.nMinor < 10 ? "0" : "") + std::to_string(before.installed.nMinor));
    Identified unit = kStalwart1630;
    unit.nMajor = before.installed.nMajor;
    unit.nMinor = before.installed.nMinor;
    unit.bOrvietaFinish = row.bOrvietaFinish;
    Prepare(unit);
    User().AnswerBox(kUpToDate, platform::BoxAnswer::No);

    EXPECT_TRUE(RunEngine());
    EXPECT_EQ(ReceivedAfterLastBreak(), row.vecCommands);
    const SimState after = Instrument().Snapshot();
    EXPECT_FALSE(after.bTempOffsetFault);
    EXPECT_EQ(after.strTempOffset, "0.00");
}

INSTANTIATE_TEST_SUITE_P(Finishes, SequenceFinishTest, ::testing::ValuesIn(kFinishes),
                         [](const auto& row) { return std::string(row.param.pszName); });

}  // namespace
}  // namespace sequence_test
