/*
 * Copies the state of a live window and its controls into plain values that can be searched,
 * compared and printed after the window has moved on. CaptureScreen fills a ScreenView and uses
 * ViewOf to make one ControlView per control; the query methods, SameContent and Describe then
 * work on that copy alone. ChangeName and ChangeValue put a single change into words instead.
 * ChangeValue reads the window at the moment of the call, so it has to run before the same
 * property changes again.
 */
#include "platform/toolkit/headless/screen_view.h"

#include <cstdio>

#include "platform/clock.h"
#include "platform/toolkit/controls.h"
#include "platform/toolkit/dialog.h"
#include "platform/toolkit/drop_down_list.h"
#include "platform/toolkit/progress_bar.h"
#include "platform/toolkit/property_page.h"
#include "platform/toolkit/property_sheet.h"

namespace platform {

namespace {
// The first five fields come from any control; each cast then adds what only that class has.
// Fields of other classes keep their defaults (selection -1, range 0..0, image 0), so two views of
// an unchanged control compare equal whatever its kind.
ControlView ViewOf(const CControl& control) {
    ControlView view;
    view.nId = control.GetDlgCtrlID();
    view.kind = control.Kind();
    view.strText = control.GetWindowText();
    view.bVisible = control.IsShown();
    view.bEnabled = control.IsWindowEnabled();
    if (const auto* pBitmap = dynamic_cast<const CBitmapControl*>(&control)) {
        view.nImageId = pBitmap->GetBitmap();
    }
    if (const auto* pList = dynamic_cast<const CDropDownList*>(&control)) {
        view.vecItems = pList->Items();
        view.nSelection = pList->GetCurSel();
    }
    if (const auto* pBar = dynamic_cast<const CProgressBar*>(&control)) {
        view.nLower = pBar->GetLower();
        view.nUpper = pBar->GetUpper();
        view.nPosition = pBar->GetPos();
    }
    return view;
}

const char* KindName(ControlKind kind) {
    switch (kind) {
        case ControlKind::StaticText: return "text";
        case ControlKind::Bitmap: return "bitmap";
        case ControlKind::GroupBox: return "group";
        case ControlKind::PushButton: return "button";
        case ControlKind::DropDownList: return "list";
        case ControlKind::MultiLineEdit: return "edit";
        case ControlKind::ProgressBar: return "progress";
    }
    // Reached only by a value outside the cases above; a new kind prints as "?" until it gets a
    // case.
    return "?";
}

void DescribeControl(std::string& strOut, const ControlView& view) {
    char szHead[64];
    // The longest head fits the buffer: 2 spaces, 8 for the kind, 1 space, up to 11 for the id, 7
    // for " hidden", 9 for " disabled" and a last space make 39 characters and the terminator. A
    // longer kind name or another flag has to be counted against the 64.
    std::snprintf(szHead, sizeof szHead, "  %-8s %5d%s%s ", KindName(view.kind), view.nId,
                  view.bVisible ? "" : " hidden", view.bEnabled ? "" : " disabled");
    strOut += szHead;
    // The text is appended to the string and not printed into szHead, so its length has no limit
    // here.
    strOut += '"' + view.strText + '"';
    if (view.kind == ControlKind::Bitmap) {
        strOut += " image " + std::to_string(view.nImageId);
    }
    if (view.kind == ControlKind::DropDownList) {
        strOut += " [";
        for (size_t i = 0; i < view.vecItems.size(); ++i) {
            // The separator goes before every item but the first: items A and B with the second
            // one selected give "[A, B] selection 1". The selection is a zero-based index, and -1
            // stands for none.
            strOut += (i ? ", " : "") + view.vecItems[i];
        }
        strOut += "] selection " + std::to_string(view.nSelection);
    }
    if (view.kind == ControlKind::ProgressBar) {
        strOut += " " + std::to_string(view.nPosition) + " of " + std::to_string(view.nLower) + ".." +
                  std::to_string(view.nUpper);
    }
    strOut += '\n';
}
}  // namespace

const ControlView* ScreenView::Find(int nId) const {
    // kNoControlId is what a ControlView holds by default, so it identifies nothing; without this
    // test the search would return the first view that happens to carry it.
    if (nId == kNoControlId) {
        return nullptr;
    }
    // Hidden and disabled controls are found as well. The pointer returned leads into this
    // ScreenView's own vectors, so it must not be used after they change or the view is destroyed.
    for (const auto* pList : {&vecControls, &vecFrame}) {
        for (const ControlView& view : *pList) {
            if (view.nId == nId) {
                return &view;
            }
        }
    }
    return nullptr;
}

std::string ScreenView::Text(int nId) const {
    const ControlView* pView = Find(nId);
    // A control whose text is empty gives an empty string, while a missing id 7 gives "<no control
    // 7>", so the two cases stay apart in a comparison.
    return pView ? pView->strText : "<no control " + std::to_string(nId) + ">";
}

// Searches the page or dialog only: a caption on one of the wizard frame's buttons does not count.
// A disabled control does count, as long as it is visible.
bool ScreenView::ShowsText(const std::string& strText) const {
    for (const ControlView& view : vecControls) {
        if (view.bVisible && view.strText == strText) {
            return true;
        }
    }
    return false;
}

// The time is left out on purpose of the comparison, so two captures of an unchanged screen taken
// at different moments are equal. Controls are compared in order, so the same controls in another
// sequence count as different. A field added to ScreenView has to be added here by hand, unlike
// one added to ControlView.
bool ScreenView::SameContent(const ScreenView& other) const {
    return nDialogId == other.nDialogId && bWizard == other.bWizard && strTitle == other.strTitle &&
           nBigIcon == other.nBigIcon && nSmallIcon == other.nSmallIcon && cursor == other.cursor &&
           vecControls == other.vecControls && vecFrame == other.vecFrame;
}

std::string ScreenView::Describe() const {
    std::string strOut = (bWizard ? "page " : "dialog ") + std::to_string(nDialogId) + " at " +
                         std::to_string(nMillis) + " ms, title \"" + strTitle + "\"\n";
    for (const ControlView& view : vecControls) {
        DescribeControl(strOut, view);
    }
    for (const ControlView& view : vecFrame) {
        DescribeControl(strOut, view);
    }
    return strOut;
}

ScreenView CaptureScreen(CWindow& window) {
    ScreenView screen;
    // Microseconds to whole milliseconds, rounded down: 1999 becomes 1.
    screen.nMillis = Clock().NowMicros() / 1000;
    screen.strTitle = window.GetWindowText();
    screen.nBigIcon = window.GetIcon(true);
    screen.nSmallIcon = window.GetIcon(false);
    screen.cursor = GetCursor();
    // Null when the window is no dialog; a wizard frame replaces it below with its active page.
    const CDialog* pDialog = dynamic_cast<CDialog*>(&window);
    if (auto* pSheet = dynamic_cast<CPropertySheet*>(&window)) {
        screen.bWizard = true;
        // From here the view mixes two windows: title and icons are the frame's, while the dialog
        // id and vecControls come from the active page.
        pDialog = pSheet->GetActivePage();
        for (const auto& pButton : pSheet->Buttons()) {
            screen.vecFrame.push_back(ViewOf(*pButton));
        }
    }
    // With no dialog or page to read, the id stays 0 and vecControls stays empty, but the title,
    // icons and any frame buttons are still recorded.
    if (pDialog) {
        screen.nDialogId = pDialog->TemplateId();
        for (const auto& pControl : pDialog->Controls()) {
            screen.vecControls.push_back(ViewOf(*pControl));
        }
    }
    return screen;
}

const char* ChangeName(Change what) {
    switch (what) {
        case Change::Text: return "text";
        case Change::Visible: return "visible";
        case Change::Enabled: return "enabled";
        case Change::Style: return "style";
        case Change::Items: return "items";
        case Change::Selection: return "selection";
        case Change::Range: return "range";
        case Change::Position: return "position";
        case Change::Image: return "image";
        case Change::Icon: return "icon";
        case Change::Iconic: return "minimised";
    }
    return "?";
}

// Works in two stages: properties that every window has are answered first, and the rest need a
// control, whose ViewOf copy supplies them. Asking for a property the control's class lacks gives
// the default, such as "0" for the position of a button.
std::string ChangeValue(CWindow& window, Change what) {
    switch (what) {
        case Change::Text: return window.GetWindowText();
        case Change::Visible: return window.IsShown() ? "shown" : "hidden";
        case Change::Enabled: return window.IsWindowEnabled() ? "enabled" : "disabled";
        case Change::Style: return std::to_string(window.GetStyle());
        // Big icon first, then small: ids 5 and 6 give "5/6".
        case Change::Icon: return std::to_string(window.GetIcon(true)) + "/" + std::to_string(window.GetIcon(false));
        case Change::Iconic: return window.IsIconic() ? "minimised" : "restored";
        default: break;
    }
    if (auto* pControl = dynamic_cast<CControl*>(&window)) {
        const ControlView view = ViewOf(*pControl);
        switch (what) {
            case Change::Items: {
                std::string strItems;
                for (size_t i = 0; i < view.vecItems.size(); ++i) {
                    // Items are joined with a bar here, not with the comma that DescribeControl
                    // uses.
                    strItems += (i ? "|" : "") + view.vecItems[i];
                }
                return strItems;
            }
            case Change::Selection: return std::to_string(view.nSelection);
            case Change::Range: return std::to_string(view.nLower) + ".." + std::to_string(view.nUpper);
            case Change::Position: return std::to_string(view.nPosition);
            case Change::Image: return std::to_string(view.nImageId);
            default: break;
        }
    }
    // A control-only change reported for a window that is no control has no value to show.
    return {};
}

}  // namespace platform
