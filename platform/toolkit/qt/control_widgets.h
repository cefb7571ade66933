#pragma once
// The Qt widget of each kind of control, and how a change of the model's
// control shows on it.
#include <QWidget>

#include <string>

#include "platform/toolkit/control.h"
#include "platform/toolkit/qt/dialog_units.h"

namespace platform {

// A widget for the control's kind, not yet showing its state.
QWidget* MakeControlWidget(const CControl& control, QWidget* pParent);
// Shows what changed; geometry follows from the template's rectangle, the
// dialog units and, for bitmaps and drop-down lists, their own sizes.
void ApplyControlChange(const CControl& control, QWidget& widget, const CDialogUnits& units, Change what);
void ApplyControlState(const CControl& control, QWidget& widget, const CDialogUnits& units);

// Static texts mark a keyboard shortcut with '&' and show "&&" as '&'.
QString StripMnemonics(const std::string& strText);
// Edit controls break lines at "\r\n".
QString EditText(const std::string& strText);

}  // namespace platform
