#include "upgrade/upgrade_engine.h"

#include "session/upgrade_app.h"
#include "session/pending_capture.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/stop_signals.h"
#include "platform/toolkit/message_box.h"

CUpgradeEngine::CUpgradeEngine(CUpgradeApp& app, CUpgradeView& view) : m_app(app), m_view(view) {}

bool CUpgradeEngine::EndWithError(const std::string& strMessage) {
    // Whatever the run says of itself afterwards, it is not complete; the
    // backup files still there are what a later run restores from.
    UpgradeOutcome& outcome = m_app.m_outcome;
    outcome.bEndedByFailure = true;
    m_app.m_calFile.Abort();
    m_app.m_xformFile.Abort();
    // The instrument still holds what this run captured of it: no file of
    // it is left to be offered to a later run, and its capture is no
    // upgrade's that did not finish.
    if (!outcome.bDownloadStarted && !outcome.bRestoreBegun) {
        DiscardRunsOwnCapture(m_app, m_bCalibrationCaptured);
    } else {
        NotePendingCapture(m_app);
    }
    platform::CFile probe(platform::FileTrust::OwnOnly);
    for (const std::string& strPath : {m_app.m_strCalFilePath, m_app.m_strXformFilePath}) {
        if (!strPath.empty() && probe.Open(strPath, platform::FileOpenMode::ReadShared)) {
            probe.Abort();
            outcome.Keep(strPath);
        }
    }
    // A stop of the user's cut the exchange short: what failed is no news of
    // the instrument, the stop is.
    if (platform::WaitStopped()) {
        outcome.bStoppedByUser = true;
        platform::MessageBox(StoppedByUserText(), platform::BoxIcon::Information);
    } else {
        platform::MessageBox(strMessage, platform::BoxIcon::Error);
    }
    platform::ExitProcess(0);
    return false;
}

std::string CUpgradeEngine::StoppedByUserText() const {
    const std::string strSignal = platform::LastStopSignalName();
    const std::string strBy = strSignal.empty() ? "with the window's close box" : "with " + strSignal;
    const UpgradeOutcome& outcome = m_app.m_outcome;
    if (!outcome.bDownloadStarted && !outcome.bRestoreBegun) {
        return "You stopped the upgrade " + strBy +
               " before anything of the instrument was changed.\nIt runs its firmware as before.";
    }
    std::string strText = "You stopped the upgrade " + strBy + " while it was changing the " + m_app.m_strUnit +
                          ".\nIt may be left in its boot code or without its calibration.\n";
    if (!outcome.vecKeptBackups.empty()) {
        strText += "The backup files stay in " + platform::GetTempPath() + ".\n";
    }
    if (!outcome.strPendingId.empty()) {
        strText += "Its capture is kept in the archive as " + outcome.strPendingId + ".\n";
    }
    return strText + "Start the program again with the instrument connected: it recovers the instrument.";
}

void CUpgradeEngine::BeginStepProgress(uint32_t nSteps) {
    // Count, range and position are reset before the bar is shown, so it does not appear with the
    // previous step's state.
    m_nStepsDone = 0;
    m_view.SetProgressRange(0, nSteps);
    m_view.SetProgressPosition(0);
    m_view.ShowProgressBar(true);
}

void CUpgradeEngine::StepDone() { m_view.SetProgressPosition(++m_nStepsDone); }

void CUpgradeEngine::EndStepProgress() { m_view.ShowProgressBar(false); }

bool CUpgradeEngine::WaitForAnswer(char chWanted) {
    // Any result other than 1 counts as no answer.
    return m_app.m_serial.WaitForChar(chWanted, static_cast<uint32_t>(m_app.m_nCommTimeout)) == 1;
}
