/*
 * Walks the wizard without a person, one small step at a time. WaitForInput is the entry: it looks
 * for a stop request first, then hands the waiting window to the routine for its page or dialog,
 * which takes at most one step and returns, so that the window can react before the next wait. The
 * place in the walk is kept in m_nPageStep and m_nDialogStep, which OnPageShown and
 * OnDialogStarted set back to zero, so those notices have to come before the waits they belong to.
 * End records why the walk stopped and closes the modal loops.
 */
#include "app/batch/batch_driver.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "app/batch/batch_report.h"
#include "platform/clock.h"
#include "platform/ports/port_listing.h"
#include "platform/ports/port_map.h"
#include "platform/toolkit/controls.h"
#include "platform/toolkit/dialog.h"
#include "platform/toolkit/drop_down_list.h"
#include "platform/toolkit/headless/screen_view.h"
#include "platform/toolkit/messages.h"
#include "platform/toolkit/modal_loop.h"
#include "platform/toolkit/progress_bar.h"
#include "platform/toolkit/property_page.h"
#include "platform/toolkit/property_sheet.h"
#include "protocol/command_channel.h"
#include "protocol/serial_settings.h"
#include "session/pending_capture.h"
#include "session/question_texts.h"
#include "ui/resource_ids.h"

namespace {

std::string SelectedText(const platform::CDialog& page, int nListId) {
    // A box that is absent or has nothing chosen reads as "(none)", so the lines built from it
    // need no checks of their own.
    const auto* pList = page.GetDlgItemAs<platform::CDropDownList>(nListId);
    return pList && pList->GetCurSel() != platform::kNoSelection ? pList->GetLBText(pList->GetCurSel()) : "(none)";
}

// The connection page's settings as its boxes show them.
std::string DescribeBoxes(const platform::CDialog& page) {
    return SelectedText(page, kConnectBaudBox) + " baud, parity " + SelectedText(page, kConnectParityBox) +
           ", stop bits " + SelectedText(page, kConnectStopBitsBox);
}

// The entries of the connection page's boxes for the codes.
std::string ParityEntry(int32_t nParity) {
    const std::string strName = ParityName(nParity);
    return strName.empty() ? "None" : strName;
}
std::string StopBitsEntry(int32_t nStopBits) { return nStopBits == 2 ? "2/1.5" : "1"; }

// Ties a box text to the option that answers it. The pointer to member is applied to the driver's
// own m_options when the question comes, so the table itself holds no answers.
struct Question {
    const char* pszText;
    const char* pszName;
    std::optional<bool> ProgramOptions::*pAnswer;
};

// The wizard's questions. A question's box holds its whole shared text, at
// times followed by where the leftover file came from.
const Question kQuestions[] = {
    {kUpToDateQuestion, "up-to-date", &ProgramOptions::bUpToDate},
    {kLeftoverCalibrationQuestion, "leftover-calibration", &ProgramOptions::bLeftoverCalibration},
    {kLeftoverMatrixQuestion, "leftover-transform", &ProgramOptions::bLeftoverTransform},
    {kArchivedCaptureQuestion, "archived-capture", &ProgramOptions::bArchivedCapture},
};

}  // namespace

// The options are copied, but the report is held by reference and has to outlive the driver. An
// empty fnStopRequested is allowed and means that no stop is ever asked for.
CBatchDriver::CBatchDriver(const ProgramOptions& options, std::string strPortName, CBatchReport& report,
                           std::function<bool()> fnStopRequested)
    : m_options(options),
      m_strPortName(std::move(strPortName)),
      m_report(report),
      m_fnStopRequested(std::move(fnStopRequested)) {}

// A full bar in the detection dialog only sets a flag here; ActOnDetection presses Cancel at a
// later wait. The range must not be empty, since with both bounds at 0 the position 0 would
// already count as full.
void CBatchDriver::OnChanged(platform::CWindow& window, platform::Change what) {
    auto* pBar = dynamic_cast<platform::CProgressBar*>(&window);
    auto* pDialog = pBar ? dynamic_cast<platform::CDialog*>(pBar->GetParent()) : nullptr;
    if (pDialog && pDialog->TemplateId() == kDialogAutoDetect && pDialog->TemplateId() == ShownDialogId() &&
        what == platform::Change::Position && pBar->GetUpper() > pBar->GetLower() &&
        pBar->GetPos() >= pBar->GetUpper()) {
        // Every setting tried once over: the search starts again.
        m_bSearchExhausted = true;
    }
}

