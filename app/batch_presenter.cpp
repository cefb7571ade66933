/*
 * Walks the wizard without a person and reports it on the terminal. The toolkit calls in for two
 * purposes: notifications of changes, shown pages and started loops lead through BeginSection,
 * ReportText and ReportBar to Line, which prints what is new, while WaitForInput takes one step of
 * the walk and returns to the loop. m_nPageStep and m_nDialogStep remember how far the page or
 * dialog has got, so that the next wait goes on from there. End stores the outcome with its reason
 * and ends the modal loops; the owner reads both afterwards through the accessors. Message boxes
 * are answered on the spot from the options.
 */
#include "app/batch_presenter.h"

#include <optional>

#include "platform/clock.h"
#include "platform/port_map.h"
#include "platform/toolkit/controls.h"
#include "platform/toolkit/dialog.h"
#include "platform/toolkit/drop_down_list.h"
#include "platform/toolkit/headless/screen_view.h"
#include "platform/toolkit/messages.h"
#include "platform/toolkit/modal_loop.h"
#include "platform/toolkit/progress_bar.h"
#include "platform/toolkit/property_page.h"
#include "platform/toolkit/property_sheet.h"
#include "protocol/serial_settings.h"
#include "ui/question_texts.h"
#include "ui/resource_ids.h"

namespace {

constexpr int kBarWidth = 40;
// Keys of the texts on the terminal: a dialog's controls by id, the ones
// without an id by their place in the template.
constexpr int kKeysPerDialog = 100000;
// A control without an id gets 90000 plus its place: place 3 in dialog 102 gives 102 * 100000 +
// 90003 = 10290003. Keys stay distinct as long as real control ids are below 90000 and a dialog
// has no more than 10000 controls.
constexpr int kUnnamedKeys = 90000;

// The names serve as section headings and also inside the problem texts, so they must read well
// after "the"; an id without a name falls back to "window".
const char* SectionName(int nDialogId) {
    switch (nDialogId) {
        case kDialogWelcome: return "welcome";
        case kDialogConnect: return "connection";
        case kDialogSystemConfiguration: return "system configuration";
        case kDialogProgress: return "progress";
        case kDialogFinish: return "finish";
        case kDialogAutoDetect: return "automatic detection";
    }
    return "window";
}

// The place counts only for a control without an id, so a caller that has an id may pass 0 for
// nIndex.
int TextKey(int nDialogId, int nControlId, size_t nIndex) {
    return nDialogId * kKeysPerDialog +
           (nControlId != platform::kNoControlId ? nControlId : kUnnamedKeys + static_cast<int>(nIndex));
}

// Decides which controls are copied to the terminal as text, both in the snapshot of BeginSection
// and for single changes in OnChanged.
bool IsText(const platform::CControl& control) {
    return control.Kind() == platform::ControlKind::StaticText ||
           control.Kind() == platform::ControlKind::MultiLineEdit;
}

// What a line may put on a terminal: a garbled reply's bytes as \xHH.
std::string Printable(const std::string& strText) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string strOut;
    for (const char ch : strText) {
        // Plain char may be signed, so a byte such as 0x9C could be negative; the range test and
        // the index into kHex need it as 0 to 255.
        const auto n = static_cast<unsigned char>(ch);
        if (n >= 0x20 && n < 0x7F) {
            strOut += ch;
        } else if (ch == '\t') {
            strOut += ' ';
        } else {
            // The high half of the byte comes first: 0x9C gives 9 and 12, which is written as
            // \x9C.
            strOut += "\\x";
            strOut += kHex[n >> 4];
            strOut += kHex[n & 0xF];
        }
    }
    return strOut;
}

// A missing list and a list without a selection both read "(none)", so status lines can be built
// at any time without checking the page first.
std::string SelectedText(const platform::CDialog& page, int nListId) {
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
    // A code for which ParityName has no text is looked up in the box as "None"; the entry must
    // match the box's own wording because Pick compares it exactly.
    const std::string strName = ParityName(nParity);
    return strName.empty() ? "None" : strName;
}
// Only 2 selects the second entry. The command line stores one stop bit as 0, and that becomes "1"
// here like any other value.
std::string StopBitsEntry(int32_t nStopBits) { return nStopBits == 2 ? "2/1.5" : "1"; }

