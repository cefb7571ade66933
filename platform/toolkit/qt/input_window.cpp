/*
 * Queues clicks, picks, minimising and closing as messages, and acts on them in OnUserMessage once
 * they are dispatched. Messages carry window handles rather than pointers, and the target is
 * looked up only at dispatch.
 */
#include "platform/toolkit/qt/input_window.h"

#include <cstdint>

#include "platform/toolkit/controls.h"
#include "platform/toolkit/drop_down_list.h"
#include "platform/toolkit/messages.h"
#include "platform/toolkit/modal_loop.h"

namespace platform {

namespace {
constexpr uint32_t WM_INPUT_CLICK = WM_USER + 1;
constexpr uint32_t WM_INPUT_PICK = WM_USER + 2;
constexpr uint32_t WM_INPUT_MINIMISED = WM_USER + 3;
constexpr uint32_t WM_INPUT_CLOSED = WM_USER + 4;

// Dispatched right after the window's WM_CLOSE: when that ended the main
// window's run while a wait was in progress, the wait must end too.
void EndWaitAfterClose(WindowId hWindow) {
    // Searches outwards from the innermost loop for the one running the window. Only an outermost
    // loop that has already ended posts the quit message; if the window refused to close, its loop
    // has not ended and the wait goes on.
    for (CModalLoop* pLoop = CModalLoop::Innermost(); pLoop; pLoop = pLoop->Outer()) {
        if (pLoop->Window().GetSafeHwnd() == hWindow) {
            if (pLoop->Outer() == nullptr && pLoop->IsEnded()) {
                PostQuitMessage(0);
            }
            return;
        }
    }
}
}  // namespace

CInputWindow::CInputWindow() { CreateHandle(nullptr); }

CInputWindow::~CInputWindow() = default;

void CInputWindow::PostClick(WindowId hButton) { PostMessage(WM_INPUT_CLICK, hButton); }

void CInputWindow::PostPick(WindowId hList, int nIndex) { PostMessage(WM_INPUT_PICK, hList, nIndex); }

void CInputWindow::PostMinimised(WindowId hWindow, bool bMinimised) {
    PostMessage(WM_INPUT_MINIMISED, hWindow, bMinimised ? 1 : 0);
}

void CInputWindow::PostClose(WindowId hWindow, bool bDuringWait) {
    // WM_CLOSE goes to the window itself, the follow-up to this one. It must be posted second,
    // because it checks what WM_CLOSE has done to the loop.
    platform::PostMessage(hWindow, WM_CLOSE);
    if (bDuringWait) {
        PostMessage(WM_INPUT_CLOSED, hWindow);
    }
}

intptr_t CInputWindow::OnUserMessage(uint32_t nMessage, uintptr_t wParam, intptr_t lParam) {
    CWindow* pTarget = FindWindow(static_cast<WindowId>(wParam));
    switch (nMessage) {
        case WM_INPUT_CLICK:
            // A null target or one of another kind fails the cast, and the message is dropped.
            if (auto* pButton = dynamic_cast<CPushButton*>(pTarget)) {
                pButton->Click();
            }
            return 0;
        case WM_INPUT_PICK:
            if (auto* pList = dynamic_cast<CDropDownList*>(pTarget)) {
                if (!pList->Pick(static_cast<int>(lParam)) && m_fnPickRefused) {
                    m_fnPickRefused(pList->GetSafeHwnd());
                }
            }
            return 0;
        case WM_INPUT_MINIMISED:
            if (pTarget) {
                pTarget->SetIconic(lParam != 0);
            }
            return 0;
        // Passes the handle on instead of pTarget, since the window may be gone after its
        // WM_CLOSE; the handle is only compared.
        case WM_INPUT_CLOSED: EndWaitAfterClose(static_cast<WindowId>(wParam)); return 0;
        default: return 0;
    }
}

}  // namespace platform
