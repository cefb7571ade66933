#include "upgrade/upgrade_engine.h"

#include "platform/process.h"
#include "platform/toolkit/message_box.h"

CUpgradeEngine::CUpgradeEngine(CUpgradeApp& app, CUpgradeView& view) : m_app(app), m_view(view) {}

bool CUpgradeEngine::EndWithError(const std::string& strMessage) {
    platform::MessageBox(strMessage, platform::BoxIcon::Error);
    platform::ExitProcess(0);
    return false;
}