// Ties the start of a question's text to the name used after --answer and to the option holding
// the answer. The pointer to member lets ShowMessageBox read that option without a branch for each
// question.
struct Question {
    const char* pszTextStart;
    const char* pszName;
    std::optional<bool> ProgramOptions::*pAnswer;
};

// The wizard's questions, told apart by how their texts begin.
const Question kQuestions[] = {
    {kUpToDateQuestion, "up-to-date", &ProgramOptions::bUpToDate},
    {kLeftoverCalibrationQuestion, "leftover-calibration", &ProgramOptions::bLeftoverCalibration},
    {kLeftoverMatrixQuestion, "leftover-transform", &ProgramOptions::bLeftoverTransform},
};

}  // namespace

int ShownDialogId() {
    platform::CModalLoop* pLoop = platform::CModalLoop::Innermost();
    // Without a running loop nothing is on the screen; the 0 also makes OnChanged drop changes
    // made while dialogs are still being built.
    if (!pLoop) {
        return 0;
    }
    if (auto* pSheet = dynamic_cast<platform::CPropertySheet*>(&pLoop->Window())) {
        return pSheet->GetActivePage() ? pSheet->GetActivePage()->TemplateId() : 0;
    }
    auto* pDialog = dynamic_cast<platform::CDialog*>(&pLoop->Window());
    return pDialog ? pDialog->TemplateId() : 0;
}

// The options are copied, but the two streams are only kept as pointers and not closed here, so
// the caller must keep them open for as long as this presenter may write.
CBatchPresenter::CBatchPresenter(const ProgramOptions& options, std::string strPortName, std::FILE* pOut,
                                 std::FILE* pErr, std::function<bool()> fnStopRequested)
    : m_options(options),
      m_strPortName(std::move(strPortName)),
      m_pOut(pOut),
      m_pErr(pErr),
      m_fnStopRequested(std::move(fnStopRequested)),
      m_scope(*this) {}

CBatchPresenter::~CBatchPresenter() = default;

// ---------------------------------------------------------------- what is seen

void CBatchPresenter::Line(const std::string& strText) {
    std::fputs(strText.c_str(), m_pOut);
    std::fputc('\n', m_pOut);
    // Output to a pipe or a file is normally held back until a buffer fills; flushing after the
    // line lets a reader follow a long run as it goes.
    std::fflush(m_pOut);
}

void CBatchPresenter::Status(const std::string& strText) { Line("* " + strText); }

// Prints the heading when the page or dialog differs from the last one headed, then passes the
// visible texts to ReportText. Calling it again for the same section is cheap on output, since
// texts already written are dropped there.
void CBatchPresenter::BeginSection(int nDialogId, platform::CWindow& window) {
    if (nDialogId != m_nSection) {
        m_nSection = nDialogId;
        Line(std::string("[") + SectionName(nDialogId) + "]");
    }
    auto* pDialog = dynamic_cast<platform::CDialog*>(&window);
    if (auto* pSheet = dynamic_cast<platform::CPropertySheet*>(&window)) {
        pDialog = pSheet->GetActivePage();
    }
    // A sheet without an active page has replaced the pointer by null above, so there are no
    // controls to read.
    if (!pDialog) {
        return;
    }
    const auto& vecControls = pDialog->Controls();
    for (size_t i = 0; i < vecControls.size(); ++i) {
        const platform::CControl& control = *vecControls[i];
        if (IsText(control) && control.IsShown()) {
            ReportText(TextKey(nDialogId, control.GetDlgCtrlID(), i), control.GetWindowText());
        }
    }
}

