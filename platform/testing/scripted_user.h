#pragma once
// The headless presenter: a scripted user who acts by rules and a record of
// everything a person would have seen. When a window waits for input that
// neither the script nor a running timer will give, the user records a
// failure and ends every modal loop with -1, so a test fails with the reason
// instead of hanging.
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/toolkit/headless/screen_view.h"
#include "platform/testing/user_script.h"
#include "platform/toolkit/presenter.h"

namespace platform {

class CScriptedUser : public CPresenter {
public:
    // A script that walks the same pages for ever would hang without time
    // passing; past this many actions it fails.
    static constexpr size_t kMaxActions = 100000;

    // Becomes the thread's presenter for its lifetime.
    CScriptedUser();
    ~CScriptedUser() override;

    // Rules for a wizard page or a modal dialog, by template id.
    CUserRule& On(int nDialogId);
    // Answers every box whose text starts with the prefix; the first rule
    // that matches wins.
    void AnswerBox(std::string strTextPrefix, BoxAnswer answer);
    // Answers the next folder chooser with this folder, or cancels it
    // (nothing); answers are used in the order given.
    void AnswerFolder(std::optional<std::string> strFolder);

    // The record. A screen is taken whenever a loop waits for input and the
    // picture has changed since the last one, and whenever a box appears.
    const std::vector<ScreenView>& Screens() const { return m_vecScreens; }
    // The last screen of the page or dialog; null when it was never seen.
    const ScreenView* LastScreen(int nDialogId) const;
    // Pages and dialogs in the order they were shown.
    const std::vector<int>& Shown() const { return m_vecShown; }
    const std::vector<BoxView>& Boxes() const { return m_vecBoxes; }
    const std::vector<ChangeView>& Changes() const { return m_vecChanges; }
    // Every folder chooser shown, as asked.
    const std::vector<FolderRequest>& FolderRequests() const { return m_vecFolderRequests; }
    // The values one control took, in order.
    std::vector<std::string> ValuesOf(int nDialogId, int nControlId, Change what) const;

    bool Failed() const { return !m_strFailure.empty(); }
    const std::string& Failure() const { return m_strFailure; }

    // CPresenter
    void OnWindowCreated(CWindow& window) override;
    void OnWindowDestroyed(CWindow& window) override;
    void OnChanged(CWindow& window, Change what) override;
    void OnPageShown(CPropertySheet& sheet, CPropertyPage& page) override;
    void OnFocusChanged(CWindow* pWindow) override;
    void OnCursorChanged(Cursor cursor) override;
    void OnModalLoopStarted(CModalLoop& loop) override;
    void OnModalLoopEnded(CModalLoop& loop) override;
    void WaitForInput(CModalLoop& loop) override;
    BoxAnswer ShowMessageBox(const MessageBoxRequest& request) override;
    std::optional<std::string> ChooseFolder(const FolderRequest& request) override;

private:
    enum class Outcome { Done, Waiting, Blocked };
    struct BoxRule {
        std::string strPrefix;
        BoxAnswer answer;
    };

    void Visit(int nDialogId);
    void TakeScreen(CWindow& window);
    CUserRule* ActiveRule(int nDialogId);
    Outcome Perform(CUserRule& rule, CWindow& window, std::string& strWhy);
    void Fail(const std::string& strWhy, CWindow* pWindow);

    CPresenterScope m_scope;
    std::deque<CUserRule> m_queRules;
    std::vector<BoxRule> m_vecBoxRules;
    std::map<int, int> m_mapVisits;
    std::vector<ScreenView> m_vecScreens;
    std::vector<int> m_vecShown;
    std::vector<BoxView> m_vecBoxes;
    std::vector<ChangeView> m_vecChanges;
    std::deque<std::optional<std::string>> m_queFolderAnswers;
    std::vector<FolderRequest> m_vecFolderRequests;
    std::string m_strFailure;
    size_t m_nActionsDone = 0;
    // Counts what the model told; a window whose screen was taken at the
    // same count looks as it did then, and is not captured again.
    uint64_t m_nNotices = 0;
    const CWindow* m_pScreenWindow = nullptr;
    uint64_t m_nScreenNotices = 0;
};

}  // namespace platform