// Counts the visit before any step is taken on the page, so ActOnPage can tell a return from a
// first visit.
void CBatchDriver::OnPageShown(platform::CPropertyPage& page) {
    ++m_mapVisits[page.TemplateId()];
    m_nPageStep = 0;
}

// The dialog has a step counter of its own, so a search opened from the connection page leaves
// m_nPageStep alone and the page later goes on with its next step.
void CBatchDriver::OnDialogStarted() {
    m_nDialogStep = 0;
    m_bSearchExhausted = false;
}

platform::BoxAnswer CBatchDriver::AnswerQuestion(const std::string& strText, std::string& strWhy) const {
    strWhy = "no option answers this question";
    platform::BoxAnswer answer = platform::BoxAnswer::No;
    // A question matches when it begins with a table text. The loop does not stop at a match, so a
    // later entry that also fits would replace the earlier answer. A text that fits no entry gets
    // No.
    for (const Question& question : kQuestions) {
        if (strText.rfind(question.pszText, 0) != 0) {
            continue;
        }
        // An unset option counts as No, and the reason says so: with bUpToDate unset it reads
        // "--answer up-to-date=no, the default".
        const std::optional<bool>& bAnswer = m_options.*question.pAnswer;
        answer = bAnswer.value_or(false) ? platform::BoxAnswer::Yes : platform::BoxAnswer::No;
        strWhy = std::string("--answer ") + question.pszName + "=" + (bAnswer.value_or(false) ? "yes" : "no") +
                 (bAnswer ? "" : ", the default");
    }
    return answer;
}

void CBatchDriver::End(Outcome eOutcome, const std::string& strProblem) {
    m_eOutcome = eOutcome;
    m_strProblem = strProblem;
    platform::CModalLoop::EndAll(-1);
}

void CBatchDriver::NothingToDo(platform::CWindow& window) {
    // With a timer pending, the thread idles until woken and the next wait looks at the window
    // again. Without one, nothing is left that would move the window on.
    if (platform::CModalLoop::TimersPending()) {
        platform::IdleUntil(platform::CClock::kUntilWoken);
        return;
    }
    End(Outcome::Stuck, std::string("the ") + SectionName(ShownDialogId()) + " waits for input that no option gives\n" +
                            platform::CaptureScreen(window).Describe());
}

// Presses the button only when a person could: a missing, hidden or disabled one gives false,
// which the page steps turn into a Stuck outcome.
bool CBatchDriver::PressFrameButton(platform::CPropertySheet& sheet, int nId) {
    auto* pButton = dynamic_cast<platform::CPushButton*>(sheet.GetDlgItem(nId));
    if (!pButton || !pButton->IsWindowVisible() || !pButton->IsWindowEnabled()) {
        return false;
    }
    return pButton->Click();
}

bool CBatchDriver::Pick(platform::CDialog& page, int nListId, const std::string& strEntry) {
    auto* pList = page.GetDlgItemAs<platform::CDropDownList>(nListId);
    // A missing list is treated like a missing entry: the index is kNoSelection, and the test
    // below fails before pList is used.
    const int nIndex = pList ? pList->FindStringExact(strEntry) : platform::kNoSelection;
    return nIndex != platform::kNoSelection && pList->IsWindowEnabled() && pList->Pick(nIndex);
}

bool CBatchDriver::PickPort(platform::CDialog& page) {
    // The entries say what each port is after its name.
    auto* pList = page.GetDlgItemAs<platform::CDropDownList>(kConnectPortBox);
    for (int nIndex = 0; pList && nIndex < pList->GetCount(); ++nIndex) {
        // The first entry with the right name decides: if the list is disabled, the result is
        // false and later entries are not tried.
        if (platform::PortNameOfEntry(pList->GetLBText(nIndex)) == m_strPortName) {
            return pList->IsWindowEnabled() && pList->Pick(nIndex);
        }
    }
    return false;
}

