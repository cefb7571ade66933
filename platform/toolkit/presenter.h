#pragma once
// What the toolkit model tells whoever shows it to a person, and asks of them.
// A renderer draws from the model (templates, controls, resources) and turns a
// person's actions into the controls' own calls (Click, Pick, Close...); the
// headless presenter does the same from a script.
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/toolkit/cursor.h"
#include "platform/toolkit/folder_chooser.h"
#include "platform/toolkit/message_box.h"
#include "platform/toolkit/window.h"

namespace platform {

class CModalLoop;
class CPropertyPage;
class CPropertySheet;

class CPresenter {
public:
    virtual ~CPresenter() = default;

    // A dialog, page or wizard frame with its controls, before its own
    // initialisation runs; OnChanged follows for everything it then changes.
    virtual void OnWindowCreated(CWindow& window);
    virtual void OnWindowDestroyed(CWindow& window);
    virtual void OnChanged(CWindow& window, Change what);
    // The frame has activated a page; posted requests are still to come.
    virtual void OnPageShown(CPropertySheet& sheet, CPropertyPage& page);
    virtual void OnFocusChanged(CWindow* pWindow);
    virtual void OnCursorChanged(Cursor cursor);

    virtual void OnModalLoopStarted(CModalLoop& loop);
    virtual void OnModalLoopEnded(CModalLoop& loop);
    // The loop has no message: give the person's next input, wait a little
    // for it (platform::Idle), or end the loop when none can ever come.
    virtual void WaitForInput(CModalLoop& loop) = 0;

    // Shows the box and returns the button pressed; one of the box's own.
    virtual BoxAnswer ShowMessageBox(const MessageBoxRequest& request) = 0;
    // Lets the person pick a folder; nothing when they cancel. Without a
    // person at the screen nothing is chosen.
    virtual std::optional<std::string> ChooseFolder(const FolderRequest& request);

    // Asked whenever the person's input is awaited and a stop signal woke the
    // wait: true ends every modal loop, as a cancel of the run.
    void SetCancelCheck(std::function<bool()> fnCancel) { m_fnCancel = std::move(fnCancel); }

protected:
    bool CancelChecked() const { return m_fnCancel && m_fnCancel(); }

private:
    std::function<bool()> m_fnCancel;
};

// The presenter of the thread. Without one set, nobody is at the screen: a
// loop that waits for a person ends at once with -1, a box gets its safe
// answer (OK, or No), a folder chooser is cancelled, and each is reported on
// the error stream.
CPresenter& Presenter();
void SetPresenter(CPresenter* pPresenter);

class CPresenterScope {
public:
    explicit CPresenterScope(CPresenter& presenter);
    ~CPresenterScope();
    CPresenterScope(const CPresenterScope&) = delete;
    CPresenterScope& operator=(const CPresenterScope&) = delete;

private:
    CPresenter* m_pPrevious;
};

}  // namespace platform
