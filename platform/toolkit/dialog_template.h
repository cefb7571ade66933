#pragma once
// Dialog templates as data: what a resource compiler would have produced, kept
// whole so a renderer can lay the dialog out in dialog units with its font.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Controls that are never addressed carry no id.
constexpr int kNoControlId = -1;

enum class ControlKind {
    StaticText,
    Bitmap,
    GroupBox,
    PushButton,
    DropDownList,
    MultiLineEdit,
    ProgressBar,
};

enum class TextAlign { Left, Centre, Right };

// Dialog units: a quarter of the font's average character width across, an
// eighth of its height down.
struct DialogRect {
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    bool operator==(const DialogRect&) const = default;
};

struct DialogFont {
    std::string strFace;
    int nPointSize = 0;
    bool operator==(const DialogFont&) const = default;
};

// Window styles of a dialog.
constexpr uint32_t kDialogPopup = 0x0001;
constexpr uint32_t kDialogCaption = 0x0002;
constexpr uint32_t kDialogSystemMenu = 0x0004;
constexpr uint32_t kDialogModalFrame = 0x0008;
constexpr uint32_t kDialogSetFont = 0x0010;  // the template's font, not the system's

// Window styles of a control.
constexpr uint32_t kControlHidden = 0x0001;
constexpr uint32_t kControlDisabled = 0x0002;
constexpr uint32_t kControlTabStop = 0x0004;
constexpr uint32_t kControlGroup = 0x0008;
constexpr uint32_t kControlBorder = 0x0010;
constexpr uint32_t kControlVScroll = 0x0020;
constexpr uint32_t kControlReadOnly = 0x0040;
constexpr uint32_t kControlMultiLine = 0x0080;
constexpr uint32_t kControlDefaultButton = 0x0100;
constexpr uint32_t kControlSunken = 0x0200;
constexpr uint32_t kControlCentreImage = 0x0400;  // a bitmap centred in its rectangle

struct ControlTemplate {
    int nId = kNoControlId;
    ControlKind kind = ControlKind::StaticText;
    std::string strText;
    DialogRect rect;
    uint32_t nStyle = 0;
    TextAlign align = TextAlign::Left;
    int nImageId = 0;                   // bitmap resource of a bitmap control
    std::vector<std::string> vecItems;  // entries of a drop-down list
};

struct DialogTemplate {
    int nId = 0;
    std::string strCaption;
    DialogRect rect;  // x and y are the position, cx and cy the size
    DialogFont font;
    uint32_t nStyle = 0;
    std::vector<ControlTemplate> vecControls;
};

}  // namespace platform
