#pragma once
// The program from its command line to its exit code: start-up in the
// package folder with the ports it can reach, then the wizard in a window or
// unattended.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/toolkit/presenter.h"

namespace platform {
class CClock;
class CRealClock;
}  // namespace platform

// The presenter that shows the wizard in a window, its idle hooked to the
// program's clock; null, with the reason, when none can be had.
using WindowPresenterFactory =
    std::function<std::unique_ptr<platform::CPresenter>(platform::CRealClock& clock, std::string& strError)>;

// The arguments after the program's name. The exit code is of the table in
// app/exit_codes.h, for a run in the window as for an unattended one. A test
// gives the clock the run keeps its time on; null: the real clock.
int RunProgram(const std::vector<std::string>& vecArgs, const WindowPresenterFactory& fnMakeWindow,
               platform::CClock* pClock = nullptr);