// True means this wait has been dealt with and the caller must take no other step. Once the
// outcome is Cancelled the stop request is no longer asked, and later waits go on cancelling the
// window then in front.
bool CBatchDriver::CancelIfAsked(platform::CWindow& window) {
    if (m_eOutcome != Outcome::Cancelled && !(m_fnStopRequested && m_fnStopRequested())) {
        return false;
    }
    if (auto* pSheet = dynamic_cast<platform::CPropertySheet*>(&window)) {
        const int nPage = pSheet->GetActivePage() ? pSheet->GetActivePage()->TemplateId() : 0;
        // Once the instrument is being changed, the run goes on to its end.
        const bool bBeforeUpgrade =
            nPage == kDialogWelcome || nPage == kDialogConnect || nPage == kDialogSystemConfiguration;
        const platform::CControl* pCancel = pSheet->GetDlgItem(platform::kIdCancel);
        // False lets the normal step go ahead. A stop asked for on the progress page, for
        // instance, leaves the outcome as it is and the walk continues; the request is looked at
        // again at the next wait.
        if (!bBeforeUpgrade || !pCancel || !pCancel->IsWindowVisible() || !pCancel->IsWindowEnabled()) {
            return false;
        }
        m_report.Status("cancelled");
        PressFrameButton(*pSheet, platform::kIdCancel);
    } else if (auto* pDialog = dynamic_cast<platform::CDialog*>(&window)) {
        // The search first; the connection page then tries once more, as
        // it does after any search, before the wizard can be cancelled.
        auto* pButton = pDialog->GetDlgItemAs<platform::CPushButton>(platform::kIdCancel);
        if (!pButton || !pButton->Click()) {
            return false;
        }
    }
    // Remembered so that closing the search is followed by cancelling the wizard itself at a later
    // wait.
    m_eOutcome = Outcome::Cancelled;
    return true;
}

void CBatchDriver::WaitForInput(platform::CModalLoop& loop) {
    platform::CWindow& window = loop.Window();
    if (CancelIfAsked(window)) {
        return;
    }
    // A repeated wait costs two pointer comparisons. OnLoopStarted has to clear m_known, because a
    // new loop may lie at the address of one that has ended, and the old casts would then pass for
    // current ones.
    if (m_known.pLoop != &loop || m_known.pWindow != &window) {
        m_known.pLoop = &loop;
        m_known.pWindow = &window;
        m_known.pSheet = dynamic_cast<platform::CPropertySheet*>(&window);
        m_known.pDialog = m_known.pSheet ? nullptr : dynamic_cast<platform::CDialog*>(&window);
    }
    if (m_known.pSheet) {
        ActOnPage(*m_known.pSheet);
        return;
    }
    platform::CDialog* pDialog = m_known.pDialog;
    if (pDialog && pDialog->TemplateId() == kDialogAutoDetect) {
        ActOnDetection(*pDialog);
        return;
    }
    End(Outcome::Stuck,
        "a window that an unattended run does not know waits for input\n" + platform::CaptureScreen(window).Describe());
}

void CBatchDriver::ActOnPage(platform::CPropertySheet& sheet) {
    platform::CPropertyPage* pPage = sheet.GetActivePage();
    const int nPage = pPage ? pPage->TemplateId() : 0;
    // OnPageShown has already counted the present visit, so 1 is a first visit and 2 means the
    // wizard has returned to the page.
    if (m_mapVisits[nPage] > 1) {
        End(Outcome::Stuck, std::string("the wizard came back to the ") + SectionName(nPage) + " page");
        return;
    }
    switch (nPage) {
        case kDialogWelcome:
        case kDialogFinish:
            // The button is pressed once. If the page is still there at the next wait, the step is
            // 1 and control falls through to NothingToDo instead of pressing again.
            if (m_nPageStep == 0) {
                ++m_nPageStep;
                const int nButton = nPage == kDialogWelcome ? platform::kIdNext : platform::kIdFinish;
                if (!PressFrameButton(sheet, nButton)) {
                    End(Outcome::Stuck, std::string("the ") + SectionName(nPage) + " page offers no way on");
                    return;
                }
                m_bFinished = nPage == kDialogFinish;
                return;
            }
            break;
        case kDialogConnect: ActOnConnectPage(sheet, *pPage); return;
        case kDialogSystemConfiguration: ActOnSystemPage(sheet, *pPage); return;
        // The progress page comes this way: it has no step to take, so NothingToDo idles for as
        // long as timers are pending.
        default: break;
    }
    NothingToDo(sheet);
}

