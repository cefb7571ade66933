// The system configuration page: its activation, the download-rate change
// and Next, run headless in the wizard frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "identify/download_rate.h"
#include "support/identify_fixture.h"

namespace identify_test {
namespace {

using platform::WizardButton;

// The status text while the page reads the instrument. It is also what stays on the page when Next
// ends in a refusal.
constexpr const char* kReading = "Getting System Configuration, Please Wait.";
// Compared in full with the box's text, so the blank before the first line break counts.
constexpr const char* kCompass =
    "Please run the Compass Calibration Upgrade \nbefore upgrading firmware.\n\n"
    "It is available from Halvard Customer Service.\n";

// Adds ways to look at the recorded page to IdentifyTest. The tests script the user first, call
// RunPage(), and only then read the screen.
class SplashPageTest : public IdentifyTest {
protected:
    // If the page was never shown, the expectation fails and an empty screen is returned, so the
    // caller's further checks fail as well instead of following a null pointer.
    const platform::ScreenView& PageScreen() {
        const platform::ScreenView* pScreen = User().LastScreen(kDialogSystemConfiguration);
        EXPECT_NE(pScreen, nullptr);
        static const platform::ScreenView kNone;
        return pScreen ? *pScreen : kNone;
    }
    // A control that is missing or hidden counts as not enabled, so EXPECT_FALSE(Enabled(...))
    // alone does not tell which of the three it is.
    static bool Enabled(const platform::ScreenView& screen, int nId) {
        const platform::ControlView* pControl = screen.Find(nId);
        return pControl && pControl->bVisible && pControl->bEnabled;
    }
    // Ignores whether the control is enabled, for tests that need to know it is really hidden and
    // not merely greyed.
    static bool Shown(const platform::ScreenView& screen, int nId) {
        const platform::ControlView* pControl = screen.Find(nId);
        return pControl && pControl->bVisible;
    }
    // The page's rule, with the traffic counted once the page has read who
    // is on the line.
    platform::CUserRule& OnceIdentified(uint64_t& nTraffic) {
        // nTraffic is captured by reference and written while RunPage() runs, so the caller's
        // variable has to live until then. The condition is true at its first call, and the steps
        // chained to the returned rule come after the count is taken.
        return User().On(kDialogSystemConfiguration).WaitUntil("identified", [this, &nTraffic](const auto&) {
            nTraffic = Traffic().Total();
            return true;
        });
    }
};

// A link rate and the list index that must be selected for it.
struct RateSelection {
    int32_t nLinkRate;
    int nSelection;
};

class ActivationTest : public SplashPageTest, public ::testing::WithParamInterface<RateSelection> {};

// Cancel is pressed straight away, so what is checked is the page as its activation left it.
TEST_P(ActivationTest, ShowsThePackageAndSelectsTheLinkRate) {
    StartRun({.nBaudRate = GetParam().nLinkRate});
    SetPackage("16.30", false);
    App().m_strTitle = "Halvard ADCP Firmware Upgrade Utility - Sondrel v1.00";
    User().On(kDialogSystemConfiguration).Press(WizardButton::Cancel);

    EXPECT_EQ(RunPage(), platform::kIdCancel);

    const platform::ScreenView& screen = PageScreen();
    EXPECT_EQ(screen.Text(kSystemFirmwareText), "Stalwart Firmware Version 16.30");
    EXPECT_EQ(screen.Text(kSystemStatusText), "Click Next to begin");
    ASSERT_NE(screen.Find(kSystemRateList), nullptr);
    EXPECT_EQ(screen.Find(kSystemRateList)->nSelection, GetParam().nSelection);
    EXPECT_TRUE(Enabled(screen, kSystemRateList));
    EXPECT_TRUE(Enabled(screen, platform::kIdBack));
    EXPECT_TRUE(Enabled(screen, platform::kIdNext));
    EXPECT_TRUE(Enabled(screen, platform::kIdCancel));
    EXPECT_FALSE(Shown(screen, platform::kIdHelp));
    EXPECT_EQ(screen.strTitle, App().m_strTitle);
    EXPECT_EQ(screen.nBigIcon, kIconProgram);
    // Showing the page neither changes the rate nor sends anything, even for a rate the list
    // cannot select.
    EXPECT_EQ(App().m_nBaudRate, GetParam().nLinkRate);
    EXPECT_EQ(Traffic().Total(), 0u);
}

// The fastest rate comes first: 115200 is index 0, 19200 is 3 and 1200 is 7. For 600 and 300 the
// page selects nothing, although IndexToRate(9) gives 300. The rate is the test's name, so a rate
// can stand here only once.
INSTANTIATE_TEST_SUITE_P(Rates, ActivationTest,
                         ::testing::Values(RateSelection{115200, 0}, RateSelection{19200, 3}, RateSelection{1200, 7},
                                           RateSelection{14400, 4}, RateSelection{600, platform::kNoSelection},
                                           RateSelection{300, platform::kNoSelection}),
                         [](const auto& row) { return std::to_string(row.param.nLinkRate); });

// Below the page's texts, before the user commits: who is on the line.
struct IdentityCase {
    const char* pszName;
    const char* pszProfile;
    Overrides vecOverrides;
    // Switches the unit off after the connection is made, so it is the page that meets the
    // silence.
    bool bPowerOff;
    const char* pszText;
};

// GoogleTest calls this to name the row in its messages; without it, it would print the struct's
// raw bytes.
void PrintTo(const IdentityCase& row, std::ostream* pStream) { *pStream << row.pszName; }

// The version after the upgrade is the package's 16.30 in every row where one is named, whatever
// model and version the profile reports.
const IdentityCase kIdentities[] = {
    {"Running",
     "stalwart-16.05",
     {},
     false,
     "On the line: Stalwart, serial number 2014, firmware 16.05 now, Stalwart 16.30 after the upgrade."},
    {"AnotherModel",
     "dorado-30.05",
     {},
     false,
     "On the line: Dorado-X, serial number 7007, firmware 30.05 now, Stalwart 16.30 after the upgrade."},
    {"AModelNoRuleKnows",
     "unknown-12.01",
     {},
     false,
     "On the line: a model this program does not know, serial number 9001, firmware 12.01 now, Stalwart 16.30 "
     "after the upgrade."},
    {"InItsBootCode",
     "boot-code",
     {},
     false,
     "On the line: a unit in its boot code; its serial number and model are read after the download of Stalwart "
     "16.30."},
    {"Silent", "stalwart-16.30", {}, true, "On the line: nothing answered the wake-up; Next tries again."},
};

class IdentityTest : public SplashPageTest, public ::testing::WithParamInterface<IdentityCase> {};

TEST_P(IdentityTest, IsNamedBeforeNextAndChangesNothing) {
    const IdentityCase& row = GetParam();
    Connect(row.pszProfile, row.vecOverrides);
    App().m_strUnit = "Stalwart";
    // The flag follows the profile's name, so a new row for a unit in its boot code has to use
    // exactly this profile.
    App().m_bInBootCode = std::string(row.pszProfile) == "boot-code";
    if (row.bPowerOff) {
        Instrument().PowerOff();
    }
    // Taken before the page runs, to show afterwards that reading the identity left the line
    // settings as they were.
    const SimState before = Instrument().Snapshot();
    User().On(kDialogSystemConfiguration).Press(WizardButton::Cancel);

    EXPECT_EQ(RunPage(), platform::kIdCancel);

    const platform::ScreenView& screen = PageScreen();
    EXPECT_EQ(screen.Text(kSystemInstrumentText), row.pszText);
    EXPECT_EQ(screen.Text(kSystemStatusText), "Click Next to begin");
    EXPECT_TRUE(Enabled(screen, platform::kIdNext));
    EXPECT_TRUE(Enabled(screen, platform::kIdCancel));
    // Only the wake-up and the identity query may reach the unit before the user commits. A
    // command that changes something would fail here.
    for (const std::string& strCommand : Received()) {
        EXPECT_TRUE(strCommand == "<break>" || strCommand == "PS0") << strCommand;
    }
    EXPECT_EQ(Instrument().Snapshot().settings, before.settings);
    // The page must have given the line back by the time it ends.
    EXPECT_FALSE(Instrument().IsHostOpen());
    // The bar moved while the instrument was read, and went with the read.
    const bool bRead = !App().m_bInBootCode;
    const std::vector<std::string> vecShown =
        bRead ? std::vector<std::string>{"shown", "hidden"} : std::vector<std::string>{};
    // The whole list is compared, so a bar left visible or shown twice fails too.
    EXPECT_EQ(User().ValuesOf(kDialogSystemConfiguration, kSystemMovingBar, platform::Change::Visible), vecShown);
    // Position changes have to be there exactly when a read took place: a bar that is shown but
    // stands still is an error as well.
    EXPECT_EQ(User().ValuesOf(kDialogSystemConfiguration, kSystemMovingBar, platform::Change::Position).empty(),
              !bRead);
}

INSTANTIATE_TEST_SUITE_P(Units, IdentityTest, ::testing::ValuesIn(kIdentities),
                         [](const auto& row) { return std::string(row.param.pszName); });

// Indexes 0 to 9 are inside the table. Both neighbours, -1 and 10, fall back to 9600 instead of
// reading past an end.
TEST(RateTable, IndexesOutsideTheTableGive9600) {
    EXPECT_EQ(IndexToRate(0), 115200);
    EXPECT_EQ(IndexToRate(9), 300);
    EXPECT_EQ(IndexToRate(-1), 9600);
    EXPECT_EQ(IndexToRate(10), 9600);
    EXPECT_EQ(RateToIndex(IndexToRate(8)), 8);
}

TEST_F(SplashPageTest, InBootCodeTheListIsDisabledAndNextReadsAt9600) {
    Connect("boot-code");
    App().m_bInBootCode = true;
    App().m_nBaudRate = 115200;  // the boot code answers at 9600 whatever the link's rate
    User().On(kDialogSystemConfiguration).Press(WizardButton::Next);

    // The run ends on the progress page, as the list of shown pages tells, so kIdCancel does not
    // mean that Next was refused.
    EXPECT_EQ(RunPage(), platform::kIdCancel);

    EXPECT_FALSE(PageScreen().Find(kSystemRateList)->bEnabled);
    EXPECT_EQ(User().Shown(), (std::vector<int>{kDialogSystemConfiguration, kDialogProgress}));
    EXPECT_TRUE(User().Boxes().empty());
    // The unit has logged the byte, so it was reached at its own rate although the application's
    // rate says 115200.
    EXPECT_TRUE(Received("<NUL>"));
    EXPECT_FALSE(Exit().Exited());
}

// A profile, the entry picked in the list, the command that must go out for it and the rate that
// must result.
struct RateChange {
    const char* pszProfile;
    const char* pszPick;
    const char* pszCommand;
    uint32_t nRate;
};

class RateChangeTest : public SplashPageTest, public ::testing::WithParamInterface<RateChange> {};

TEST_P(RateChangeTest, MovesTheUnitAndKeepsItThere) {
    const RateChange& c = GetParam();
    Connect(c.pszProfile);
    // Read before the run because the expected settings keep the link's own parity and stop bits;
    // only the rate may change.
    const SimLineSettings link = Instrument().Snapshot().settings;
    uint64_t nIdentified = 0;
    // The pick waits until the identity has been read, so the two exchanges cannot mix and the
    // list of commands has one fixed order.
    OnceIdentified(nIdentified).Pick(kSystemRateList, c.pszPick).Press(WizardButton::Cancel);

    EXPECT_EQ(RunPage(), platform::kIdCancel);

    EXPECT_FALSE(User().Failed()) << User().Failure();
    EXPECT_TRUE(User().Boxes().empty());
    EXPECT_EQ(App().m_nBaudRate, static_cast<int32_t>(c.nRate));
    // The command went at the old rate, the keep command at the new one: the
    // unit understood both.
    const SimLineSettings moved{c.nRate, 8, link.nParity, link.nStopBits};
    // The list is complete and in order: the first two entries come from the identity read, then
    // the change, then the keep command. An extra or repeated command fails.
    EXPECT_EQ(Received(), (std::vector<std::string>{"<break>", "PS0", c.pszCommand, "CK"}));
    // The settings in force and the kept ones are checked apart. A unit that moved but was not
    // told to keep the rate would pass the first check and fail the second.
    const SimState after = Instrument().Snapshot();
    EXPECT_EQ(after.settings, moved) << DescribeSettings(after.settings);
    EXPECT_EQ(after.kept, moved) << DescribeSettings(after.kept);
    const platform::ScreenView& screen = PageScreen();
    EXPECT_EQ(screen.Find(kSystemRateList)->nSelection, RateToIndex(static_cast<int32_t>(c.nRate)));
    // The page has to be usable again after the change, not left with its buttons greyed.
    EXPECT_TRUE(Enabled(screen, platform::kIdNext));
    EXPECT_TRUE(Enabled(screen, platform::kIdBack));
}

INSTANTIATE_TEST_SUITE_P(Links, RateChangeTest,
                         ::testing::Values(RateChange{"stalwart-16.30", "115200", "CB811", 115200},
                                           RateChange{"even-19200", "57600", "CB721", 57600}),
                         [](const auto& row) { return std::to_string(row.param.nRate); });

// The link is already at 9600, so picking 9600 is no change.
TEST_F(SplashPageTest, PickingTheRateInForceSendsNothing) {
    Connect("stalwart-16.30");
    uint64_t nIdentified = 0;
    OnceIdentified(nIdentified).Pick(kSystemRateList, "9600").Press(WizardButton::Cancel);
    EXPECT_EQ(RunPage(), platform::kIdCancel);
    // The total is the one noted after the identity read, so not even a wake-up went out for the
    // pick.
    EXPECT_EQ(Traffic().Total(), nIdentified);
    EXPECT_EQ(App().m_nBaudRate, 9600);
}

// A way for the rate change to fail: the unit is off before the page starts, or the overrides make
// it fall silent on the way.
struct FailedChange {
    const char* pszName;
    Overrides vecOverrides;
    bool bPowerOff;
};

class FailedRateChangeTest : public SplashPageTest, public ::testing::WithParamInterface<FailedChange> {};

TEST_P(FailedRateChangeTest, EndsTheWizardWithMinusOne) {
    Connect("stalwart-16.30", GetParam().vecOverrides);
    if (GetParam().bPowerOff) {
        Instrument().PowerOff();
    }
    // Scripted before RunPage(), because the box comes up inside that call and needs its answer
    // there.
    User().AnswerBox("Connection Failed!", platform::BoxAnswer::Ok);
    // No button follows the pick: the page itself has to end the wizard when the change fails.
    User().On(kDialogSystemConfiguration).Pick(kSystemRateList, "115200");

    // A result of its own, apart from the kIdCancel of a user who leaves.
    EXPECT_EQ(RunPage(), -1);

    ASSERT_EQ(User().Boxes().size(), 1u);
    EXPECT_EQ(User().Boxes()[0].request.strText, "Connection Failed!");
    EXPECT_EQ(User().Boxes()[0].request.icon, platform::BoxIcon::Error);
    // The page only ends the wizard here; unlike a refusal at Next, it does not end the program.
    EXPECT_FALSE(Exit().Exited());
    // Start-up compares the rate with the connection's after the wizard.
    EXPECT_EQ(App().m_nBaudRate, 115200);
}

// The second unit answers until CK reaches it. By then the change command has gone out, so this
// row covers a loss between moving the rate and keeping it.
INSTANTIATE_TEST_SUITE_P(Units, FailedRateChangeTest,
                         ::testing::Values(FailedChange{"Silent", {}, true},
                                           FailedChange{"SilentAfterTheMove", {{"power_at", "CK"}}, false}),
                         [](const auto& row) { return std::string(row.param.pszName); });

// Follows Next on a unit that may be upgraded: the page reads it, sets both backup paths and leads
// to the progress page.
TEST_F(SplashPageTest, NextOnAnAcceptedUnitNamesTheFilesAndGoesOn) {
    Connect("stalwart-16.30");
    User().On(kDialogSystemConfiguration).Press(WizardButton::Next);

    EXPECT_EQ(RunPage(), platform::kIdCancel);

    EXPECT_FALSE(User().Failed()) << User().Failure();
    EXPECT_EQ(User().Shown(), (std::vector<int>{kDialogSystemConfiguration, kDialogProgress}));
    EXPECT_EQ(App().m_strCalFilePath, platform::GetTempPath() + "halvard_flash.tmp");
    EXPECT_EQ(App().m_strXformFilePath, platform::GetTempPath() + "halvard_xform.tmp");
    // Only the matrix is on disk at this point. The calibration file has its name already but is
    // not yet written.
    EXPECT_TRUE(Exists(XformFilePath()));
    EXPECT_FALSE(Exists(CalFilePath()));
    EXPECT_EQ(App().m_strModel, "Stalwart");
    // The last status is still the reading text, so the page did not fall back to its opening text
    // before the progress page came.
    EXPECT_TRUE(User().ValuesOf(kDialogSystemConfiguration, kSystemStatusText, platform::Change::Text).back() ==
                kReading);
    EXPECT_FALSE(Exit().Exited());
}

// A unit and package that may not go together, with the box that says so. bMatrixSaved tells
// whether the matrix file may be there after the run.
struct Refusal {
    const char* pszName;
    const char* pszProfile;
    const char* pszPackage;
    bool bPowerOff;
    const char* pszMessage;
    platform::BoxIcon icon;
    bool bMatrixSaved;
};

void PrintTo(const Refusal& c, std::ostream* pStream) { *pStream << c.pszName; }

// Each row stops at a different check: a unit marked as golden, a change from 43.12 to 16.30, a
// unit that no longer answers, and a step from 8.06 to 8.30 that needs the compass upgrade first.
// Only the last is shown as information, not as an error.
const Refusal kRefusals[] = {
    {"Golden", "golden", "16.30", false, "Unable to download firmware.\nThis is a Golden System. Do not change it.\n",
     platform::BoxIcon::Error, false},
    {"TypeChange", "express-43.12", "16.30", false,
     "Unable to download firmware.\nDownloading would change the firmware from 43.12 to 16.30.\n"
     "Please contact Halvard customer service for assistance",
     platform::BoxIcon::Error, false},
    {"Silent", "stalwart-16.30", "16.30", true, "Unable to download firmware\nLost connection to ADCP",
     platform::BoxIcon::Error, false},
    // Nothing has changed: the matrix just read is not left for a later run.
    {"Compass", "stalwart-8.06", "8.30", false, kCompass, platform::BoxIcon::Information, false},
};

class RefusalTest : public SplashPageTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusalTest, ShowsTheMessageAndEndsTheProgramWithZero) {
    const Refusal& c = GetParam();
    Connect(c.pszProfile, {}, c.pszPackage);
    // Switched off only after Connect(), so the loss shows at the page and not in the set-up.
    if (c.bPowerOff) {
        Instrument().PowerOff();
    }
    // The answer is scripted ahead of the run; the exact text and icon are compared afterwards.
    User().AnswerBox("", platform::BoxAnswer::Ok);
    User().On(kDialogSystemConfiguration).Press(WizardButton::Next);

