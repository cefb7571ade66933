#pragma once
// What an upgrade achieved, as the finish page and the unattended run's exit
// code report it. "Completed" is a promise: the instrument has every item and
// its matrix as they were captured, read back and compared.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct UpgradeOutcome {
    // The instrument was sent into its boot code for the download: until
    // the download ends it runs no firmware.
    bool bDownloadStarted = false;
    // The whole firmware file went to the boot code.
    bool bFirmwareInstalled = false;
    // Something of a capture was written into the instrument.
    bool bRestoreBegun = false;
    // The restore took the instrument through its boot code and its
    // firmware has not answered since.
    bool bInBootCode = false;
    // The instrument already ran the package's firmware and no download was
    // wanted.
    bool bDownloadSkipped = false;
    // What this run's capture holds: item names, "transformation matrix".
    std::vector<std::string> vecCaptured;
    // The firmware the instrument reported after the download; empty when
    // none was read.
    std::string strFirmwareAfter;
    // Restored and read back equal: item names, "transformation matrix".
    std::vector<std::string> vecVerified;
    // What each item read back as the last time it was read, by name, and
    // the matrix's rows as the instrument listed them: what it holds now.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> vecReadBack;
    std::vector<std::string> vecMatrixReadBack;
    // Captured but not put back (or read back different): by name.
    std::vector<std::string> vecNotRestored;
    // Steps the instrument did not confirm, in words.
    std::vector<std::string> vecUnconfirmed;
    // Backup files left for a later run because of the above.
    std::vector<std::string> vecKeptBackups;
    // The archive's entry of this run's capture; empty when none was made.
    std::string strArchiveId;
    // A fatal message ended the upgrade before its last step.
    bool bEndedByFailure = false;
    // That message was the user's own stop, not a failure of the instrument.
    bool bStoppedByUser = false;
    // A capture of the instrument still pending in the archive at the end:
    // its ID and how it reads in a question.
    std::string strPendingId;
    std::string strPendingText;
    // Found in its boot code with no capture of it anywhere: nothing could
    // tell whether its calibration survived.
    bool bCalibrationUnchecked = false;

    // Everything written back and read back equal, nothing of it pending.
    bool AllBack() const { return !bEndedByFailure && vecNotRestored.empty() && vecUnconfirmed.empty(); }
    bool IsComplete() const { return AllBack() && strPendingId.empty() && !bCalibrationUnchecked; }
    void Keep(const std::string& strPath);
    void NoteReadBack(const std::string& strName, const std::vector<uint8_t>& vecBytes);
};

// The finish page's first line: "completed" only for a complete outcome.
std::string OutcomeHeadline(const UpgradeOutcome& outcome, bool bRestoreOnly);
// What was verified, what was not restored or not confirmed, and where the
// backups are kept, one line each; empty when there is nothing to say.
std::string OutcomeDetails(const UpgradeOutcome& outcome);
