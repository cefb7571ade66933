#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/toolkit/messages.h"
#include "platform/toolkit/property_sheet.h"
#include "ui/finish_dlg.h"
#include "ui/resource_ids.h"
#include "ui/upgrade_sheet.h"
#include "ui/progress_dlg.h"
#include "support/sequence_fixture.h"

namespace sequence_test {
namespace {

using platform::ChangeView;
using platform::WizardButton;

// Leaves the frame as the system configuration page's Next does: Cancel
// hidden, only Back enabled.
class CLeavingPage : public platform::CPropertyPage {
public:
    CLeavingPage() : CPropertyPage(kDialogSystemConfiguration) {}
    intptr_t OnWizardNext() override {
        GetSheet()->GetDlgItem(platform::kIdCancel)->ShowWindow(false);
        GetSheet()->SetWizardButtons(platform::kWizardBack);
        return 0;
    }
};

struct PageCase {
    const char* pszName;
    const char* pszProfile;
    Identified unit;
    bool bInBootCode;
    const char* pszHeading;
    bool bSavingText;
};

void PrintTo(const PageCase& row, std::ostream* pStream) { *pStream << row.pszName; }

// clang-format off
const PageCase kPages[] = {
    {"Running1605",     "stalwart-16.05", {"Stalwart", 16, 5, false, true, false},  false, "Updating Stalwart 16.05 with Stalwart 16.30.", true},
    {"Running822",      "stalwart-16.30", {"Stalwart", 8, 22, false, false, false}, false, "Updating Stalwart  8.22 with Stalwart 16.30.", false},
    {"SaveCalibration", "stalwart-8.30",  {"Stalwart", 8, 30, true, false, false},  false, "Updating Stalwart  8.30 with Stalwart 16.30.", true},
    {"BootCode",        "boot-code",      {"", 0, 0, false, false, false},          true,  "Updating Unit in Boot Code with Stalwart 16.30.", false},
};
// clang-format on

class ProgressPageTest : public SequenceTest, public ::testing::WithParamInterface<PageCase> {
protected:
    // The system configuration page (a stand-in), the progress page and the
    // finish page in a wizard frame; Next on the first, Finish on the last.
    intptr_t RunPages() {
        CUpgradeSheet sheet;
        App().m_pSheet = &sheet;
        CLeavingPage system;
        CProgressDlg progress(App());
        CFinishDlg finish(App());
        for (platform::CPropertyPage* pPage :
             {static_cast<platform::CPropertyPage*>(&system), static_cast<platform::CPropertyPage*>(&progress),
              static_cast<platform::CPropertyPage*>(&finish)}) {
            sheet.AddPage(pPage);
        }
        User().On(kDialogSystemConfiguration).Press(WizardButton::Next);
        User().On(kDialogFinish).Press(WizardButton::Finish);
        sheet.SetWizardMode();
        const intptr_t nResult = sheet.DoModal();
        App().m_pSheet = nullptr;
        return nResult;
    }

    // The frame's title when the page's heading was first set.
    std::string TitleAtHeading() {
        std::string strTitle;
        for (const ChangeView& change : User().Changes()) {
            if (change.target == ChangeView::Target::Window && change.nDialogId == 0 &&
                change.what == platform::Change::Text) {
                strTitle = change.strValue;
            }
            if (change.target == ChangeView::Target::Control && change.nDialogId == kDialogProgress &&
                change.nControlId == kProgressHeading) {
                return strTitle;
            }
        }
        ADD_FAILURE() << "no heading";
        return {};
    }