    EXPECT_EQ(RunPage(), -1);

    // The program is ended exactly once and with 0, while the wizard itself returns -1. The two
    // results are separate.
    EXPECT_EQ(Exit().Codes(), std::vector<uint32_t>{0});
    ASSERT_EQ(User().Boxes().size(), 1u);
    EXPECT_EQ(User().Boxes()[0].request.strText, c.pszMessage);
    EXPECT_EQ(User().Boxes()[0].request.icon, c.icon);
    // The count taken when the box opened equals the final one, so the refusal left the unit alone
    // from the message on.
    EXPECT_EQ(User().TrafficAtBoxes().back(), Traffic().Total()) << "bytes or breaks after the message";
    EXPECT_EQ(User().Shown(), std::vector<int>{kDialogSystemConfiguration});
    EXPECT_EQ(Exists(XformFilePath()), c.bMatrixSaved);
    EXPECT_FALSE(Exists(CalFilePath()));

    // What the person saw behind the box.
    const platform::ScreenView& screen = PageScreen();
    EXPECT_EQ(screen.Text(kSystemStatusText), kReading);
    EXPECT_TRUE(Enabled(screen, platform::kIdBack));
    EXPECT_FALSE(Enabled(screen, platform::kIdNext));
    // Cancel is hidden, not just disabled, which is why this asks Shown() and the line above asks
    // Enabled().
    EXPECT_FALSE(Shown(screen, platform::kIdCancel));
}

INSTANTIATE_TEST_SUITE_P(Units, RefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& row) { return std::string(row.param.pszName); });

}  // namespace
}  // namespace identify_test

