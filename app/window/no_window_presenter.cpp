/*
 * Stands in for the window functions in a build without Qt: both fail at once, touch no argument
 * but strError and give the reason there.
 */
#include "app/window_presenter.h"

#include <memory>
#include <string>

#include "platform/toolkit/presenter.h"

std::unique_ptr<platform::CPresenter> MakeWindowPresenter(platform::CRealClock&, std::string& strError) {
    strError = "this build has no window (it was made without Qt 6 Widgets)";
    return nullptr;
}

bool WriteWindowPdf(const std::string&, const std::string&, std::string& strError) {
    strError = "this build has no Qt 6 to draw it";
    return false;
}
