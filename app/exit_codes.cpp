#include "app/exit_codes.h"

int IncompleteExitCode(const UpgradeOutcome& outcome, bool bRestoreStarted) {
    if ((outcome.bDownloadStarted && !outcome.bFirmwareInstalled) || outcome.bInBootCode) {
        return kExitLeftChanged;
    }
    return outcome.bFirmwareInstalled || outcome.bRestoreBegun || bRestoreStarted ? kExitIncomplete : kExitFailed;
}

int WizardEndCode(const UpgradeOutcome& outcome, bool bRestoreStarted, WizardEnd end) {
    const int nCode = IncompleteExitCode(outcome, bRestoreStarted);
    switch (end) {
        case WizardEnd::Finished:
            if (outcome.IsComplete()) {
                return kExitCompleted;
            }
            return nCode == kExitFailed ? kExitIncomplete : nCode;
        case WizardEnd::Cancelled: return nCode == kExitFailed ? kExitCancelled : nCode;
        case WizardEnd::Failed: break;
    }
    return nCode;
}
