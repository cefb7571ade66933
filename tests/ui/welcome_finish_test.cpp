/*
 * Runs the whole wizard against a scripted user and checks what the welcome and finish pages show
 * and do. Each test first lays down the presses for each page and the answers for the message
 * boxes, then calls RunWizard(), which plays them, and last reads the recorded screens, boxes and
 * title changes. The script has to be complete before that call, because pages and boxes take
 * their input while it runs. A recorder takes the place of the desktop's viewer and keeps the
 * paths it was asked to open.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/records/certificate.h"
#include "app/records/run_history.h"
#include "platform/last_error.h"
#include "platform/text_viewer.h"
#include "support/env_scope.h"
#include "wizard_fixture.h"

namespace wizard_test {
namespace {

using platform::kIdBack;
using platform::kIdCancel;
using platform::kIdFinish;
using platform::kIdNext;

// Splits at line breaks and keeps empty lines: "a\nb\n" gives "a", "b" and "", and an empty text
// gives one empty line.
std::vector<std::string> Lines(const std::string& strText) {
    std::vector<std::string> vecLines;
    size_t nStart = 0;
    for (size_t nBreak; (nBreak = strText.find('\n', nStart)) != std::string::npos; nStart = nBreak + 1) {
        vecLines.push_back(strText.substr(nStart, nBreak - nStart));
    }
    // Added even when nothing is left, which is what makes a closing line break visible as an
    // empty last line.
    vecLines.push_back(strText.substr(nStart));
    return vecLines;
}

TEST_F(WizardTest, TheWizardRunsFromWelcomeToFinishAndShowsWhatAPersonReads) {
    ScriptStraightThrough();
    EXPECT_EQ(RunWizard(), kIdFinish);
    // Checked before the screens, since a script that did not play through would make the later
    // failures misleading.
    ASSERT_FALSE(m_user.Failed()) << m_user.Failure();
    EXPECT_EQ(m_user.Shown(), (std::vector<int>{kDialogWelcome, kDialogConnect, kDialogSystemConfiguration,
                                                kDialogProgress, kDialogFinish}));

    const platform::ScreenView* pWelcome = m_user.LastScreen(kDialogWelcome);
    ASSERT_NE(pWelcome, nullptr);
    EXPECT_EQ(pWelcome->Text(kWelcomeFirmwareText), "Stalwart Firmware Version xx.xx");
    const std::string strPowerOn = pWelcome->Text(kWelcomePowerOnText);
    EXPECT_EQ(strPowerOn, "Please turn on the Stalwart \nand connect the serial cable to your PC \n");
    // The blank before each break belongs to the text, and the closing break yields the third,
    // empty line.
    EXPECT_EQ(Lines(strPowerOn), (std::vector<std::string>{"Please turn on the Stalwart ",
                                                           "and connect the serial cable to your PC ", ""}));
    EXPECT_TRUE(pWelcome->ShowsText("Welcome to the Sondrel Download Utility"));
    EXPECT_TRUE(pWelcome->ShowsText("This will download"));
    // A note to the designer in the template must not reach the user.
    EXPECT_FALSE(pWelcome->ShowsText("Runtime placement of logo"));
    EXPECT_EQ(pWelcome->vecControls.front().nImageId, kBitmapLogo);
    EXPECT_EQ(pWelcome->Text(kWelcomeReadMe), "&Read Me");
    // Next alone: no way back from the first page.
    EXPECT_FALSE(pWelcome->Find(kIdBack)->bEnabled);
    EXPECT_TRUE(pWelcome->Find(kIdNext)->bVisible);
    EXPECT_TRUE(pWelcome->Find(kIdNext)->bEnabled);
    EXPECT_TRUE(pWelcome->Find(kIdCancel)->bVisible);
    EXPECT_EQ(pWelcome->strTitle, "Halvard Flash Download Utility");
    EXPECT_EQ(pWelcome->nBigIcon, kIconProgram);
    EXPECT_EQ(pWelcome->nSmallIcon, kIconProgram);

    const platform::ScreenView* pFinish = m_user.LastScreen(kDialogFinish);
    ASSERT_NE(pFinish, nullptr);
    EXPECT_EQ(pFinish->Text(kFinishText), "Firmware installation completed");
    // On the last page Cancel and Next are hidden and Finish appears, while for Back it is enough
    // that it cannot be pressed.
    EXPECT_FALSE(pFinish->Find(kIdCancel)->bVisible);
    EXPECT_TRUE(pFinish->Find(kIdFinish)->bVisible);
    EXPECT_TRUE(pFinish->Find(kIdFinish)->bEnabled);
    EXPECT_FALSE(pFinish->Find(kIdNext)->bVisible);
    EXPECT_FALSE(pFinish->Find(kIdBack)->bEnabled);
    // No certificate was written: nothing to open.
    EXPECT_FALSE(pFinish->Find(kFinishCertificate)->bVisible);
    EXPECT_FALSE(pFinish->Find(kFinishHistory)->bVisible);
    EXPECT_EQ(pFinish->strTitle, m_app.m_strTitle);
    EXPECT_EQ(pFinish->vecControls.front().nImageId, kBitmapLogo);
    EXPECT_TRUE(m_user.Boxes().empty());
}

// The run's certificate, written as the page comes up: named in the details,
// opened in the desktop's viewer, and the instrument's runs in a box.
TEST_F(WizardTest, TheFinishPageNamesTheCertificateOpensItAndShowsTheInstrumentsRuns) {
    // Sends the data directory into the test's own folder before the history is opened, so the
    // runs written below stay out of the user's real records.
    const CEnvScope data("XDG_DATA_HOME", m_strDir + "/data");
    const CRunHistory history;
    std::string strProblem;
    // Two instruments get a run each; the second is there only to show that its run is left out of
    // the box.
    for (const char* pszSerial : {"2014", "9999"}) {
        const std::string strRun = std::string("run-") + pszSerial;
        ASSERT_TRUE(history.Begin(strRun, "2027-01-04T03:00:00Z", "COM1", strProblem)) << strProblem;
        ASSERT_TRUE(history.End(strRun,
                                std::string("{\"model\": \"Stalwart\", \"serial_number\": \"") + pszSerial +
                                    "\", \"outcome\": \"Firmware installation completed\", \"exit_code\": 0}",
                                strProblem))
            << strProblem;
    }
    // The serial number decides whose runs are listed: 2014 has to appear, 9999 must not.
    m_app.m_nSerialNumber = 2014;
    m_app.m_fnInstrumentHistory = [this] { return InstrumentHistoryText(m_app); };
    const std::string strCertificate = m_strDir + "/data/sondrel/certificates/2014-run.html";
    int nWritten = 0;
    // Only counts the call and returns a path. No file is made, which is enough because the
    // recorder does not need one to note the path.
    m_app.m_fnWriteCertificate = [&] {
        ++nWritten;
        return strCertificate;
    };
    platform::CTextViewerRecorder viewer;
    // The box is recognised by the start time that the history entry brings into its text.
    m_user.AnswerBox("2027-01-04T03:00:00Z", platform::BoxAnswer::Ok);
    for (int nPage : {kDialogWelcome, kDialogConnect, kDialogSystemConfiguration, kDialogProgress}) {
        m_user.On(nPage).Press(platform::WizardButton::Next);
    }
    // Both buttons are clicked before Finish, because Finish ends the wizard and the page with it.
    m_user.On(kDialogFinish).Click(kFinishCertificate).Click(kFinishHistory).Press(platform::WizardButton::Finish);

    EXPECT_EQ(RunWizard(), kIdFinish);
    ASSERT_FALSE(m_user.Failed()) << m_user.Failure();
    // Written once as the page comes up; clicking the button opens that certificate and does not
    // write another.
    EXPECT_EQ(nWritten, 1);
    const platform::ScreenView* pFinish = m_user.LastScreen(kDialogFinish);
    ASSERT_NE(pFinish, nullptr);
    EXPECT_NE(pFinish->Text(kFinishDetails).find("Certificate of this run: " + strCertificate + "\n"),
              std::string::npos)
        << pFinish->Text(kFinishDetails);
    EXPECT_EQ(pFinish->Text(kFinishCertificate), "&Certificate");
    EXPECT_EQ(viewer.Paths(), std::vector<std::string>{strCertificate});
    ASSERT_EQ(m_user.Boxes().size(), 1u);
    const std::string& strBox = m_user.Boxes()[0].request.strText;
    EXPECT_NE(strBox.find("Stalwart S/N 2014"), std::string::npos) << strBox;
    EXPECT_EQ(strBox.find("9999"), std::string::npos) << strBox;
}

// Only Finish is left on the last page: the close box (and Alt+F4) is it.
TEST_F(WizardTest, TheFinishPageClosesLikeAnyWindow) {
    for (int nPage : {kDialogWelcome, kDialogConnect, kDialogSystemConfiguration, kDialogProgress}) {
        m_user.On(nPage).Press(platform::WizardButton::Next);
    }
    m_user.On(kDialogFinish).Close();
    // Closing gives the same result as the Finish button, not kIdCancel, so the caller sees a
    // completed run.
    EXPECT_EQ(RunWizard(), kIdFinish);
    EXPECT_FALSE(m_user.Failed()) << m_user.Failure();
}

TEST_F(WizardTest, TheFinishPagePutsTheApplicationTitleBackAfterItsActivation) {
    // With an empty title the comparison at the end would prove little.
    ASSERT_FALSE(m_app.m_strTitle.empty());
    ScriptStraightThrough();
    EXPECT_EQ(RunWizard(), kIdFinish);
    // The frame's titles as they changed on the finish page's arrival: the
    // page caption first, then the application's.
    std::vector<std::string> vecTitles;
    // Keeps only text changes of the frame itself, whose dialog id is 0; changes to controls and
    // pages are passed over.
    for (const platform::ChangeView& change : m_user.Changes()) {
        if (change.target == platform::ChangeView::Target::Window && change.nDialogId == 0 &&
            change.what == platform::Change::Text) {
            vecTitles.push_back(change.strValue);
        }
    }
    // Needed before the next line: with fewer than two titles, size() - 2 would wrap round and
    // index far outside the vector.
    ASSERT_GE(vecTitles.size(), 2u);
    EXPECT_EQ(vecTitles[vecTitles.size() - 2], "Halvard Flash Download Utility");
    EXPECT_EQ(vecTitles.back(), m_app.m_strTitle);
}

// The name is simply left out between its fixed blanks, so the first text begins with a blank and
// the second has two in a row.
TEST_F(WizardTest, AnEmptyUnitLeavesItsBlanksInBothTexts) {
    m_app.m_strUnit.clear();
    m_user.On(kDialogWelcome).Press(platform::WizardButton::Cancel);
    EXPECT_EQ(RunWizard(), kIdCancel);
    const platform::ScreenView* pWelcome = m_user.LastScreen(kDialogWelcome);
    ASSERT_NE(pWelcome, nullptr);
    EXPECT_EQ(pWelcome->Text(kWelcomeFirmwareText), " Firmware Version xx.xx");
    EXPECT_EQ(pWelcome->Text(kWelcomePowerOnText), "Please turn on the  \nand connect the serial cable to your PC \n");
}

TEST_F(WizardTest, BackFromTheConnectionPageShowsTheWelcomeTextsAgain) {
    // Makes the connection page offer Back, which this test needs for the second visit to the
    // welcome page.
    m_connect.m_bOfferBack = true;
    // The rules are tied to the visit: Next the first time, Cancel the second. With one rule for
    // both visits the same press would have to serve twice.
    m_user.On(kDialogWelcome).OnVisit(1).Press(platform::WizardButton::Next);
    m_user.On(kDialogConnect).Press(platform::WizardButton::Back);
    m_user.On(kDialogWelcome).OnVisit(2).Press(platform::WizardButton::Cancel);
    EXPECT_EQ(RunWizard(), kIdCancel);
    ASSERT_FALSE(m_user.Failed()) << m_user.Failure();
    // The welcome page is listed twice, so it was really activated again and its texts set anew.
    EXPECT_EQ(m_user.Shown(), (std::vector<int>{kDialogWelcome, kDialogConnect, kDialogWelcome}));
    const platform::ScreenView* pAgain = m_user.LastScreen(kDialogWelcome);
    EXPECT_EQ(pAgain->Text(kWelcomeFirmwareText), "Stalwart Firmware Version xx.xx");
    EXPECT_EQ(pAgain->Text(kWelcomePowerOnText),
              "Please turn on the Stalwart \nand connect the serial cable to your PC \n");
    // Coming back does not make it anything but the first page: there is still nothing before it.
    EXPECT_FALSE(pAgain->Find(kIdBack)->bEnabled);
}

TEST_F(WizardTest, ReadMeOpensThePackagesFileByItsFullPathOnlyWhenItIsThere) {
    platform::CTextViewerRecorder viewer;
    const std::string strNoReadMe =
        "The package folder " + m_strDir + " has no README.TXT.\nThe program's manual: man sondrel";
    // One answer is enough, as only the first visit may bring up the box.
    m_user.AnswerBox(strNoReadMe, platform::BoxAnswer::Ok);
    m_user.On(kDialogWelcome).OnVisit(1).Click(kWelcomeReadMe).Press(platform::WizardButton::Next);
    m_user.On(kDialogConnect).Press(platform::WizardButton::Back);
    m_connect.m_bOfferBack = true;
    m_user.On(kDialogWelcome).OnVisit(2).Click(kWelcomeReadMe).Press(platform::WizardButton::Cancel);
    // Missing on the first visit; there on the second.
    m_connect.m_fnOnActive = [&] { std::ofstream(m_strDir + "/README.TXT") << "Read me\n"; };
    EXPECT_EQ(RunWizard(), kIdCancel);
    ASSERT_FALSE(m_user.Failed()) << m_user.Failure();
    // A single path for two clicks: the first click found no file and must not have asked the
    // viewer to open one.
    EXPECT_EQ(viewer.Paths(), std::vector<std::string>{m_strDir + "/README.TXT"});
    // The missing one is told, not passed over in silence.
    ASSERT_EQ(m_user.Boxes().size(), 1u);
    EXPECT_EQ(m_user.Boxes()[0].request.strText, strNoReadMe);
}

// Help on the first two pages (the system configuration page hides it): the
// package's README.TXT in the Read Me viewer, or where the manual is.
TEST_F(WizardTest, HelpShowsThePackagesReadMeOrNamesTheManual) {
    platform::CTextViewerRecorder viewer;
    const std::string strNoReadMe =
        "The package folder " + m_strDir + " has no README.TXT.\nThe program's manual: man sondrel";
    m_user.AnswerBox(strNoReadMe, platform::BoxAnswer::Ok);
    m_user.On(kDialogWelcome).Press(platform::WizardButton::Help).Press(platform::WizardButton::Next);
    // The file is missing while Help is pressed on the welcome page and is there by the time it is
    // pressed on the connection page, so one run covers both outcomes.
    m_connect.m_fnOnActive = [&] { std::ofstream(m_strDir + "/README.TXT") << "Read me\n"; };
    m_user.On(kDialogConnect).Press(platform::WizardButton::Help).Press(platform::WizardButton::Cancel);
    EXPECT_EQ(RunWizard(), kIdCancel);
    ASSERT_FALSE(m_user.Failed()) << m_user.Failure();
    ASSERT_EQ(m_user.Boxes().size(), 1u);
    // The box belongs to the welcome page, so Help on the connection page raised none.
    EXPECT_EQ(m_user.Boxes()[0].nDialogId, kDialogWelcome);
    EXPECT_EQ(m_user.Boxes()[0].request.icon, platform::BoxIcon::Information);
    EXPECT_EQ(viewer.Paths(), std::vector<std::string>{m_strDir + "/README.TXT"});
}

// A desktop without an opener: the box says so and where the file is.
TEST_F(WizardTest, ReadMeWithoutAnOpenerSaysWhereTheFileIs) {
    // The file is there, so what fails in this test is the opening and not the search for it. The
    // temporary stream closes at the end of the statement, with the text written out.
    std::ofstream(m_strDir + "/README.TXT") << "Read me\n";
    platform::CTextViewerRecorder viewer;
    viewer.FailRequests();
    // The reason is put together from the system's own text for ENOENT, so the test does not
    // depend on how that text is worded.
    const std::string strBox =
        "No program is there to show the file (xdg-open: " + platform::SystemMessageText(ENOENT) +
        ").\nOpen it with a text editor:\n" + m_strDir + "/README.TXT";
    m_user.AnswerBox(strBox, platform::BoxAnswer::Ok);
    m_user.On(kDialogWelcome).Click(kWelcomeReadMe).Press(platform::WizardButton::Cancel);
    EXPECT_EQ(RunWizard(), kIdCancel);
    ASSERT_FALSE(m_user.Failed()) << m_user.Failure();
    ASSERT_EQ(m_user.Boxes().size(), 1u);
    EXPECT_EQ(m_user.Boxes()[0].request.strText, strBox);
    EXPECT_EQ(m_user.Boxes()[0].request.icon, platform::BoxIcon::Information);
}

TEST_F(WizardTest, ReadMeIsFoundWhateverTheCaseOfItsName) {
    for (const char* pszName : {"ReadMe.txt", "readme.txt", "README.txt"}) {
        SCOPED_TRACE(pszName);
        std::ofstream(m_strDir + "/" + pszName) << "Read me\n";
        platform::CTextViewerRecorder viewer;
        // A new user and viewer for each name, so that presses and paths from the last pass do not
        // count in this one. The run is driven by this user and not by m_user.
        platform::CScriptedUser user;
        user.On(kDialogWelcome).Click(kWelcomeReadMe).Press(platform::WizardButton::Cancel);
        EXPECT_EQ(RunWizard(), kIdCancel);
        ASSERT_FALSE(user.Failed()) << user.Failure();
        // The path has to carry the name as it is on disk, not the spelling the program searched
        // for.
        EXPECT_EQ(viewer.Paths(), std::vector<std::string>{m_strDir + "/" + pszName});
        // Removed before the next pass; on a file system that tells case apart, two matching files
        // would otherwise lie side by side.
        std::filesystem::remove(m_strDir + "/" + pszName);
    }
}

// What start-up checks before the instrument is touched is asked at Next: a
// problem shows in an error box and the wizard stays on the welcome page.
TEST_F(WizardTest, NextWithAProblemShowsItAndStaysUntilTheProblemIsGone) {
    int nChecks = 0;
    // A text is a problem and an empty string means go on, so the first press of Next is held back
    // and the second goes through.
    m_fnNextCheck = [&nChecks] { return ++nChecks == 1 ? std::string("The package is not whole.") : std::string(); };
    // Two presses on one visit: the first brings up the box, the second is made on the same page
    // after the box is answered.
    m_user.On(kDialogWelcome).Press(platform::WizardButton::Next).Press(platform::WizardButton::Next);
    m_user.AnswerBox("The package", platform::BoxAnswer::Ok);
    m_user.On(kDialogConnect).Press(platform::WizardButton::Cancel);
    EXPECT_EQ(RunWizard(), kIdCancel);
    ASSERT_FALSE(m_user.Failed()) << m_user.Failure();
    // The check is asked anew at each press, so a problem that has been put right is noticed
    // without starting again.
    EXPECT_EQ(nChecks, 2);
    ASSERT_EQ(m_user.Boxes().size(), 1u);
    const platform::BoxView& box = m_user.Boxes()[0];
    EXPECT_EQ(box.request.strText, "The package is not whole.");
    EXPECT_EQ(box.request.icon, platform::BoxIcon::Error);
    EXPECT_EQ(box.nDialogId, kDialogWelcome);
    // The welcome page is listed once: the wizard stayed on it and did not leave and return.
    EXPECT_EQ(m_user.Shown(), (std::vector<int>{kDialogWelcome, kDialogConnect}));
}

}  // namespace
}  // namespace wizard_test
