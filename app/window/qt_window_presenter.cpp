/*
 * Makes the Qt presenter for the wizard and passes PDF drawing on to the toolkit.
 * MakeWindowPresenter returns null with a reason when no display is named; if Qt fails to start
 * after that, CannotStart ends the process.
 */
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/window_presenter.h"
#include "platform/clock.h"
#include "platform/toolkit/qt/pdf_writer.h"
#include "platform/toolkit/qt/qt_presenter.h"

namespace {

// Qt ends the process when it finds no display; the program says so itself.
bool HasDisplay() {
    // A variable that is set but empty counts as absent. QT_QPA_PLATFORM is enough alone, since Qt
    // platforms such as "offscreen" need no display.
    for (const char* pszName : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* pszValue = std::getenv(pszName);
        if (pszValue && *pszValue) {
            return true;
        }
    }
    return false;
}

// One line instead of Qt's report and abort.
[[noreturn]] void CannotStart(const std::string& strReason) {
    const char* pszDisplay = std::getenv("DISPLAY");
    std::fprintf(stderr, "sondrel: cannot show the wizard on the display%s%s: %s; --batch runs it without one\n",
                 pszDisplay && *pszDisplay ? " " : "", pszDisplay ? pszDisplay : "", strReason.c_str());
    // _Exit runs no exit handlers or static destructors and need not flush streams.
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace

std::unique_ptr<platform::CPresenter> MakeWindowPresenter(platform::CRealClock& clock, std::string& strError) {
    if (!HasDisplay()) {
        strError = "no display to show the wizard on (DISPLAY and WAYLAND_DISPLAY are empty)";
        return nullptr;
    }
    // Set before the presenter is built, so a failure during its construction is covered too.
    platform::CQtPresenter::SetStartFailureHandler(CannotStart);
    auto pPresenter = std::make_unique<platform::CQtPresenter>();
    pPresenter->HookClock(clock);
    pPresenter->SetDesktopFileName("sondrel");
    return pPresenter;
}

bool WriteWindowPdf(const std::string& strHtml, const std::string& strPath, std::string& strError) {
    return platform::WriteHtmlAsPdf(strHtml, strPath, strError);
}
