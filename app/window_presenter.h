#pragma once
// The window presenter of this build: Qt's when the build has it, else none.
#include <memory>
#include <string>

#include "platform/toolkit/presenter.h"

namespace platform {
class CRealClock;
}  // namespace platform

std::unique_ptr<platform::CPresenter> MakeWindowPresenter(platform::CRealClock& clock, std::string& strError);
