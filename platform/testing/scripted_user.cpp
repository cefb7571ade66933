/*
 * Plays a person at the toolkit's windows by script and records what was shown. Notices from the
 * toolkit mark the picture as changed, and a page shown or a dialog's loop started counts as a
 * visit, which rewinds the rules for that id. When a modal loop waits, WaitForInput takes a screen
 * and tries one action of the first rule with work left; if that cannot go on, it idles while a
 * timer may help and fails otherwise. Message boxes and folder choosers are answered on the spot.
 * Fail only stores the reason; the loops are ended in WaitForInput.
 */
#include "platform/testing/scripted_user.h"

#include <cstdint>
#include <utility>

#include "platform/clock.h"
#include "platform/toolkit/controls.h"
#include "platform/toolkit/dialog.h"
#include "platform/toolkit/drop_down_list.h"
#include "platform/toolkit/messages.h"
#include "platform/toolkit/modal_loop.h"
#include "platform/toolkit/property_page.h"
#include "platform/toolkit/property_sheet.h"
#include "platform/toolkit/timers.h"

namespace platform {

namespace {
uint64_t NowMillis() { return Clock().NowMicros() / 1000; }

// The page or dialog a window belongs to, and the window that holds its
// controls.
int DialogIdOf(CWindow& window) {
    // A sheet goes by the id of its active page, so a wizard's rules are written page by page. 0
    // means that there is no id: a sheet without a page, or a window of another kind.
    if (auto* pSheet = dynamic_cast<CPropertySheet*>(&window)) {
        const CPropertyPage* pPage = pSheet->GetActivePage();
        return pPage ? pPage->TemplateId() : 0;
    }
    if (auto* pDialog = dynamic_cast<CDialog*>(&window)) {
        return pDialog->TemplateId();
    }
    return 0;
}

// Looks on the page or dialog first and then on the sheet's own frame. With bFrame the page is
// passed over, which reaches a frame button even when the page has a control with the same id; in
// a plain dialog bFrame finds nothing.
CControl* FindControl(CWindow& window, int nId, bool bFrame = false) {
    CDialog* pDialog = dynamic_cast<CDialog*>(&window);
    CPropertySheet* pSheet = dynamic_cast<CPropertySheet*>(&window);
    if (pSheet) {
        pDialog = pSheet->GetActivePage();
    }
    if (pDialog && !bFrame) {
        if (CControl* pControl = pDialog->GetDlgItem(nId)) {
            return pControl;
        }
    }
    return pSheet ? pSheet->GetDlgItem(nId) : nullptr;
}

std::string Quote(const std::string& str) { return "\"" + str + "\""; }

// Says why a person could not use the control; an empty text means it can be used.
std::string Unusable(const CControl& control) {
    if (!control.IsWindowVisible()) {
        return "is hidden";
    }
    if (!control.IsWindowEnabled()) {
        return "is disabled";
    }
    return {};
}
}  // namespace

CScriptedUser::CScriptedUser() : m_scope(*this) {}

CScriptedUser::~CScriptedUser() = default;

// A deque leaves references to its elements valid when one is added at the end, so a rule returned
// earlier can still be extended after further calls.
CUserRule& CScriptedUser::On(int nDialogId) { return m_queRules.emplace_back(nDialogId); }

void CScriptedUser::AnswerBox(std::string strTextPrefix, BoxAnswer answer) {
    m_vecBoxRules.push_back({std::move(strTextPrefix), answer});
}

// The pointer leads into m_vecScreens and is good only until the next screen is added.
const ScreenView* CScriptedUser::LastScreen(int nDialogId) const {
    for (auto it = m_vecScreens.rbegin(); it != m_vecScreens.rend(); ++it) {
        if (it->nDialogId == nDialogId) {
            return &*it;
        }
    }
    return nullptr;
}

std::vector<std::string> CScriptedUser::ValuesOf(int nDialogId, int nControlId, Change what) const {
    std::vector<std::string> vecValues;
    for (const ChangeView& change : m_vecChanges) {
        if (change.target == ChangeView::Target::Control && change.nDialogId == nDialogId &&
            change.nControlId == nControlId && change.what == what) {
            vecValues.push_back(change.strValue);
        }
    }
    return vecValues;
}

// This notice and the next three only raise the count, which makes TakeScreen capture the window
// anew.
void CScriptedUser::OnWindowCreated(CWindow&) { ++m_nNotices; }

void CScriptedUser::OnWindowDestroyed(CWindow&) { ++m_nNotices; }

void CScriptedUser::OnFocusChanged(CWindow*) { ++m_nNotices; }

void CScriptedUser::OnModalLoopEnded(CModalLoop&) { ++m_nNotices; }

void CScriptedUser::OnChanged(CWindow& window, Change what) {
    ++m_nNotices;
    ChangeView change;
    change.nMillis = NowMillis();
    change.what = what;
    change.strValue = ChangeValue(window, what);
    if (auto* pControl = dynamic_cast<CControl*>(&window)) {
        change.target = ChangeView::Target::Control;
        change.nControlId = pControl->GetDlgCtrlID();
        CWindow* pParent = pControl->GetParent();
        // Controls of the sheet's frame are filed under 0, since DialogIdOf would give them the id
        // of whichever page is active.
        change.nDialogId = pParent && !dynamic_cast<CPropertySheet*>(pParent) ? DialogIdOf(*pParent) : 0;
    } else if (!dynamic_cast<CPropertySheet*>(&window)) {
        change.nDialogId = DialogIdOf(window);
    }
    m_vecChanges.push_back(std::move(change));
}

void CScriptedUser::OnCursorChanged(Cursor cursor) {
    ++m_nNotices;
    ChangeView change;
    change.nMillis = NowMillis();
    change.target = ChangeView::Target::Cursor;
    change.strValue = cursor == Cursor::Wait ? "wait" : "arrow";
    m_vecChanges.push_back(std::move(change));
}

void CScriptedUser::Visit(int nDialogId) {
    ++m_mapVisits[nDialogId];
    m_vecShown.push_back(nDialogId);
    // Every rule for the id starts over, whichever visit it is meant for, and a wait that was half
    // done begins again from zero.
    for (CUserRule& rule : m_queRules) {
        if (rule.DialogId() == nDialogId) {
            rule.m_nNext = 0;
            rule.m_bWaiting = false;
        }
    }
}

void CScriptedUser::OnPageShown(CPropertySheet&, CPropertyPage& page) {
    ++m_nNotices;
    Visit(page.TemplateId());
}

void CScriptedUser::OnModalLoopStarted(CModalLoop& loop) {
    ++m_nNotices;
    // A sheet's pages are counted by OnPageShown; counting its loop as well would make the first
    // page's first visit look like two.
    if (!dynamic_cast<CPropertySheet*>(&loop.Window())) {
        Visit(DialogIdOf(loop.Window()));
    }
}

void CScriptedUser::TakeScreen(CWindow& window) {
    // A loop waiting on a virtual clock asks once a millisecond.
    if (&window == m_pScreenWindow && m_nNotices == m_nScreenNotices) {
        return;
    }
    m_pScreenWindow = &window;
    m_nScreenNotices = m_nNotices;
    ScreenView screen = CaptureScreen(window);
    // Only the last screen is compared: a notice that changed nothing visible adds no screen,
    // while going from A to B and back to A records three.
    if (m_vecScreens.empty() || !m_vecScreens.back().SameContent(screen)) {
        m_vecScreens.push_back(std::move(screen));
    }
}

// Rules are tried in the order they were added, and one that has run out gives way to the next.
// With On(10).Click(1) and then On(10).OnVisit(2).Click(3), the first visit clicks 1, and the
// second clicks 1 and then 3 if the window is still waiting.
CUserRule* CScriptedUser::ActiveRule(int nDialogId) {
    const int nVisit = m_mapVisits[nDialogId];
    for (CUserRule& rule : m_queRules) {
        if (rule.AppliesTo(nDialogId, nVisit) && rule.m_nNext < rule.Actions().size()) {
            return &rule;
        }
    }
    return nullptr;
}

// Tries the action at the rule's current place and moves the place on only when it is done. A
// blocked action stays current and is tried again at the next wait; strWhy then holds the reason.
CScriptedUser::Outcome CScriptedUser::Perform(CUserRule& rule, CWindow& window, std::string& strWhy) {
    const UserAction& action = rule.Actions()[rule.m_nNext];
    switch (action.kind) {
        case UserAction::Kind::Click: {
            CControl* pControl = FindControl(window, action.nControlId, action.bFrame);
            auto* pButton = dynamic_cast<CPushButton*>(pControl);
            if (!pButton) {
                strWhy = "there is no button " + std::to_string(action.nControlId);
                return Outcome::Blocked;
            }
            strWhy = Unusable(*pButton);
            if (!strWhy.empty()) {
                strWhy = "button " + std::to_string(action.nControlId) + " " + Quote(pButton->GetWindowText()) + " " +
                         strWhy;
                return Outcome::Blocked;
            }
            // The click may show other pages and dialogs: the rule moves on first.
            ++rule.m_nNext;
            // A page shown again during the click rewinds this rule to 0; moving on afterwards
            // would skip the first action of the new visit.
            pButton->Click();
            return Outcome::Done;
        }
        case UserAction::Kind::Pick: {
            auto* pList = dynamic_cast<CDropDownList*>(FindControl(window, action.nControlId));
            if (!pList) {
                strWhy = "there is no drop-down list " + std::to_string(action.nControlId);
                return Outcome::Blocked;
            }
            const int nIndex = pList->FindStringExact(action.strText);
            strWhy = Unusable(*pList);
            // A hidden or disabled list is reported as such, ahead of a missing entry.
            if (strWhy.empty() && nIndex == kNoSelection) {
                strWhy = "has no entry " + Quote(action.strText);
            }
            if (!strWhy.empty()) {
                strWhy = "list " + std::to_string(action.nControlId) + " " + strWhy;
                return Outcome::Blocked;
            }
            ++rule.m_nNext;
            pList->Pick(nIndex);
            return Outcome::Done;
        }
        case UserAction::Kind::Close:
            ++rule.m_nNext;
            window.SendMessage(WM_CLOSE);
            return Outcome::Done;
        case UserAction::Kind::Wait:
            if (!rule.m_bWaiting) {
                rule.m_bWaiting = true;
                rule.m_nWaitStartMicros = Clock().NowMicros();
            }
            // The time runs from the first try: Wait(250) first tried at 1,000,000 us is done at
            // the first try from 1,250,000 us on. The product is taken in 64 bits because more
            // than 4,294,967 ms would overflow 32.
            if (Clock().NowMicros() - rule.m_nWaitStartMicros >= uint64_t{action.nMillis} * 1000) {
                rule.m_bWaiting = false;
                ++rule.m_nNext;
                return Outcome::Done;
            }
            return Outcome::Waiting;
        case UserAction::Kind::WaitUntil:
            // Captures afresh at each try, because TakeScreen skips a window about which no notice
            // came.
            if (action.fnCondition(CaptureScreen(window))) {
                ++rule.m_nNext;
                return Outcome::Done;
            }
            // Blocked, not Waiting: time alone does not end this wait, so the caller must check
            // that a timer can still change the window.
            strWhy = "it never came to pass that " + action.strText;
            return Outcome::Blocked;
    }
    return Outcome::Blocked;
}

void CScriptedUser::WaitForInput(CModalLoop& loop) {
    CWindow& window = loop.Window();
    TakeScreen(window);
    // A failure noted elsewhere, such as a box nobody answers, takes effect here, as each loop
    // comes to wait again.
    if (Failed()) {
        loop.End(-1);
        return;
    }
    const int nDialogId = DialogIdOf(window);
    std::string strWhy;
    // Counts over the user's whole life, not per window, and includes finished waits.
    if (m_nActionsDone >= kMaxActions) {
        Fail("the script goes round in circles: " + std::to_string(kMaxActions) + " actions done", &window);
        loop.End(-1);
        return;
    }
    bool bAwaitsTheScreen = false;
    if (CUserRule* pRule = ActiveRule(nDialogId)) {
        const UserAction& action = pRule->Actions()[pRule->m_nNext];
        const std::string strAction = action.Describe();
        // What the script waits for may come with a refresh of the window.
        bAwaitsTheScreen = action.kind == UserAction::Kind::WaitUntil;
        switch (Perform(*pRule, window, strWhy)) {
            case Outcome::Done: ++m_nActionsDone; return;
            case Outcome::Waiting: Idle(); return;
            case Outcome::Blocked: strWhy = "the script wants to " + strAction + ", but " + strWhy; break;
        }
    } else {
        strWhy = "the script has nothing (more) to do here";
    }
    // Nothing the user does now; a timer may still change the window.
    if (CModalLoop::TimersPending() || (bAwaitsTheScreen && ThreadTimers().AnyRefreshing())) {
        // The same action is tried again at the next wait, as a timer may have enabled the button
        // by then. Refreshing timers are considered only for WaitUntil; for other actions they do
        // not put off the failure.
        Idle();
        return;
    }
    Fail("the window waits for input that will never come: " + strWhy + "; no timer runs", &window);
    loop.End(-1);
}

void CScriptedUser::AnswerFolder(std::optional<std::string> strFolder) {
    m_queFolderAnswers.push_back(std::move(strFolder));
}

std::optional<std::string> CScriptedUser::ChooseFolder(const FolderRequest& request) {
    m_vecFolderRequests.push_back(request);
    if (m_queFolderAnswers.empty()) {
        // The caller sees the same result as for a cancelled chooser; only the stored failure
        // tells the two apart.
        Fail("nobody answers the folder chooser " + Quote(request.strCaption), nullptr);
        return std::nullopt;
    }
    std::optional<std::string> strFolder = std::move(m_queFolderAnswers.front());
    m_queFolderAnswers.pop_front();
    return strFolder;
}

BoxAnswer CScriptedUser::ShowMessageBox(const MessageBoxRequest& request) {
    BoxView box;
    box.nMillis = NowMillis();
    box.request = request;
    if (CModalLoop* pLoop = CModalLoop::Innermost()) {
        box.nDialogId = DialogIdOf(pLoop->Window());
        TakeScreen(pLoop->Window());
    }
    // The answer given when no rule fits, so that the caller can carry on until a loop waits and
    // is ended by the failure.
    box.answer = request.buttons == BoxButtons::Ok ? BoxAnswer::Ok : BoxAnswer::No;
    const BoxRule* pMatch = nullptr;
    // A rule is not used up and may answer many boxes. The first match settles it even if its
    // answer does not fit the buttons: "Disk" added before "Disk full" answers both texts.
    for (const BoxRule& rule : m_vecBoxRules) {
        if (request.strText.starts_with(rule.strPrefix)) {
            pMatch = &rule;
            break;
        }
    }
    const std::string strBox = "message box (" + std::string(BoxIconName(request.icon)) + ") " + Quote(request.strText);
    if (!pMatch) {
        Fail("nobody answers the " + strBox, nullptr);
    } else if (!IsAnswerOf(request.buttons, pMatch->answer)) {
        Fail("the script answers " + std::string(BoxAnswerName(pMatch->answer)) + " to the " + strBox +
                 ", which has no such button",
             nullptr);
    } else {
        box.answer = pMatch->answer;
        box.bScripted = true;
    }
    m_vecBoxes.push_back(box);
    return box.answer;
}

// Keeps the first failure, so that its consequences do not hide it. The text reads like "at 1500
// ms on 102 (visit 2): reason", followed by the screen. Without a window the innermost loop's is
// used, and with no loop running both the id and the screen are left out.
void CScriptedUser::Fail(const std::string& strWhy, CWindow* pWindow) {
    if (Failed()) {
        return;
    }
    m_strFailure = "at " + std::to_string(NowMillis()) + " ms";
    CModalLoop* pLoop = CModalLoop::Innermost();
    CWindow* pShown = pWindow ? pWindow : pLoop ? &pLoop->Window() : nullptr;
    if (pShown) {
        const int nDialogId = DialogIdOf(*pShown);
        m_strFailure += " on " + std::to_string(nDialogId) + " (visit " + std::to_string(m_mapVisits[nDialogId]) + ")";
    }
    m_strFailure += ": " + strWhy;
    if (pShown) {
        m_strFailure += "\n" + CaptureScreen(*pShown).Describe();
    }
}

}  // namespace platform
