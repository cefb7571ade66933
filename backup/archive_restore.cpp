#include "backup/archive_restore.h"

#include <optional>

#include "app/upgrade_app.h"
#include "backup/backup_file_names.h"
#include "platform/files.h"
#include "backup/backup_origin.h"
#include "backup/capture_archive.h"
#include "backup/pending_capture.h"

// The run writes the set back as it would a leftover, and checks the
// instrument's serial number against the records as it would there.
bool PrepareRestore(CUpgradeApp& app, const std::string& strId, std::string& strProblem) {
    // Which area holds it is checked against the instrument at identification.
    CCaptureArchive archive;
    std::optional<ArchivedSet> set = archive.Find(strId);
    if (!set) {
        archive = CCaptureArchive::For(true);
        set = archive.Find(strId);
    }
    if (!set) {
        strProblem =
            "no archived capture \"" + strId + "\" in " + CCaptureArchive().Root() + " (sondrel --archive lists them)";
        return false;
    }
    if (set->identity.strSerialNumber.empty()) {
        strProblem = "the archived capture " + strId +
                     " does not say which instrument it was taken from, so it "
                     "cannot be checked against one";
        return false;
    }
    const std::string strCalibration = platform::GetTempPath() + kCalibrationFileName;
    const std::string strMatrix = platform::GetTempPath() + kTransformFileName;
    // The files a run kept of this very capture are its working copies: they
    // are what goes back (the archive holds them byte for byte).
    bool bOwnCopies = true;
    bool bAny = false;
    platform::CFile probe(platform::FileTrust::OwnOnly);
    for (const std::string& strPath : {strCalibration, strMatrix}) {
        if (!probe.Open(strPath, platform::FileOpenMode::ReadShared)) {
            continue;
        }
        probe.Abort();
        bAny = true;
        const std::optional<BackupIdentity> identity = LeftoverIdentity(strPath);
        bOwnCopies = bOwnCopies && identity && identity->strSerialNumber == set->identity.strSerialNumber &&
                     identity->nTakenUnixSeconds == set->identity.nTakenUnixSeconds;
        if (!bOwnCopies) {
            strProblem = "a backup file of another incomplete upgrade is there (" + strPath +
                         "): finish that upgrade before writing an archived capture back";
            return false;
        }
    }
    std::string strError;
    if (!bAny && !archive.CopyOut(*set, set->bHasCalibration ? strCalibration : "", set->bHasMatrix ? strMatrix : "",
                                  strError)) {
        strProblem = "cannot take the archived capture " + strId + " out of the archive: " + strError;
        return false;
    }
    app.m_bRestoreOnly = true;
    app.m_bRestoreCopiedOut = !bAny;
    app.m_bRestoreFromSimulated = archive.IsSimulated();
    app.m_strRestoreId = strId;
    ReturnToCaptureSettings(app, set->identity);
    return true;
}

void TidyUnstartedRestore(const CUpgradeApp& app) {
    if (!app.m_bRestoreOnly || app.m_bRestoreStarted || !app.m_bRestoreCopiedOut) {
        return;
    }
    for (const char* pszName : {kCalibrationFileName, kTransformFileName}) {
        try {
            RemoveBackupFile(platform::GetTempPath() + pszName);
        } catch (const platform::CFileException&) {
            // Not copied out: the set has no such file.
        }
    }
}
