/*
 * Builds the list of actions that the scripted user later works through; nothing is carried out
 * here. Each building call appends an action and returns the rule, so calls can be chained, while
 * OnVisit limits the whole rule wherever it stands in the chain.
 */
#include "platform/testing/user_script.h"

#include <utility>

#include "platform/toolkit/messages.h"

namespace platform {

// Worded to follow "the script wants to" in a failure text.
std::string UserAction::Describe() const {
    switch (kind) {
        case Kind::Click: return (bFrame ? "press the frame's " : "click ") + std::to_string(nControlId);
        case Kind::Pick: return "pick \"" + strText + "\" in " + std::to_string(nControlId);
        case Kind::Close: return "close the window";
        case Kind::Wait: return "wait " + std::to_string(nMillis) + " ms";
        case Kind::WaitUntil: return "wait until " + strText;
    }
    return "?";
}

CUserRule& CUserRule::Add(UserAction::Kind kind, int nControlId, std::string strText, uint32_t nMillis) {
    UserAction action;
    action.kind = kind;
    action.nControlId = nControlId;
    action.strText = std::move(strText);
    action.nMillis = nMillis;
    m_vecActions.push_back(std::move(action));
    return *this;
}

CUserRule& CUserRule::Click(int nControlId) { return Add(UserAction::Kind::Click, nControlId); }

CUserRule& CUserRule::Press(WizardButton button) {
    // Indexed by the enumerator's value, so the order must match WizardButton and each button
    // needs an entry.
    static constexpr int kIds[] = {kIdBack, kIdNext, kIdFinish, kIdCancel, kIdHelp};
    Click(kIds[static_cast<size_t>(button)]);
    m_vecActions.back().bFrame = true;
    return *this;
}

CUserRule& CUserRule::Pick(int nControlId, std::string strEntry) {
    return Add(UserAction::Kind::Pick, nControlId, std::move(strEntry));
}

CUserRule& CUserRule::Close() { return Add(UserAction::Kind::Close); }

CUserRule& CUserRule::Wait(uint32_t nMillis) { return Add(UserAction::Kind::Wait, kNoControlId, {}, nMillis); }

CUserRule& CUserRule::WaitUntil(std::string strWhat, std::function<bool(const ScreenView&)> fnCondition) {
    Add(UserAction::Kind::WaitUntil, kNoControlId, std::move(strWhat));
    // Must hold a callable: calling an empty std::function throws.
    m_vecActions.back().fnCondition = std::move(fnCondition);
    return *this;
}

CUserRule& CUserRule::WaitForText(int nControlId, std::string strText) {
    // Composed before the lambda takes strText by move.
    const std::string strWhat = std::to_string(nControlId) + " reads \"" + strText + "\"";
    return WaitUntil(strWhat, [nControlId, strText = std::move(strText)](const ScreenView& screen) {
        const ControlView* pView = screen.Find(nControlId);
        // A control not on the screen counts as not yet there, and the text must match in full.
        return pView && pView->strText == strText;
    });
}

CUserRule& CUserRule::OnVisit(int nVisit) {
    m_nVisit = nVisit;
    return *this;
}

bool CUserRule::AppliesTo(int nDialogId, int nVisit) const {
    // Visits count from 1, which leaves 0 to mean any visit.
    return nDialogId == m_nDialogId && (m_nVisit == 0 || m_nVisit == nVisit);
}

}  // namespace platform
