#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/upgrade_fixture.h"

namespace e2e {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// What of the instrument's own data a branch carries across the download.
// The simulated download resets the calibration of every family, so the
// branches that capture no block items do not get them back.
enum Carries : unsigned {
    kNothing = 0,
    kBlockItems = 1,   // every item of the parameter blocks
    kFeatureData = 2,  // as the record of a family that keeps it apart
    kSerialNumber = 4,
    kMatrix = 8,
    kEverything = kBlockItems | kFeatureData | kSerialNumber | kMatrix,
};

struct UpgradeCase {
    const char* pszName;
    const char* pszProfile;
    Fields overrides;
    bool bAllowChangeType;
    // The answer to the up-to-date question; null when it must not come.
    const char* pszUpToDate;
    unsigned nCarries;
    // Picked on the system configuration page; null keeps the link's rate.
    const char* pszDownloadRate = nullptr;
};

void PrintTo(const UpgradeCase& row, std::ostream* pStream) { *pStream << row.pszName; }

// clang-format off
const UpgradeCase kUpgrades[] = {
    // Block capture: a Stalwart 8.x going to 16.30.
    {"BlockCapture",          "stalwart-8.30",  {},                                   true,  nullptr, kEverything},
    {"BlockCaptureEven19200", "even-19200",     {{"major", "8"}, {"minor", "30"}},    true,  nullptr, kEverything},
    {"BlockCaptureAt115200",  "stalwart-8.30",  {},                                   true,  nullptr, kEverything, "115200"},
    // Setup recovery: Feature Data and the Serial Number as records.
    {"SetupRecovery",         "stalwart-16.05", {},                                   false, nullptr, kFeatureData | kSerialNumber | kMatrix},
    {"SetupRecoveryOrvieta",  "orvieta-10.05",  {},                                   true,  nullptr, kFeatureData | kSerialNumber | kMatrix},
    {"SetupRecoveryEven19200", "even-19200",    {{"major", "16"}, {"minor", "5"}, {"feature", "record"}}, false, nullptr, kFeatureData | kSerialNumber | kMatrix},
    // Neither flag: only the matrix file is restored.
    {"NeitherDownloadYes",    "stalwart-16.30", {},                                   false, "Yes",   kSerialNumber | kMatrix},
    {"NeitherDownloadNo",     "stalwart-16.30", {},                                   false, "No",    kEverything},
    {"NeitherEven19200",      "even-19200",     {},                                   false, "Yes",   kSerialNumber | kMatrix},
    // An instrument stuck in its boot code: nothing can be read from it.
    {"BootCode",              "boot-code",      {},                                   false, nullptr, kNothing},
};
// clang-format on

class WholeUpgradeTest : public UpgradeFixture, public ::testing::WithParamInterface<UpgradeCase> {};

TEST_P(WholeUpgradeTest, CarriesTheInstrumentsDataAcross) {
    const UpgradeCase& row = GetParam();
    MakeInstrument(row.pszProfile, row.overrides);
    if (row.bAllowChangeType) {
        SetPackageValue("AllowChangeType", "Yes");
    }
    const SimState before = Instrument().Snapshot();
    const Connection connection = ConnectionOfInstrument();
    StartRun(connection);
    std::vector<std::string> vecQuestions;
    if (row.pszUpToDate) {
        User().AnswerBox(kUpToDate,
                         std::string(row.pszUpToDate) == "Yes" ? platform::BoxAnswer::Yes : platform::BoxAnswer::No);
        vecQuestions.push_back(kUpToDate);
    }

    ExpectFinished(RunWizard(row.pszDownloadRate));
    EXPECT_EQ(BoxTexts(), vecQuestions);

    const SimState after = Instrument().Snapshot();
    // The engine told the instrument no parity and one stop bit, and the
    // application knows it for the settings return after the wizard.
    const int32_t nLinkRate = row.pszDownloadRate ? std::stoi(row.pszDownloadRate) : connection.nBaudRate;
    const SimLineSettings link{static_cast<uint32_t>(nLinkRate), 8, platform::NOPARITY, platform::ONESTOPBIT};
    EXPECT_EQ(App().m_nBaudRate, nLinkRate);
    EXPECT_EQ(App().m_nParity, platform::NOPARITY);
    EXPECT_EQ(App().m_nStopBits, platform::ONESTOPBIT);
    if (row.pszUpToDate && std::string(row.pszUpToDate) == "No") {
        EXPECT_TRUE(after.image.nPackets == 0);
        EXPECT_EQ(after.settings, link) << DescribeSettings(after.settings);
        EXPECT_FALSE(Exists(CalFilePath()));
        EXPECT_FALSE(Exists(XformFilePath()));
    } else {
        ExpectUpgraded(after, link);
        EXPECT_EQ(after.installed, (SimVersion{16, 30}));
    }

    if (row.nCarries & kBlockItems) {
        EXPECT_EQ(after.nvram, before.nvram) << DescribeDifference(after, before);
    }
    for (const auto& [nFlag, nId] :
         {std::pair{kFeatureData, kItemFeatureData}, std::pair{kSerialNumber, kItemSerialNumber}}) {
        if ((row.nCarries & nFlag) && before.nvram.Records().contains(nId)) {
            EXPECT_EQ(after.nvram.Records().at(nId), before.nvram.Records().at(nId)) << "item " << int{nId};
        }
    }
    if (row.nCarries & kMatrix) {
        EXPECT_EQ(after.matrix, before.matrix);
    }
}

INSTANTIATE_TEST_SUITE_P(Branches, WholeUpgradeTest, ::testing::ValuesIn(kUpgrades),
                         [](const auto& row) { return std::string(row.param.pszName); });

}  // namespace
}  // namespace e2e