namespace identify_test {
namespace {

// What stands where the backups go, found when Next is pressed: the message
// names the file or folder and why, and nothing has reached the instrument.
struct BadPlace {
    const char* pszName;
    // Gets the temporary directory and puts the obstacle there, or takes the directory away.
    std::function<void(const std::filesystem::path& tmp)> fnSpoil;
    // The start and the reason are kept apart because a path that depends on the temporary
    // directory stands between them.
    const char* pszMessageStart;
    const char* pszReason;
};

void PrintTo(const BadPlace& c, std::ostream* pStream) { *pStream << c.pszName; }

// The rows cover a directory that is gone, a link at the calibration file's name and a record
// owned by someone else. In each the page must refuse the place instead of writing to it.
const BadPlace kBadPlaces[] = {
    {"NoTemporaryDirectory", [](const std::filesystem::path& tmp) { std::filesystem::remove_all(tmp); },
     "the backup files cannot be written in the temporary directory ", "No such file or directory"},
    {"LinkAtTheCalibrationName",
     [](const std::filesystem::path& tmp) {
         std::filesystem::create_symlink("/etc/passwd", tmp / "halvard_flash.tmp");
     },
     "the backup file ", "halvard_flash.tmp cannot be written: a symbolic link is at its name"},
    {"OtherUsersIdentityRecord",
     [](const std::filesystem::path& tmp) {
         const std::filesystem::path record = tmp / "halvard_xform.id";
         std::ofstream(record) << "not ours\n";
         // ASSERT_EQ is allowed here because the lambda returns nothing. It leaves only the
         // lambda, so the test's body still goes on after a failure.
         ASSERT_EQ(::chown(record.c_str(), 4242, 4242), 0) << "the tests run as root";
     },
     "the backup file ", "halvard_xform.id cannot be written: another user's file (user 4242) is at its name"},
};

class BadPlaceTest : public SplashPageTest, public ::testing::WithParamInterface<BadPlace> {};

TEST_P(BadPlaceTest, NextSaysWhatIsWrongAndSendsNothing) {
    const BadPlace& c = GetParam();
    Connect("stalwart-16.30");
    uint64_t nTrafficBefore = 0;
    const std::filesystem::path tmp = std::filesystem::path(platform::GetTempPath());
    // Done after Connect() and before RunPage(), so the set-up finds a whole directory and the
    // page finds the spoiled one.
    c.fnSpoil(tmp);
    User().AnswerBox("", platform::BoxAnswer::Ok);
    // The count is taken after the identity read, which is allowed, so the later comparison covers
    // only what Next does.
    OnceIdentified(nTrafficBefore).Press(WizardButton::Next);

    EXPECT_EQ(RunPage(), -1);

    ASSERT_EQ(User().Boxes().size(), 1u);
    const std::string& strText = User().Boxes()[0].request.strText;
    EXPECT_TRUE(strText.starts_with(c.pszMessageStart)) << strText;
    EXPECT_NE(strText.find(c.pszReason), std::string::npos) << strText;
    EXPECT_EQ(User().Boxes()[0].request.icon, platform::BoxIcon::Error);
    // Equal totals show that the places for the backups are checked before Next sends its first
    // byte.
    EXPECT_EQ(Traffic().Total(), nTrafficBefore) << "the instrument was reached";
    EXPECT_EQ(Exit().Codes(), std::vector<uint32_t>{0});
}

INSTANTIATE_TEST_SUITE_P(Places, BadPlaceTest, ::testing::ValuesIn(kBadPlaces),
                         [](const auto& row) { return std::string(row.param.pszName); });

}  // namespace
}  // namespace identify_test