// Compares with the text last written under this key and prints the difference, a line at a time.
// After "OK\r\n" a change to "OK\r\nS>" prints just "S>"; a text that does not begin with the old
// one is printed whole.
void CBatchPresenter::ReportText(int nKey, const std::string& strText) {
    // A key seen for the first time starts as an empty string, so an empty control prints nothing
    // until it gets a text.
    std::string& strShown = m_mapTexts[nKey];
    if (strShown == strText) {
        return;
    }
    // A text that grows (the instrument's replies) shows only what it gained.
    const bool bGrown = !strShown.empty() && strText.rfind(strShown, 0) == 0;
    const std::string strNew = bGrown ? strText.substr(strShown.size()) : strText;
    // The complete text is kept, not just the new part, because the next call compares against all
    // of it.
    strShown = strText;
    size_t nFrom = 0;
    // For "ab\r\ncd" the ends found are 2, 3 and 6, giving "ab", an empty part between the two
    // line-end characters, and "cd". nFrom then becomes 7, past the size of 6, which ends the
    // loop.
    while (nFrom <= strNew.size()) {
        size_t nEnd = strNew.find_first_of("\r\n", nFrom);
        if (nEnd == std::string::npos) {
            nEnd = strNew.size();
        }
        std::string strPart = strNew.substr(nFrom, nEnd - nFrom);
        // Trailing blanks are cut and a part holding nothing else is skipped, which also removes
        // the empty part between \r and \n. Leading blanks stay.
        const size_t nLast = strPart.find_last_not_of(" \t");
        if (nLast != std::string::npos) {
            Line("  " + Printable(strPart.substr(0, nLast + 1)));
        }
        nFrom = nEnd + 1;
    }
}

// Prints a bar when it has moved into another tenth of its range. With a range of 0 to 200 and
// position 50 the tenth is 2, 10 of the 40 places are filled and the figure is 25%. The position
// must lie within the range, as the counts of filled and open places are turned into unsigned
// sizes.
void CBatchPresenter::ReportBar(int nDialogId, int nControlId, int nLower, int nUpper, int nPosition) {
    // An empty range would divide by zero below.
    if (nUpper <= nLower) {
        return;
    }
    const int nDone = nPosition - nLower;
    const int nSpan = nUpper - nLower;
    const int nTenths = nDone * 10 / nSpan;
    // A new entry starts at 0, so a bar prints nothing before it reaches its first tenth.
    int& nShown = m_mapBarTenths[TextKey(nDialogId, nControlId, 0)];
    if (nTenths == nShown) {
        return;
    }
    nShown = nTenths;
    const int nFilled = nDone * kBarWidth / nSpan;
    char szPercent[16];
    std::snprintf(szPercent, sizeof szPercent, "] %3d%%", nDone * 100 / nSpan);
    Line("  [" + std::string(static_cast<size_t>(nFilled), '#') + std::string(static_cast<size_t>(kBarWidth - nFilled), '.') +
         szPercent);
}

// Handles changes of controls that sit directly in a dialog or page; anything else leaves pDialog
// null and is ignored. The section is settled first, so that a heading stands above the first text
// or bar that belongs to it.
void CBatchPresenter::OnChanged(platform::CWindow& window, platform::Change what) {
    auto* pControl = dynamic_cast<platform::CControl*>(&window);
    auto* pDialog = pControl ? dynamic_cast<platform::CDialog*>(pControl->GetParent()) : nullptr;
    if (!pDialog) {
        return;
    }
    const int nDialogId = pDialog->TemplateId();
    if (nDialogId != m_nSection) {
        // Until the page or dialog is shown, its snapshot tells it all.
        if (nDialogId != ShownDialogId()) {
            return;
        }
        // ShownDialogId has just matched this dialog's id and answers 0 without a loop, so
        // Innermost has a window to give. If the changed text is in this snapshot, the ReportText
        // call further down finds it already written and stays silent.
        BeginSection(nDialogId, platform::CModalLoop::Innermost()->Window());
    }
    const int nId = pControl->GetDlgCtrlID();
    // A text may be set while its control is hidden, so becoming visible counts as well as a new
    // text. Controls without an id are left to the snapshot, because their key needs a place that
    // is not known here.
    if (IsText(*pControl) && (what == platform::Change::Text || what == platform::Change::Visible) &&
        pControl->IsShown() && nId != platform::kNoControlId) {
        ReportText(TextKey(nDialogId, nId, 0), pControl->GetWindowText());
    }
    if (auto* pBar = dynamic_cast<platform::CProgressBar*>(pControl)) {
        if (what == platform::Change::Range) {
            // A new range means a new piece of work, and forgetting the old tenth lets its bar be
            // printed from the first tenth again.
            m_mapBarTenths[TextKey(nDialogId, nId, 0)] = 0;
        } else if (what == platform::Change::Position) {
            ReportBar(nDialogId, nId, pBar->GetLower(), pBar->GetUpper(), pBar->GetPos());
            if (nDialogId == kDialogAutoDetect && pBar->GetUpper() > pBar->GetLower() &&
                pBar->GetPos() >= pBar->GetUpper()) {
                // Every setting tried once over: the search starts again.
                m_bSearchExhausted = true;
            }
        }
    }
}

