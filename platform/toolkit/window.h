#pragma once
// A window of the toolkit: its handle in the thread's queue, text, visibility,
// enabled state, icons and timers. Every change is told to the presenter.
#include <cstdint>
#include <string>

#include "platform/toolkit/message_queue.h"

namespace platform {

class CPaintContext;

enum class Change { Text, Visible, Enabled, Style, Items, Selection, Range, Position, Image, Icon, Iconic };

class CWindow {
public:
    CWindow() = default;
    // Releases the handle without the destruction events: a window object
    // that dies with its window still open has no derived part left to tell.
    virtual ~CWindow();
    CWindow(const CWindow&) = delete;
    CWindow& operator=(const CWindow&) = delete;

    WindowId GetSafeHwnd() const { return m_hWnd; }
    bool IsCreated() const { return m_hWnd != 0; }
    CWindow* GetParent() const { return m_pParent; }

    const std::string& GetWindowText() const { return m_strText; }
    void SetWindowText(const std::string& strText);

    void ShowWindow(bool bShow);
    bool IsShown() const { return m_bShown; }
    // Shown itself and every window it sits in.
    bool IsWindowVisible() const;
    void EnableWindow(bool bEnable);
    bool IsWindowEnabled() const { return m_bEnabled; }
    uint32_t GetStyle() const { return m_nStyle; }
    void ModifyStyle(uint32_t nRemove, uint32_t nAdd);

    void SetFocus();
    bool HasFocus() const;

    // Icons are resource numbers (see LoadIcon); 0 for none.
    void SetIcon(int nIcon, bool bBigIcon);
    int GetIcon(bool bBigIcon) const { return bBigIcon ? m_nBigIcon : m_nSmallIcon; }
    // Minimised, as the renderer reports it.
    bool IsIconic() const { return m_bIconic; }
    void SetIconic(bool bIconic);

    intptr_t SendMessage(uint32_t nMessage, uintptr_t wParam = 0, intptr_t lParam = 0);
    void PostMessage(uint32_t nMessage, uintptr_t wParam = 0, intptr_t lParam = 0);
    uintptr_t SetTimer(uintptr_t nIdEvent, uint32_t nElapseMillis);
    // A timer that only keeps the window's contents up to date (TimerUse::Refresh).
    uintptr_t SetRefreshTimer(uintptr_t nIdEvent, uint32_t nElapseMillis);
    bool KillTimer(uintptr_t nIdEvent);

    // The renderer's paint request; a window draws here only what is its own,
    // the renderer draws controls itself.
    virtual void OnPaint(CPaintContext& context);
    // The image a renderer drags for the minimised window; 0: the default.
    virtual int OnQueryDragIcon() const { return 0; }

    // OnDestroy, then the handle and its timers are gone.
    void DestroyWindow();

protected:
    void CreateHandle(CWindow* pParent);
    void NotifyChanged(Change what);

    // Default routing: WM_TIMER, WM_COMMAND and private messages to their
    // handlers.
    virtual intptr_t WindowProc(const Message& msg);
    virtual void OnTimer(uintptr_t nIdEvent);
    // True when the command was handled.
    virtual bool OnCommand(int nId, int nCode);
    virtual intptr_t OnUserMessage(uint32_t nMessage, uintptr_t wParam, intptr_t lParam);
    virtual void OnDestroy();
    // Windows inside this one that go with it (a dialog's controls).
    virtual void DestroyChildren();

    // Changed by a window's own creation without telling anyone.
    void InitState(const std::string& strText, bool bShown, bool bEnabled, uint32_t nStyle);

private:
    void ReleaseHandle();

    WindowId m_hWnd = 0;
    CWindow* m_pParent = nullptr;
    std::string m_strText;
    bool m_bShown = false;
    bool m_bEnabled = true;
    bool m_bIconic = false;
    uint32_t m_nStyle = 0;
    int m_nBigIcon = 0;
    int m_nSmallIcon = 0;
};

CWindow* GetFocus();
// The live window of a handle, or null.
CWindow* FindWindow(WindowId hWnd);

}  // namespace platform
