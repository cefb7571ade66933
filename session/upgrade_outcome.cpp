/*
 * Collects what a run did and turns it into the finish page's texts. The fields are filled in as
 * the run goes; OutcomeHeadline then picks one sentence, the first that applies, and
 * OutcomeDetails lists the findings one after another. Neither of the two changes the outcome.
 */
#include "session/upgrade_outcome.h"

#include <algorithm>
#include <string>
#include <vector>

void UpgradeOutcome::Keep(const std::string& strPath) {
    // A path noted twice is listed once, at the place of its first noting.
    if (std::find(vecKeptBackups.begin(), vecKeptBackups.end(), strPath) == vecKeptBackups.end()) {
        vecKeptBackups.push_back(strPath);
    }
}

void UpgradeOutcome::NoteReadBack(const std::string& strName, const std::vector<uint8_t>& vecBytes) {
    // A second read of the same item replaces the first, so there is one entry for each name, with
    // the latest bytes.
    const auto it = std::find_if(vecReadBack.begin(), vecReadBack.end(),
                                 [&strName](const auto& readBack) { return readBack.first == strName; });
    if (it != vecReadBack.end()) {
        it->second = vecBytes;
    } else {
        vecReadBack.emplace_back(strName, vecBytes);
    }
}

namespace {

std::string Joined(const std::vector<std::string>& vecParts) {
    std::string strText;
    for (const std::string& strPart : vecParts) {
        // The separator goes in only once there is text before it; an empty list gives an empty
        // text.
        strText += (strText.empty() ? "" : ", ") + strPart;
    }
    return strText;
}

}  // namespace

std::string OutcomeHeadline(const UpgradeOutcome& outcome, bool bRestoreOnly) {
    // Tested first because AllBack() is false after a failure too, and the next test would then
    // hide that the run ended early.
    if (outcome.bEndedByFailure) {
        return outcome.bFirmwareInstalled ? "Firmware installed, but the upgrade ended before everything was restored"
                                          : "The upgrade ended before it was complete";
    }
    if (!outcome.AllBack()) {
        return outcome.bFirmwareInstalled ? "Firmware installed, but not everything was restored"
                                          : "Not everything was restored";
    }
    // Reached when this run's own items are all back: a capture still in the archive is enough to
    // withhold "completed".
    if (!outcome.strPendingId.empty()) {
        return outcome.bFirmwareInstalled ? "Firmware installed, but a capture of this instrument is still pending"
                                          : "A capture of this instrument is still pending";
    }
    if (outcome.bCalibrationUnchecked) {
        return "Firmware installed, but the instrument's calibration could not be checked";
    }
    // From here on IsComplete() is true, so the remaining headlines may report success; they
    // differ only in what the run was for.
    if (bRestoreOnly) {
        return "Calibration restored and verified";
    }
    if (outcome.bDownloadSkipped) {
        return "Firmware already up to date; nothing was downloaded";
    }
    return "Firmware installation completed";
}

std::string OutcomeDetails(const UpgradeOutcome& outcome) {
    std::string strText;
    if (!outcome.vecVerified.empty()) {
        strText += "Read back and verified: " + Joined(outcome.vecVerified) + ".\n";
    }
    if (!outcome.vecNotRestored.empty()) {
        strText += "Not restored: " + Joined(outcome.vecNotRestored) + ".\n";
    }
    // Each unconfirmed step gets a line of its own, unlike the item names, which are joined into
    // one.
    for (const std::string& strStep : outcome.vecUnconfirmed) {
        strText += "Not confirmed: " + strStep + ".\n";
    }
    for (const std::string& strPath : outcome.vecKeptBackups) {
        strText += "Backup kept for a later run: " + strPath + "\n";
    }
    if (!outcome.strArchiveId.empty()) {
        strText += "Archived as " + outcome.strArchiveId + " (sondrel --archive lists it).\n";
    }
    if (!outcome.strPendingId.empty()) {
        strText += "Still pending in the archive: " + outcome.strPendingText + ".\n";
        strText += "Write it back with: sondrel --restore " + outcome.strPendingId + "\n";
    }
    if (outcome.bCalibrationUnchecked) {
        strText +=
            "The instrument came from its boot code and no capture of it is in the archive, so its calibration "
            "could not be checked.\n";
    }
    return strText;
}