// The visit is counted before the page is acted on, since ActOnPage ends the run at a count above
// 1. The step goes back to 0 because each page numbers its steps from there.
void CBatchPresenter::OnPageShown(platform::CPropertySheet& sheet, platform::CPropertyPage& page) {
    ++m_mapVisits[page.TemplateId()];
    m_nPageStep = 0;
    BeginSection(page.TemplateId(), sheet);
}

void CBatchPresenter::OnModalLoopStarted(platform::CModalLoop& loop) {
    if (auto* pDialog = dynamic_cast<platform::CDialog*>(&loop.Window())) {
        // The dialog has a counter of its own because it may run on top of a page: the connection
        // page stays at its step while the search is open and goes on from it afterwards.
        m_nDialogStep = 0;
        m_bSearchExhausted = false;
        BeginSection(pDialog->TemplateId(), *pDialog);
    }
}

// Anything but a yes-or-no box is answered Ok. A yes-or-no box is matched by the start of its text
// and answered from the options, with No for an unknown question and for one whose option was not
// set.
platform::BoxAnswer CBatchPresenter::ShowMessageBox(const platform::MessageBoxRequest& request) {
    // Both streams may end on the same terminal, so what was reported so far is pushed out before
    // the box's text.
    std::fflush(m_pOut);
    const std::string& strText = request.strText;
    std::fprintf(m_pErr, "%s: %s%s", platform::BoxIconName(request.icon), strText.c_str(),
                 !strText.empty() && strText.back() == '\n' ? "" : "\n");
    platform::BoxAnswer answer = platform::BoxAnswer::Ok;
    if (request.buttons == platform::BoxButtons::YesNo) {
        std::string strWhy = "no option answers this question";
        answer = platform::BoxAnswer::No;
        for (const Question& question : kQuestions) {
            if (strText.rfind(question.pszTextStart, 0) != 0) {
                continue;
            }
            // Unset and "no" give the same answer but a different reason: unset adds ", the
            // default" to "--answer up-to-date=no".
            const std::optional<bool>& bAnswer = m_options.*question.pAnswer;
            answer = bAnswer.value_or(false) ? platform::BoxAnswer::Yes : platform::BoxAnswer::No;
            strWhy = std::string("--answer ") + question.pszName + "=" + (bAnswer.value_or(false) ? "yes" : "no") +
                     (bAnswer ? "" : ", the default");
        }
        std::fprintf(m_pErr, "answered %s (%s)\n", platform::BoxAnswerName(answer), strWhy.c_str());
    }
    std::fflush(m_pErr);
    return answer;
}

// ---------------------------------------------------------------- what is done

void CBatchPresenter::End(Outcome eOutcome, const std::string& strProblem) {
    // A later call replaces the outcome and the reason, so callers return right after ending the
    // run.
    m_eOutcome = eOutcome;
    m_strProblem = strProblem;
    platform::CModalLoop::EndAll(-1);
}

// With a timer pending the thread sleeps until it is woken and then lets the loop go on. Without
// one nothing can change the window any more, so the run ends as stuck with a description of the
// screen.
void CBatchPresenter::NothingToDo(platform::CWindow& window) {
    if (platform::CModalLoop::TimersPending()) {
        platform::IdleUntil(platform::CClock::kUntilWoken);
        return;
    }
    End(Outcome::Stuck, std::string("the ") + SectionName(ShownDialogId()) +
                            " waits for input that no option gives\n" + platform::CaptureScreen(window).Describe());
}

// Returns false for a button that is missing, hidden or disabled, as a person could not press it
// either; the caller decides whether that ends the run.
bool CBatchPresenter::PressFrameButton(platform::CPropertySheet& sheet, int nId) {
    auto* pButton = dynamic_cast<platform::CPushButton*>(sheet.GetDlgItem(nId));
    if (!pButton || !pButton->IsWindowVisible() || !pButton->IsWindowEnabled()) {
        return false;
    }
    return pButton->Click();
}

