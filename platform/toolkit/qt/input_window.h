#pragma once
// What a person does in the Qt windows reaches the model as posted messages
// to this window without a picture, and is carried out when a modal loop or
// a wait of the direct port dispatches it, as a real window's input would
// be. So nothing of the model runs while Qt handles its own events, and the
// command channel's blocking reads leave the input queued for later.
#include <cstdint>
#include <functional>
#include <utility>

#include "platform/toolkit/window.h"

namespace platform {

class CInputWindow final : public CWindow {
public:
    CInputWindow();
    ~CInputWindow() override;

    void PostClick(WindowId hButton);
    void PostPick(WindowId hList, int nIndex);
    void PostMinimised(WindowId hWindow, bool bMinimised);
    // The close box: WM_CLOSE for the window, which decides. A close that
    // ends the main window during a wait also ends the wait, as the quit
    // message the main window's end posts does.
    void PostClose(WindowId hWindow, bool bDuringWait);

    // Called when the model refused a pick, so the list shows the model's
    // selection again.
    void SetPickRefusedHandler(std::function<void(WindowId)> fnHandler) { m_fnPickRefused = std::move(fnHandler); }

protected:
    intptr_t OnUserMessage(uint32_t nMessage, uintptr_t wParam, intptr_t lParam) override;

private:
    std::function<void(WindowId)> m_fnPickRefused;
};

}  // namespace platform
