#pragma once
// Controls of the templates by kind, and the common look of the wizard's
// pages.
#include <string>
#include <vector>

#include "platform/toolkit/dialog_template.h"

using platform::DialogRect;

platform::ControlTemplate Label(const std::string& strText, DialogRect rect, int nId = platform::kNoControlId);
platform::ControlTemplate CentredText(int nId, const std::string& strText, DialogRect rect);
platform::ControlTemplate PushButton(int nId, const std::string& strText, DialogRect rect);
// The rectangle's height includes the opened list.
platform::ControlTemplate DropDownList(int nId, std::vector<std::string> vecItems, DialogRect rect);
platform::ControlTemplate ReadOnlyEdit(int nId, DialogRect rect);
platform::ControlTemplate Picture(int nId, int nBitmap, DialogRect rect);
platform::ControlTemplate ProgressBar(int nId, DialogRect rect);
// A bar hidden until a step without a measure of its own keeps it moving.
platform::ControlTemplate MovingBar(int nId, DialogRect rect);

// A pop-up dialog with caption, system menu and modal frame, in its own font.
platform::DialogTemplate Dialog(int nId, const std::string& strCaption, int cx, int cy, platform::DialogFont font);

// 306 x 157 dialog units in Times New Roman 11, captioned as the download
// utility; with the logo and its hidden placement frame when asked.
platform::DialogTemplate PageTemplate(int nId, bool bWithLogo);