// The entry must match exactly. A missing list yields kNoSelection, which stops the condition
// before pList is used.
bool CBatchPresenter::Pick(platform::CDialog& page, int nListId, const std::string& strEntry) {
    auto* pList = page.GetDlgItemAs<platform::CDropDownList>(nListId);
    const int nIndex = pList ? pList->FindStringExact(strEntry) : platform::kNoSelection;
    return nIndex != platform::kNoSelection && pList->IsWindowEnabled() && pList->Pick(nIndex);
}

// Returns true when a cancel button was pressed and this wait is used up, false when the walk
// should go on as usual.
bool CBatchPresenter::CancelIfAsked(platform::CWindow& window) {
    // Closing the search dialog leaves the wizard behind it open, so once the outcome is Cancelled
    // the next waits keep cancelling without asking the stop function again. That function may be
    // empty.
    if (m_eOutcome != Outcome::Cancelled && !(m_fnStopRequested && m_fnStopRequested())) {
        return false;
    }
    if (auto* pSheet = dynamic_cast<platform::CPropertySheet*>(&window)) {
        const int nPage = pSheet->GetActivePage() ? pSheet->GetActivePage()->TemplateId() : 0;
        // Once the instrument is being changed, the run goes on to its end.
        const bool bBeforeUpgrade =
            nPage == kDialogWelcome || nPage == kDialogConnect || nPage == kDialogSystemConfiguration;
        const platform::CControl* pCancel = pSheet->GetDlgItem(platform::kIdCancel);
        if (!bBeforeUpgrade || !pCancel || !pCancel->IsWindowVisible() || !pCancel->IsWindowEnabled()) {
            return false;
        }
        Status("cancelled");
        PressFrameButton(*pSheet, platform::kIdCancel);
    } else if (auto* pDialog = dynamic_cast<platform::CDialog*>(&window)) {
        // The search first; the connection page then tries once more, as
        // it does after any search, before the wizard can be cancelled.
        auto* pButton = pDialog->GetDlgItemAs<platform::CPushButton>(platform::kIdCancel);
        if (!pButton || !pButton->Click()) {
            return false;
        }
    }
    m_eOutcome = Outcome::Cancelled;
    return true;
}

// Takes one step per call. A stop request comes first, then the wizard's page or the search
// dialog; any other window ends the run, because waiting on it would have no end.
void CBatchPresenter::WaitForInput(platform::CModalLoop& loop) {
    platform::CWindow& window = loop.Window();
    if (CancelIfAsked(window)) {
        return;
    }
    if (auto* pSheet = dynamic_cast<platform::CPropertySheet*>(&window)) {
        ActOnPage(*pSheet);
        return;
    }
    auto* pDialog = dynamic_cast<platform::CDialog*>(&window);
    if (pDialog && pDialog->TemplateId() == kDialogAutoDetect) {
        ActOnDetection(*pDialog);
        return;
    }
    End(Outcome::Stuck, "a window that an unattended run does not know waits for input\n" +
                            platform::CaptureScreen(window).Describe());
}

void CBatchPresenter::ActOnPage(platform::CPropertySheet& sheet) {
    platform::CPropertyPage* pPage = sheet.GetActivePage();
    const int nPage = pPage ? pPage->TemplateId() : 0;
    // A second visit means that the steps already taken did not lead on, and repeating them could
    // go round for ever.
    if (m_mapVisits[nPage] > 1) {
        End(Outcome::Stuck, std::string("the wizard came back to the ") + SectionName(nPage) + " page");
        return;
    }
    switch (nPage) {
        case kDialogWelcome:
        case kDialogFinish:
            // The button is pressed once. If the page still waits after that, NothingToDo decides
            // whether a timer may yet move it.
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
        case kDialogConnect:
            ActOnConnectPage(sheet, *pPage);
            return;
        case kDialogSystemConfiguration:
            ActOnSystemPage(sheet, *pPage);
            return;
        default:
            break;
    }
    NothingToDo(sheet);
}

