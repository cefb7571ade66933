#pragma once
// The scripted user's rules: on a page or dialog, the things a person does
// there, one after another, each when the window waits for input.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/toolkit/headless/screen_view.h"
#include "platform/toolkit/property_sheet.h"

namespace platform {

struct UserAction {
    enum class Kind { Click, Pick, Close, Wait, WaitUntil };
    Kind kind = Kind::Click;
    int nControlId = kNoControlId;
    bool bFrame = false;  // a button of the wizard frame, not of the page
    std::string strText;  // the entry to pick, or what WaitUntil waits for
    uint32_t nMillis = 0;
    std::function<bool(const ScreenView&)> fnCondition;

    std::string Describe() const;
};

// Actions for one page or dialog. A rule starts again at each new visit of
// its window; OnVisit narrows it to one visit.
class CUserRule {
public:
    explicit CUserRule(int nDialogId) : m_nDialogId(nDialogId) {}

    // A push button of the page or dialog, or else one of the wizard frame's.
    CUserRule& Click(int nControlId);
    // A button of the wizard frame.
    CUserRule& Press(WizardButton button);
    // Picks the entry with exactly this text in a drop-down list.
    CUserRule& Pick(int nControlId, std::string strEntry);
    // Closes the window as its close box would.
    CUserRule& Close();
    // Lets time pass on the platform clock, the window running meanwhile.
    CUserRule& Wait(uint32_t nMillis);
    // Waits until the screen meets the condition; only a running timer can
    // bring that about, otherwise the script fails.
    CUserRule& WaitUntil(std::string strWhat, std::function<bool(const ScreenView&)> fnCondition);
    CUserRule& WaitForText(int nControlId, std::string strText);
    // Only on the n-th visit (1 for the first).
    CUserRule& OnVisit(int nVisit);

    int DialogId() const { return m_nDialogId; }
    bool AppliesTo(int nDialogId, int nVisit) const;
    const std::vector<UserAction>& Actions() const { return m_vecActions; }

    // The scripted user's place in the rule.
    size_t m_nNext = 0;
    uint64_t m_nWaitStartMicros = 0;
    bool m_bWaiting = false;

private:
    CUserRule& Add(UserAction::Kind kind, int nControlId = kNoControlId, std::string strText = {},
                   uint32_t nMillis = 0);

    int m_nDialogId;
    int m_nVisit = 0;
    std::vector<UserAction> m_vecActions;
};

}  // namespace platform
