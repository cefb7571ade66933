#pragma once
// The window presenter of this build: Qt's when the build has it, else none.
#include <memory>
#include <string>

#include "platform/toolkit/presenter.h"

namespace platform {
class CRealClock;
}  // namespace platform

std::unique_ptr<platform::CPresenter> MakeWindowPresenter(platform::CRealClock& clock, std::string& strError);

// Draws an HTML document into a PDF file with the window toolkit; false with
// strError in a build without it.
bool WriteWindowPdf(const std::string& strHtml, const std::string& strPath, std::string& strError);
