#include "upgrade/upgrade_engine.h"

#include "app/upgrade_app.h"
#include "platform/process.h"
#include "platform/toolkit/message_box.h"

CUpgradeEngine::CUpgradeEngine(CUpgradeApp& app, CUpgradeView& view) : m_app(app), m_view(view) {}

bool CUpgradeEngine::EndWithError(const std::string& strMessage) {
    platform::MessageBox(strMessage, platform::BoxIcon::Error);
    platform::ExitProcess(0);
    return false;
}

void CUpgradeEngine::BeginStepProgress(uint32_t nSteps) {
    m_nStepsDone = 0;
    m_view.SetProgressRange(0, nSteps);
    m_view.SetProgressPosition(0);
    m_view.ShowProgressBar(true);
}

void CUpgradeEngine::StepDone() { m_view.SetProgressPosition(++m_nStepsDone); }

void CUpgradeEngine::EndStepProgress() { m_view.ShowProgressBar(false); }

bool CUpgradeEngine::WaitForAnswer(char chWanted) {
    return m_app.m_serial.WaitForChar(chWanted, static_cast<uint32_t>(m_app.m_nCommTimeout)) == 1;
}
