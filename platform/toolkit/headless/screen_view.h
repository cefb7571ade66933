#pragma once
// What a person would have seen: the screen of a dialog or wizard page, the
// message boxes, and every change on the way.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/toolkit/cursor.h"
#include "platform/toolkit/dialog_template.h"
#include "platform/toolkit/message_box.h"
#include "platform/toolkit/window.h"

namespace platform {

struct ControlView {
    int nId = kNoControlId;
    ControlKind kind = ControlKind::StaticText;
    std::string strText;
    bool bVisible = true;
    bool bEnabled = true;
    int nImageId = 0;                   // bitmaps
    std::vector<std::string> vecItems;  // drop-down lists
    int nSelection = -1;
    int nLower = 0;  // progress bars
    int nUpper = 0;
    int nPosition = 0;
    bool operator==(const ControlView&) const = default;
};

struct ScreenView {
    uint64_t nMillis = 0;  // on the platform clock
    int nDialogId = 0;     // the page or dialog shown
    bool bWizard = false;
    std::string strTitle;  // the frame's title in a wizard, else the dialog's
    int nBigIcon = 0;
    int nSmallIcon = 0;
    Cursor cursor = Cursor::Arrow;
    std::vector<ControlView> vecControls;  // of the page or dialog
    std::vector<ControlView> vecFrame;     // the wizard frame's buttons

    // Page or dialog controls first, then the frame's.
    const ControlView* Find(int nId) const;
    // The control's text, or a text that names the missing control.
    std::string Text(int nId) const;
    // Some visible control shows exactly this text.
    bool ShowsText(const std::string& strText) const;
    bool SameContent(const ScreenView& other) const;
    std::string Describe() const;
};

struct BoxView {
    uint64_t nMillis = 0;
    int nDialogId = 0;  // what the box stood over; 0 for nothing
    MessageBoxRequest request;
    BoxAnswer answer = BoxAnswer::Ok;
    bool bScripted = false;  // answered by a rule, not by the safe default
};

struct ChangeView {
    enum class Target { Window, Control, Cursor };
    uint64_t nMillis = 0;
    Target target = Target::Window;
    int nDialogId = 0;  // the page or dialog; 0 for the wizard frame
    int nControlId = kNoControlId;
    Change what = Change::Text;
    std::string strValue;
};

class CWindow;
// The screen of a modal loop's window as it stands.
ScreenView CaptureScreen(CWindow& window);
const char* ChangeName(Change what);
// The value a change left, as text: a text, "shown"/"hidden", an image id...
std::string ChangeValue(CWindow& window, Change what);

}  // namespace platform
