#include "app/exit_codes.h"

int IncompleteExitCode(const UpgradeOutcome& outcome, bool bRestoreStarted) {
    if ((outcome.bDownloadStarted && !outcome.bFirmwareInstalled) || outcome.bInBootCode) {
        return kExitLeftChanged;
    }
    return outcome.bFirmwareInstalled || outcome.bRestoreBegun || bRestoreStarted ? kExitIncomplete : kExitFailed;
}