    // Where in the record of changes a control first took the value.
    size_t FirstChange(int nDialogId, int nControlId, platform::Change what, const std::string& strValue) {
        const auto& vecChanges = User().Changes();
        for (size_t i = 0; i < vecChanges.size(); ++i) {
            const ChangeView& change = vecChanges[i];
            if (change.target == ChangeView::Target::Control && change.nDialogId == nDialogId &&
                change.nControlId == nControlId && change.what == what && change.strValue == strValue) {
                return i;
            }
        }
        ADD_FAILURE() << "control " << nControlId << " never took " << strValue;
        return vecChanges.size();
    }
};

TEST_P(ProgressPageTest, StartsItselfAndRunsTheUpgradeToTheFinishPage) {
    const PageCase& row = GetParam();
    MakeInstrument(row.pszProfile);
    Prepare(row.unit, row.bInBootCode);
    App().m_strTitle = "Halvard ADCP Firmware Upgrade Utility - Sondrel v1.04";

    EXPECT_EQ(RunPages(), platform::kIdFinish);
    EXPECT_FALSE(User().Failed()) << User().Failure();
    EXPECT_FALSE(Exit().Exited());
    EXPECT_EQ(User().Shown(), (std::vector<int>{kDialogSystemConfiguration, kDialogProgress, kDialogFinish}));
    EXPECT_EQ(TitleAtHeading(), App().m_strTitle);
    EXPECT_EQ(User().ValuesOf(kDialogProgress, kProgressHeading, platform::Change::Text),
              std::vector<std::string>{row.pszHeading});

    const std::vector<std::string> vecSteps =
        User().ValuesOf(kDialogProgress, kProgressStepText, platform::Change::Text);
    ASSERT_FALSE(vecSteps.empty());
    EXPECT_EQ(vecSteps.front() == "Saving system calibration data", row.bSavingText);
    EXPECT_TRUE(Instrument().Snapshot().image.bComplete);
}

INSTANTIATE_TEST_SUITE_P(Pages, ProgressPageTest, ::testing::ValuesIn(kPages),
                         [](const auto& row) { return std::string(row.param.pszName); });

// Activation offers Next alone with Cancel shown; the upgrade then takes
// every button away before it touches the instrument, and the bar is seen
// only while the firmware goes out.
TEST_F(ProgressPageTest, OffersOnlyNextUntilItPressesItItself) {
    MakeInstrument("stalwart-16.30");
    Prepare({"Stalwart", 16, 5, false, false, false});
    EXPECT_EQ(RunPages(), platform::kIdFinish);
    ASSERT_FALSE(User().Failed()) << User().Failure();

    using platform::Change;
    EXPECT_EQ(User().ValuesOf(0, platform::kIdCancel, Change::Visible),
              (std::vector<std::string>{"hidden", "shown", "hidden"}));
    const std::vector<std::string> vecNext = User().ValuesOf(0, platform::kIdNext, Change::Enabled);
    ASSERT_GE(vecNext.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(vecNext.begin(), vecNext.begin() + 3),
              (std::vector<std::string>{"disabled", "enabled", "disabled"}));

    const size_t nNextOffered = FirstChange(0, platform::kIdNext, Change::Enabled, "enabled");
    const size_t nBackTaken = FirstChange(0, platform::kIdBack, Change::Enabled, "disabled");
    const size_t nHeading =
        FirstChange(kDialogProgress, kProgressHeading, Change::Text, "Updating Stalwart 16.05 with Stalwart 16.30.");
    const size_t nCancelHidden = FirstChange(0, platform::kIdCancel, Change::Visible, "hidden");
    EXPECT_LT(nNextOffered, nHeading);
    EXPECT_LT(nBackTaken, nHeading);
    EXPECT_LT(nCancelHidden, nHeading) << "the system page hid it first";
    // The last Cancel change is the upgrade's own, after the heading.
    const auto& vecChanges = User().Changes();
    size_t nLastCancel = 0;
    for (size_t i = 0; i < vecChanges.size(); ++i) {
        if (vecChanges[i].nDialogId == 0 && vecChanges[i].nControlId == platform::kIdCancel) {
            nLastCancel = i;
        }
    }
    EXPECT_GT(nLastCancel, nHeading);

    EXPECT_EQ(User().ValuesOf(kDialogProgress, kProgressBar, Change::Visible),
              (std::vector<std::string>{"hidden", "shown", "hidden"}));
    // The steps without a measure move the other bar in its place: before the
    // download and after it, gone with the upgrade.
    EXPECT_EQ(User().ValuesOf(kDialogProgress, kProgressMovingBar, Change::Visible),
              (std::vector<std::string>{"shown", "hidden", "shown", "hidden"}));
    EXPECT_FALSE(User().ValuesOf(kDialogProgress, kProgressMovingBar, Change::Position).empty());
    const std::string strLength = std::to_string(ReadPackageFile("os.a0").size());
    EXPECT_EQ(User().ValuesOf(kDialogProgress, kProgressBar, Change::Range),
              std::vector<std::string>{"0.." + strLength});
    const std::vector<std::string> vecPositions = User().ValuesOf(kDialogProgress, kProgressBar, Change::Position);
    ASSERT_FALSE(vecPositions.empty());
    EXPECT_EQ(vecPositions.back(), strLength);
}

// A fatal end inside the upgrade leaves the page where it is.
TEST_F(ProgressPageTest, StaysWhenTheUpgradeEndsTheProgram) {
    MakeInstrument("stalwart-16.30", {{"power_at", "break"}});
    Prepare({"Stalwart", 16, 5, false, false, false});
    User().AnswerBox("Failed to wakeup.", platform::BoxAnswer::Ok);
    EXPECT_EQ(RunPages(), -1);
    ExpectFatalEnd("Failed to wakeup.");
    EXPECT_EQ(User().Shown(), (std::vector<int>{kDialogSystemConfiguration, kDialogProgress}));
}

}  // namespace
}  // namespace sequence_test
