#include "ui/template_builders.h"

#include <cstdint>
#include <utility>

#include "ui/resource_ids.h"

namespace {
// Sets the fields the kinds have in common; list items and the picture number keep their defaults
// until the caller fills them in.
platform::ControlTemplate Make(int nId, platform::ControlKind kind, const std::string& strText, DialogRect rect,
                               uint32_t nStyle, platform::TextAlign align = platform::TextAlign::Left) {
    platform::ControlTemplate control;
    control.nId = nId;
    control.kind = kind;
    control.strText = strText;
    control.rect = rect;
    control.nStyle = nStyle;
    control.align = align;
    return control;
}
}  // namespace

platform::ControlTemplate Label(const std::string& strText, DialogRect rect, int nId) {
    // Texts have no style bits and so, unlike buttons and lists, are no tab stop.
    return Make(nId, platform::ControlKind::StaticText, strText, rect, 0);
}

platform::ControlTemplate CentredText(int nId, const std::string& strText, DialogRect rect) {
    return Make(nId, platform::ControlKind::StaticText, strText, rect, 0, platform::TextAlign::Centre);
}

platform::ControlTemplate PushButton(int nId, const std::string& strText, DialogRect rect) {
    return Make(nId, platform::ControlKind::PushButton, strText, rect, platform::kControlTabStop);
}

platform::ControlTemplate DropDownList(int nId, std::vector<std::string> vecItems, DialogRect rect) {
    platform::ControlTemplate control =
        Make(nId, platform::ControlKind::DropDownList, "", rect, platform::kControlTabStop | platform::kControlVScroll);
    // The list was taken by value, so it can be moved into the control without another copy.
    control.vecItems = std::move(vecItems);
    return control;
}

platform::ControlTemplate ReadOnlyEdit(int nId, DialogRect rect) {
    return Make(nId, platform::ControlKind::MultiLineEdit, "", rect,
                platform::kControlReadOnly | platform::kControlMultiLine | platform::kControlBorder |
                    platform::kControlVScroll);
}

platform::ControlTemplate Picture(int nId, int nBitmap, DialogRect rect) {
    platform::ControlTemplate control = Make(nId, platform::ControlKind::Bitmap, "", rect, 0);
    // This is a bitmap number from the resource ids, not a control id; the two are separate sets
    // of numbers.
    control.nImageId = nBitmap;
    return control;
}

platform::ControlTemplate ProgressBar(int nId, DialogRect rect) {
    return Make(nId, platform::ControlKind::ProgressBar, "", rect, platform::kControlBorder);
}

platform::ControlTemplate MovingBar(int nId, DialogRect rect) {
    return Make(nId, platform::ControlKind::ProgressBar, "", rect, platform::kControlBorder | platform::kControlHidden);
}

platform::DialogTemplate Dialog(int nId, const std::string& strCaption, int cx, int cy, platform::DialogFont font) {
    platform::DialogTemplate dialog;
    dialog.nId = nId;
    dialog.strCaption = strCaption;
    // Rectangles are left, top, width and height; a dialog itself starts at 0, 0.
    dialog.rect = {0, 0, cx, cy};
    dialog.font = std::move(font);
    dialog.nStyle = platform::kDialogPopup | platform::kDialogCaption | platform::kDialogSystemMenu |
                    platform::kDialogModalFrame | platform::kDialogSetFont;
    return dialog;
}

platform::DialogTemplate PageTemplate(int nId, bool bWithLogo) {
    platform::DialogTemplate dialog = Dialog(nId, "Halvard Flash Download Utility", 306, 157, {"Times New Roman", 11});
    if (bWithLogo) {
        // Logo and frame have no id of their own, as pages do not address them.
        dialog.vecControls.push_back(Picture(platform::kNoControlId, kBitmapLogo, {83, 7, 103, 25}));
        // The hidden frame spans 83 to 223, so its middle, 153, is that of the 306 wide page.
        dialog.vecControls.push_back(Make(platform::kNoControlId, platform::ControlKind::GroupBox,
                                          "Runtime placement of logo", {83, 3, 140, 39}, platform::kControlHidden));
    }
    return dialog;
}
