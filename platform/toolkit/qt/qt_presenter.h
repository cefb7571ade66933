#pragma once
// The toolkit model shown in real windows with Qt Widgets: the wizard frame,
// dialogs from their templates, message boxes, the wait cursor and focus.
// Modal loops run Qt's events while they wait for input, nested as the
// dialogs are; the real clock's idle runs them too, so the direct port's
// waits keep the windows painting and taking input.
//
// A program makes one presenter before its first window and keeps it for
// its run; the presenter becomes the thread's presenter for its lifetime.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/toolkit/presenter.h"

class QApplication;
class QTimer;
class QSocketNotifier;
class QWidget;

namespace platform {

class CQtWindows;
struct IdleWake;
class CRealClock;

class CQtPresenter final : public CPresenter {
public:
    // The program's own waits shorter than this (a fast line's packets, a
    // few milliseconds each) are the clock's alone; Qt has its turn between
    // them at most every kOwnWaitTurnEveryMicros, which a person cannot tell
    // from every time.
    static constexpr uint64_t kOwnWaitBelowMicros = 20'000;
    static constexpr int64_t kOwnWaitTurnEveryMicros = 10'000;

    // Makes the Qt application from the command line (Qt takes out its own
    // options) unless the program already has one.
    CQtPresenter(int& argc, char** argv);
    // For a program that already made its Qt application.
    CQtPresenter();
    // Qt ends the process when it cannot start (no display it can reach):
    // the reason goes to this instead, which must end the program itself.
    static void SetStartFailureHandler(void (*pfnFailed)(const std::string& strReason));
    ~CQtPresenter() override;
    CQtPresenter(const CQtPresenter&) = delete;
    CQtPresenter& operator=(const CQtPresenter&) = delete;

    // The clock whose idle processes Qt's events; the clock current when the
    // presenter is made is hooked already if it is a real one.
    void HookClock(CRealClock& clock);
    // Before the hooked clock goes away.
    void UnhookClock();

    // The desktop entry the windows belong to (its file name without
    // ".desktop"), so a desktop shows the entry's name and icon for them.
    void SetDesktopFileName(const std::string& strName);

    // The widget that shows a window or control; null when none does.
    QWidget* WidgetOf(const CWindow& window) const;

    // CPresenter
    void OnWindowCreated(CWindow& window) override;
    void OnWindowDestroyed(CWindow& window) override;
    void OnChanged(CWindow& window, Change what) override;
    void OnFocusChanged(CWindow* pWindow) override;
    void OnCursorChanged(Cursor cursor) override;
    void OnModalLoopStarted(CModalLoop& loop) override;
    void WaitForInput(CModalLoop& loop) override;
    BoxAnswer ShowMessageBox(const MessageBoxRequest& request) override;
    std::optional<std::string> ChooseFolder(const FolderRequest& request) override;

private:
    void Initialise();
    // The idle hook: Qt's events and the descriptors' input for at most the
    // given real time.
    void ProcessEventsFor(uint64_t nMaxRealMicros, const std::vector<IdleWake>& vecWakes);
    // In a wait of the program's own, not in a loop waiting for input.
    bool InWait() const { return m_nIdleDepth > 0 && m_nInputWaits == 0; }

    std::unique_ptr<QApplication> m_pApplication;
    std::unique_ptr<QTimer> m_pWakeTimer;
    // Wakes a wait for the person's input when a stop signal comes.
    std::unique_ptr<QSocketNotifier> m_pStopNotifier;
    int64_t m_nEventsAtNanos = 0;  // on the steady clock, when Qt last had its turn
    std::unique_ptr<CQtWindows> m_pWindows;
    CRealClock* m_pHookedClock = nullptr;
    int m_nIdleDepth = 0;
    int m_nInputWaits = 0;
    bool m_bWaitCursor = false;
    std::unique_ptr<CPresenterScope> m_pScope;
};

}  // namespace platform
