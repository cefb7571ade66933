// Every branch of the eligibility rules, read from simulated units.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "identify/eligibility.h"
#include "support/identify_fixture.h"

namespace identify_test {
namespace {

// The eligibility decisions compared as one value. The order of the fields matters: the test fills
// them by position from the application, and the designated initialisers in the table must follow
// the declaration order.
struct Flags {
    bool bSaveCalibration = false;
    bool bUsePercentCommand = false;
    bool bNeedCompassUpgrade = false;
    bool bSetupRecovery = false;
    bool bOrvietaFinish = false;
    // The defaulted comparison takes in a newly added field by itself, but the positional list in
    // the test does not: left out there, the field would stay false on the actual side.
    bool operator==(const Flags&) const = default;
};

void PrintTo(const Flags& flags, std::ostream* pStream) {
    *pStream << "{save " << flags.bSaveCalibration << ", percent " << flags.bUsePercentCommand << ", compass "
             << flags.bNeedCompassUpgrade << ", recovery " << flags.bSetupRecovery << ", orvieta "
             << flags.bOrvietaFinish << "}";
}

// One simulated unit, one package and the verdict expected for the pair.
struct EligibilityCase {
    const char* pszName;
    const char* pszProfile;
    // Name and value pairs that change the profile before the read, so {"minor", "7"} on
    // stalwart-16.30 makes a unit that reports 16.07.
    Overrides vecOverrides;
    const char* pszPackage;
    // Lets a package of another major version through; it does not lift the refusal of a golden
    // unit or of an unrecognised version.
    bool bAllowChangeType;
    const char* pszMessage;  // empty: the upgrade may go on
    // Empty when the read is refused for a type change or an unknown version, but already set when
    // a golden unit is refused.
    const char* pszModel;
    // Checked on refused rows too: the golden unit still expects bSetupRecovery although its
    // upgrade may not go on.
    Flags flags;
};

void PrintTo(const EligibilityCase& c, std::ostream* pStream) { *pStream << c.pszName; }

constexpr const char* kGolden = "Unable to download firmware.\nThis is a Golden System. Do not change it.\n";
constexpr Flags kNone{};

// Neighbouring rows pin the limits. Firmware 16.07 needs the setup recovery and 16.08 does not;
// 8.06 sets the percent and compass flags, 8.07 and 8.22 only the percent flag, and 8.30 neither.
// Calibration is saved for 8.30 or 9.10 going to 16.30, but not for 8.30 going to 9.30. Messages
// print the minor version with two digits, so major 44 with minor 2 reads 44.02.
const EligibilityCase kCases[] = {
    {"Golden2013", "golden", {}, "16.30", false, kGolden, "Stalwart", {.bSetupRecovery = true}},
    {"NotGolden2014", "stalwart-16.05", {}, "16.30", false, "", "Stalwart", {.bSetupRecovery = true}},
    {"Golden2867", "stalwart-16.30", {{"serial", "2867"}}, "16.30", false, kGolden, "Stalwart", kNone},
    {"GoldenWhateverThePackage", "golden", {}, "43.12", true, kGolden, "Stalwart", {.bSetupRecovery = true}},
    {"TypeChangeRefused",
     "stalwart-16.30",
     {},
     "43.12",
     false,
     "Unable to download firmware.\nDownloading would change the firmware from 16.30 to 43.12.\n"
     "Please contact Halvard customer service for assistance",
     "",
     kNone},
    // The firmware as the instrument reports it, not 16.5.
    {"TypeChangeNamesTheFirmwareAsReported",
     "stalwart-16.05",
     {},
     "43.12",
     false,
     "Unable to download firmware.\nDownloading would change the firmware from 16.05 to 43.12.\n"
     "Please contact Halvard customer service for assistance",
     "",
     kNone},
    {"TypeChangeAllowed", "stalwart-16.30", {}, "43.12", true, "", "Stalwart", kNone},
    {"PackageWithoutVersionRefused",
     "stalwart-16.30",
     {},
     "xx.xx",
     false,
     "Unable to download firmware.\nDownloading would change the firmware from 16.30 to xx.xx.\n"
     "Please contact Halvard customer service for assistance",
     "",
     kNone},
    {"PackageWithoutVersionAllowed", "stalwart-16.30", {}, "xx.xx", true, "", "Stalwart", kNone},
    {"Stalwart16Minor7", "stalwart-16.30", {{"minor", "7"}}, "16.30", false, "", "Stalwart", {.bSetupRecovery = true}},
    {"Stalwart16Minor8", "stalwart-16.30", {{"minor", "8"}}, "16.30", false, "", "Stalwart", kNone},
    {"Stalwart806",
     "stalwart-8.06",
     {},
     "8.30",
     false,
     "",
     "Stalwart",
     {.bUsePercentCommand = true, .bNeedCompassUpgrade = true}},
    {"Stalwart807", "stalwart-8.30", {{"minor", "7"}}, "8.30", false, "", "Stalwart", {.bUsePercentCommand = true}},
    {"Stalwart822", "stalwart-8.30", {{"minor", "22"}}, "8.30", false, "", "Stalwart", {.bUsePercentCommand = true}},
    {"Stalwart830", "stalwart-8.30", {}, "8.30", false, "", "Stalwart", kNone},
    {"Stalwart8ToSixteen", "stalwart-8.30", {}, "16.30", true, "", "Stalwart", {.bSaveCalibration = true}},
    {"Stalwart8ToNine", "stalwart-8.30", {}, "9.30", true, "", "Stalwart", kNone},
    {"Corvane910ToSixteen", "corvane-9.10", {}, "16.30", true, "", "Corvane", {.bSaveCalibration = true}},
    {"Corvane909", "corvane-9.10", {{"minor", "9"}}, "9.20", false, "", "Corvane", {.bUsePercentCommand = true}},
    {"Orvieta1005",
     "orvieta-10.05",
     {},
     "10.30",
     false,
     "",
     "Orvieta",
     {.bSetupRecovery = true, .bOrvietaFinish = true}},
    {"Orvieta1010",
     "orvieta-10.20",
     {{"minor", "10"}},
     "10.30",
     false,
     "",
     "Orvieta",
     {.bSetupRecovery = true, .bOrvietaFinish = true}},
    {"Orvieta1020", "orvieta-10.20", {}, "10.30", false, "", "Orvieta", {.bOrvietaFinish = true}},
    {"Horizontal", "horizontal-11.10", {}, "11.20", false, "", "Stalwart Horizontal ADCP", kNone},
    {"Quorel", "quorel-19.10", {}, "19.20", false, "", "Quorel", kNone},
    {"Dorado", "dorado-30.05", {}, "30.10", false, "", "Dorado-X", kNone},
    {"Express", "express-43.12", {}, "43.12", false, "", "Stalwart Express", kNone},
    {"Unknown1201",
     "unknown-12.01",
     {},
     "16.30",
     true,
     "Unable to download firmware\nThe ADCP firmware version is 12.01\nSondrel does not recognize this firmware",
     "",
     kNone},
    {"Unknown7",
     "stalwart-16.30",
     {{"major", "7"}, {"minor", "40"}},
     "7.50",
     false,
     "Unable to download firmware\nThe ADCP firmware version is 7.40\nSondrel does not recognize this firmware",
     "",
     kNone},
    {"Unknown44",
     "stalwart-16.30",
     {{"major", "44"}, {"minor", "2"}},
     "44.10",
     false,
     "Unable to download firmware\nThe ADCP firmware version is 44.02\nSondrel does not recognize this firmware",
     "",
     kNone},
};

class EligibilityTest : public IdentifyTest, public ::testing::WithParamInterface<EligibilityCase> {};

// Each row runs one full configuration read against a simulated unit, then checks the message, the
// application's state, the files and the commands the unit received.
TEST_P(EligibilityTest, DecidesByModelAndVersion) {
    const EligibilityCase& c = GetParam();
    Connect(c.pszProfile, c.vecOverrides, c.pszPackage, c.bAllowChangeType);
    // Must be taken before the read, because the last check compares the unit with this state to
    // show that nothing in it changed.
    const SimState before = Instrument().Snapshot();

    EXPECT_EQ(ReadConfiguration(), c.pszMessage);

    const CUpgradeApp& app = App();
    EXPECT_EQ(app.m_strModel, c.pszModel);
    // The expected numbers come from the simulated unit and not from the row, so they follow the
    // profile and its overrides.
    EXPECT_EQ(app.m_nFwMajor, before.installed.nMajor);
    EXPECT_EQ(app.m_nFwMinor, before.installed.nMinor);
    // The extra parentheses keep the commas inside the braces from being taken as separate macro
    // arguments.
    EXPECT_EQ((Flags{app.m_bSaveCalibration, app.m_bUsePercentCommand, app.m_bNeedCompassUpgrade, app.m_bSetupRecovery,
                     app.m_bOrvietaFinish}),
              c.flags);
    EXPECT_FALSE(app.m_bInBootCode);
    EXPECT_EQ(m_vecStatusTexts, std::vector<std::string>{"Getting System Configuration, Please Wait."});

    // Only an accepted unit has its matrix read and saved; reading changes nothing.
    const bool bAccepted = std::string(c.pszMessage).empty();
    EXPECT_EQ(Exists(XformFilePath()), bAccepted);
    EXPECT_EQ(Received("PS3"), bAccepted);
    // Holds even for rows that expect bSaveCalibration: the read sets the flag but writes no
    // calibration file.
    EXPECT_FALSE(Exists(CalFilePath()));
    EXPECT_EQ(Instrument().Snapshot(), before) << DescribeDifference(Instrument().Snapshot(), before);
}

// The row names become part of the test names, so each must be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(Profiles, EligibilityTest, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.pszName); });

// The major version decides whether a package would change the firmware type. Leading blanks and
// anything after the digits are ignored, so " 43.12b" gives 43.
TEST(ExpectedMajorVersion, IsTheLeadingIntegerOfTheVersionText) {
    EXPECT_EQ(ExpectedMajorVersion("16.30"), 16);
    EXPECT_EQ(ExpectedMajorVersion("8"), 8);
    EXPECT_EQ(ExpectedMajorVersion(" 43.12b"), 43);
    // A package without a number has no major version to match the unit's, which is why the xx.xx
    // rows above are refused unless a type change is allowed.
    EXPECT_EQ(ExpectedMajorVersion("xx.xx"), std::nullopt);
    EXPECT_EQ(ExpectedMajorVersion(""), std::nullopt);
    // A number too large for a 32-bit integer gives no value instead of a wrapped one that might
    // match some unit.
    EXPECT_EQ(ExpectedMajorVersion("99999999999.1"), std::nullopt);
}

}  // namespace
}  // namespace identify_test