void CBatchDriver::ActOnConnectPage(platform::CPropertySheet& sheet, platform::CDialog& page) {
    // Steps: the port, the rate, the parity, the stop bits, Connect (or Auto
    // Detect), Next.
    switch (m_nPageStep++) {
        case 0:
            if (!PickPort(page)) {
                // An empty reply from OpenProblem leads to the plain message that the port is not
                // offered. The list is searched for m_strPortName, while the messages use
                // m_options.strPort.
                const std::string strProblem =
                    platform::CPortMap::Instance().OpenProblem(m_strPortName, m_options.strPort);
                End(Outcome::NotConnected,
                    strProblem.empty() ? "the port " + m_options.strPort + " is not offered" : strProblem);
            }
            return;
        case 1:
            if (m_options.nBaudRate && !Pick(page, kConnectBaudBox, std::to_string(*m_options.nBaudRate))) {
                End(Outcome::Stuck,
                    "the connection page does not take " + std::to_string(*m_options.nBaudRate) + " baud");
            }
            return;
        case 2:
            if (m_options.nParity && !Pick(page, kConnectParityBox, ParityEntry(*m_options.nParity))) {
                End(Outcome::Stuck, "the connection page does not take parity " + ParityEntry(*m_options.nParity));
            }
            return;
        case 3:
            if (m_options.nStopBits && !Pick(page, kConnectStopBitsBox, StopBitsEntry(*m_options.nStopBits))) {
                End(Outcome::Stuck,
                    "the connection page does not take stop bits " + StopBitsEntry(*m_options.nStopBits));
            }
            return;
        case 4: {
            if (m_options.bAutoDetect) {
                m_report.Status("searching for the instrument's settings on " + m_options.strPort);
            } else {
                // The boxes are read after the picks, so the line also shows the values of
                // settings that no option gave.
                m_report.Status("connecting on " + m_options.strPort + " at " + DescribeBoxes(page));
            }
            auto* pButton =
                page.GetDlgItemAs<platform::CPushButton>(m_options.bAutoDetect ? kConnectAutoDetect : kConnectButton);
            if (!pButton || !pButton->Click()) {
                End(Outcome::Stuck, "the connection page cannot connect now");
            }
            return;
        }
        case 5:
            // An enabled Next button is the sign that connecting worked. The result text is read
            // only to tell a port that keeps sending from one without an answer; both end as
            // NotConnected.
            if (!sheet.GetDlgItem(platform::kIdNext)->IsWindowEnabled()) {
                const platform::CWindow* pResult = page.GetDlgItem(kConnectResultBox);
                if (pResult &&
                    pResult->GetWindowText() == CCommandChannel::ErrorText(CCommandChannel::kNeverComplete)) {
                    End(Outcome::NotConnected,
                        m_options.strPort + " at " + DescribeBoxes(page) + " sends without ever completing an answer");
                    return;
                }
                // Settings given by hand may be the instrument's wrong ones.
                End(Outcome::NotConnected,
                    "no instrument answered on " + m_options.strPort + " at " + DescribeBoxes(page) +
                        (m_options.bAutoDetect ? std::string()
                                               : "; --auto-detect searches for the instrument's settings"));
                return;
            }
            m_report.Status("connected on " + m_options.strPort + " at " + DescribeBoxes(page));
            if (!PressFrameButton(sheet, platform::kIdNext)) {
                End(Outcome::Stuck, "the connection page offers no way on");
            }
            return;
        default: break;
    }
    NothingToDo(sheet);
}

void CBatchDriver::ActOnSystemPage(platform::CPropertySheet& sheet, platform::CDialog& page) {
    // The pick and the press of Next fall on separate waits, so the page can react to the chosen
    // rate before it is left. Without a rate option the first wait does nothing and the list keeps
    // its selection.
    switch (m_nPageStep++) {
        case 0:
            if (m_options.nDownloadRate) {
                const std::string strRate = std::to_string(*m_options.nDownloadRate);
                m_report.Status("download rate " + strRate + " baud");
                if (!Pick(page, kSystemRateList, strRate)) {
                    End(Outcome::Stuck,
                        "the download rate cannot be chosen now (an instrument in its boot code "
                        "takes the firmware at 9600 baud)");
                }
            }
            return;
        case 1:
            if (!PressFrameButton(sheet, platform::kIdNext)) {
                End(Outcome::Stuck, "the system configuration page offers no way on");
            }
            return;
        default: break;
    }
    NothingToDo(sheet);
}

void CBatchDriver::ActOnDetection(platform::CDialog& dialog) {
    // The step counter keeps Cancel from being pressed twice. Before the bar has been full, and
    // after a press that failed, the dialog is left to NothingToDo. Once the dialog is gone, the
    // connection page goes on at step 5, where its Next button decides the outcome.
    if (m_bSearchExhausted && m_nDialogStep == 0) {
        ++m_nDialogStep;
        m_report.Status("the search tried every setting without an answer");
        auto* pButton = dialog.GetDlgItemAs<platform::CPushButton>(platform::kIdCancel);
        if (pButton && pButton->Click()) {
            return;
        }
    }
    NothingToDo(dialog);
}
