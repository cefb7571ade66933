/*
 * Implements the window model on three per-thread services: a registry of handles and focus, the
 * message queue and the timers. CreateHandle enters a window in the registry and the queue, and
 * ReleaseHandle takes it out of all three. In between, setters store a value and tell the
 * presenter only when it really changed, and messages come back through WindowProc to the virtual
 * handlers.
 */
#include "platform/toolkit/window.h"

#include <map>

#include "platform/clock.h"
#include "platform/toolkit/messages.h"
#include "platform/toolkit/presenter.h"
#include "platform/toolkit/timers.h"

namespace platform {

namespace {
// Numbers start at 1, leaving 0 for "no window", and only count up, so an old handle finds nothing
// rather than a newer window.
struct WindowRegistry {
    WindowId nNext = 1;
    std::map<WindowId, CWindow*> mapWindows;
    CWindow* pFocus = nullptr;
};

WindowRegistry& Registry() {
    thread_local WindowRegistry s_registry;
    return s_registry;
}
}  // namespace

CWindow::~CWindow() { ReleaseHandle(); }

// Expects no open handle, as an earlier one would stay registered. The queue's callback holds this
// object's address, so ReleaseHandle must run before the object is gone.
void CWindow::CreateHandle(CWindow* pParent) {
    WindowRegistry& registry = Registry();
    m_hWnd = registry.nNext++;
    m_pParent = pParent;
    registry.mapWindows[m_hWnd] = this;
    ThreadQueue().SetWindowProc(m_hWnd, [this](const Message& msg) { return WindowProc(msg); });
}

void CWindow::ReleaseHandle() {
    // Lets the destructor run after DestroyWindow without releasing twice.
    if (m_hWnd == 0) {
        return;
    }
    WindowRegistry& registry = Registry();
    if (registry.pFocus == this) {
        registry.pFocus = nullptr;
    }
    ThreadTimers().KillAll(m_hWnd);
    ThreadQueue().RemoveWindowProc(m_hWnd);
    registry.mapWindows.erase(m_hWnd);
    // Cleared last, because the calls above still need the number.
    m_hWnd = 0;
}

void CWindow::DestroyWindow() {
    if (m_hWnd == 0) {
        return;
    }
    // The order matters: OnDestroy still finds the handle and the children in place, and the
    // presenter hears of the end while the handle is valid.
    OnDestroy();
    DestroyChildren();
    // Read now because ReleaseHandle clears the focus. The presenter is told of the loss only
    // afterwards, when GetFocus() already gives null.
    const bool bHadFocus = HasFocus();
    Presenter().OnWindowDestroyed(*this);
    ReleaseHandle();
    if (bHadFocus) {
        Presenter().OnFocusChanged(nullptr);
    }
}

void CWindow::InitState(const std::string& strText, bool bShown, bool bEnabled, uint32_t nStyle) {
    m_strText = strText;
    m_bShown = bShown;
    m_bEnabled = bEnabled;
    m_nStyle = nStyle;
}

void CWindow::NotifyChanged(Change what) {
    // Without a handle a change is stored but not reported.
    if (m_hWnd != 0) {
        Presenter().OnChanged(*this, what);
    }
}

void CWindow::SetWindowText(const std::string& strText) {
    if (m_strText != strText) {
        m_strText = strText;
        NotifyChanged(Change::Text);
    }
}

void CWindow::ShowWindow(bool bShow) {
    if (m_bShown != bShow) {
        m_bShown = bShow;
        NotifyChanged(Change::Visible);
    }
}

bool CWindow::IsWindowVisible() const {
    for (const CWindow* pWindow = this; pWindow; pWindow = pWindow->m_pParent) {
        if (!pWindow->m_bShown) {
            return false;
        }
    }
    return true;
}

void CWindow::EnableWindow(bool bEnable) {
    if (m_bEnabled != bEnable) {
        m_bEnabled = bEnable;
        NotifyChanged(Change::Enabled);
    }
}

void CWindow::ModifyStyle(uint32_t nRemove, uint32_t nAdd) {
    // Removal comes first, so a bit in both masks ends up set. Style 6 with 2 removed and 1 added
    // gives 5.
    const uint32_t nStyle = (m_nStyle & ~nRemove) | nAdd;
    if (nStyle != m_nStyle) {
        m_nStyle = nStyle;
        NotifyChanged(Change::Style);
    }
}

void CWindow::SetFocus() {
    WindowRegistry& registry = Registry();
    if (m_hWnd == 0 || registry.pFocus == this) {
        return;
    }
    // Stored before the presenter is told, so a call back into SetFocus for the same window
    // returns at once instead of looping.
    registry.pFocus = this;
    Presenter().OnFocusChanged(this);
}

bool CWindow::HasFocus() const { return m_hWnd != 0 && Registry().pFocus == this; }

void CWindow::SetIcon(int nIcon, bool bBigIcon) {
    int& nSlot = bBigIcon ? m_nBigIcon : m_nSmallIcon;
    if (nSlot != nIcon) {
        nSlot = nIcon;
        NotifyChanged(Change::Icon);
    }
}

void CWindow::SetIconic(bool bIconic) {
    if (m_bIconic != bIconic) {
        m_bIconic = bIconic;
        NotifyChanged(Change::Iconic);
    }
}

// Goes straight to Dispatch and returns its result, while PostMessage only queues. Both do nothing
// without a handle.
intptr_t CWindow::SendMessage(uint32_t nMessage, uintptr_t wParam, intptr_t lParam) {
    if (m_hWnd == 0) {
        return 0;
    }
    return ThreadQueue().Dispatch({m_hWnd, nMessage, wParam, lParam, GetTickCount()});
}

void CWindow::PostMessage(uint32_t nMessage, uintptr_t wParam, intptr_t lParam) {
    if (m_hWnd != 0) {
        ThreadQueue().Post(m_hWnd, nMessage, wParam, lParam);
    }
}

// Returns the id, or 0 without a handle, so a caller that checks the result needs a nonzero id.
uintptr_t CWindow::SetTimer(uintptr_t nIdEvent, uint32_t nElapseMillis) {
    if (m_hWnd == 0) {
        return 0;
    }
    ThreadTimers().Set(m_hWnd, nIdEvent, nElapseMillis);
    return nIdEvent;
}

uintptr_t CWindow::SetRefreshTimer(uintptr_t nIdEvent, uint32_t nElapseMillis) {
    if (m_hWnd == 0) {
        return 0;
    }
    ThreadTimers().Set(m_hWnd, nIdEvent, nElapseMillis, TimerUse::Refresh);
    return nIdEvent;
}

bool CWindow::KillTimer(uintptr_t nIdEvent) { return m_hWnd != 0 && ThreadTimers().Kill(m_hWnd, nIdEvent); }

void CWindow::OnPaint(CPaintContext&) {}

intptr_t CWindow::WindowProc(const Message& msg) {
    switch (msg.nMessage) {
        case WM_TIMER: OnTimer(msg.wParam); return 0;
        // OnCommand's result is dropped here: the sender gets 0 whether or not the command was
        // handled.
        case WM_COMMAND: OnCommand(CommandId(msg.wParam), CommandCode(msg.wParam)); return 0;
        default: break;
    }
    if (msg.nMessage >= WM_USER) {
        return OnUserMessage(msg.nMessage, msg.wParam, msg.lParam);
    }
    return 0;
}

void CWindow::OnTimer(uintptr_t) {}

bool CWindow::OnCommand(int, int) { return false; }

intptr_t CWindow::OnUserMessage(uint32_t, uintptr_t, intptr_t) { return 0; }

void CWindow::OnDestroy() {}

void CWindow::DestroyChildren() {}

CWindow* GetFocus() { return Registry().pFocus; }

// Finds only windows of the calling thread.
CWindow* FindWindow(WindowId hWnd) {
    const auto& map = Registry().mapWindows;
    const auto it = map.find(hWnd);
    return it == map.end() ? nullptr : it->second;
}

}  // namespace platform