// The step is raised as it is read, so a choice is tried once and a step without an option simply
// uses up one wait. Failing to pick the port or finding Next disabled means NotConnected; the
// other failures mean Stuck.
void CBatchPresenter::ActOnConnectPage(platform::CPropertySheet& sheet, platform::CDialog& page) {
    // Steps: the port, the rate, the parity, the stop bits, Connect (or Auto
    // Detect), Next.
    switch (m_nPageStep++) {
        case 0:
            if (!Pick(page, kConnectPortBox, m_strPortName)) {
                // The port map may know why the port cannot be opened; its reason is preferred to
                // the plain statement that the port is not offered.
                const std::string strProblem =
                    platform::CPortMap::Instance().OpenProblem(m_strPortName, m_options.strPort);
                End(Outcome::NotConnected, strProblem.empty() ? "the port " + m_options.strPort + " is not offered"
                                                              : strProblem);
            }
            return;
        case 1:
            if (m_options.nBaudRate && !Pick(page, kConnectBaudBox, std::to_string(*m_options.nBaudRate))) {
                End(Outcome::Stuck, "the connection page does not take " + std::to_string(*m_options.nBaudRate) + " baud");
            }
            return;
        case 2:
            if (m_options.nParity && !Pick(page, kConnectParityBox, ParityEntry(*m_options.nParity))) {
                End(Outcome::Stuck, "the connection page does not take parity " + ParityEntry(*m_options.nParity));
            }
            return;
        case 3:
            if (m_options.nStopBits && !Pick(page, kConnectStopBitsBox, StopBitsEntry(*m_options.nStopBits))) {
                End(Outcome::Stuck, "the connection page does not take stop bits " + StopBitsEntry(*m_options.nStopBits));
            }
            return;
        case 4: {
            // The status goes out before the click, so that it stands above whatever the
            // connection attempt or the search reports.
            if (m_options.bAutoDetect) {
                Status("searching for the instrument's settings on " + m_options.strPort);
            } else {
                Status("connecting on " + m_options.strPort + " at " + DescribeBoxes(page));
            }
            auto* pButton = page.GetDlgItemAs<platform::CPushButton>(m_options.bAutoDetect ? kConnectAutoDetect
                                                                                              : kConnectButton);
            if (!pButton || !pButton->Click()) {
                End(Outcome::Stuck, "the connection page cannot connect now");
            }
            return;
        }
        case 5:
            // An enabled Next button is taken as the sign that an instrument answered, both after
            // Connect and after a search.
            if (!sheet.GetDlgItem(platform::kIdNext)->IsWindowEnabled()) {
                End(Outcome::NotConnected,
                    "no instrument answered on " + m_options.strPort + " at " + DescribeBoxes(page));
                return;
            }
            Status("connected on " + m_options.strPort + " at " + DescribeBoxes(page));
            if (!PressFrameButton(sheet, platform::kIdNext)) {
                End(Outcome::Stuck, "the connection page offers no way on");
            }
            return;
        default:
            break;
    }
    NothingToDo(sheet);
}

void CBatchPresenter::ActOnSystemPage(platform::CPropertySheet& sheet, platform::CDialog& page) {
    switch (m_nPageStep++) {
        case 0:
            // Without a download rate among the options the page keeps the rate it shows, and the
            // next wait presses Next.
            if (m_options.nDownloadRate) {
                const std::string strRate = std::to_string(*m_options.nDownloadRate);
                Status("download rate " + strRate + " baud");
                if (!Pick(page, kSystemRateList, strRate)) {
                    End(Outcome::Stuck, "the download rate cannot be chosen now (an instrument in its boot code "
                                        "takes the firmware at 9600 baud)");
                }
            }
            return;
        case 1:
            if (!PressFrameButton(sheet, platform::kIdNext)) {
                End(Outcome::Stuck, "the system configuration page offers no way on");
            }
            return;
        default:
            break;
    }
    NothingToDo(sheet);
}

// Leaves the search alone until OnChanged has seen its bar reach the end, then presses Cancel
// once. The connection page behind it then goes on to its check of the Next button.
void CBatchPresenter::ActOnDetection(platform::CDialog& dialog) {
    if (m_bSearchExhausted && m_nDialogStep == 0) {
        ++m_nDialogStep;
        Status("the search tried every setting without an answer");
        auto* pButton = dialog.GetDlgItemAs<platform::CPushButton>(platform::kIdCancel);
        if (pButton && pButton->Click()) {
            return;
        }
    }
    NothingToDo(dialog);
}
