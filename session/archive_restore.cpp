#include "session/archive_restore.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "session/upgrade_app.h"
#include "backup/backup_file_names.h"
#include "platform/files.h"
#include "session/backup_origin.h"
#include "backup/capture_archive.h"
#include "session/pending_capture.h"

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
    // go back as they are (the archive holds them byte for byte), and what
    // the run wrote back already comes from the archive again.
    std::vector<std::string> vecCopies;
    platform::CFile probe(platform::FileTrust::OwnOnly);
    for (const auto& [pstrPath, bHeld] :
         {std::pair{&strCalibration, set->bHasCalibration}, {&strMatrix, set->bHasMatrix}}) {
        if (!probe.Open(*pstrPath, platform::FileOpenMode::ReadShared)) {
            if (bHeld) {
                vecCopies.push_back(*pstrPath);
            }
            continue;
        }
        probe.Abort();
        const std::optional<BackupIdentity> identity = LeftoverIdentity(*pstrPath);
        if (!bHeld || !identity || identity->strSerialNumber != set->identity.strSerialNumber ||
            identity->nTakenUnixSeconds != set->identity.nTakenUnixSeconds) {
            strProblem = "a backup file of another incomplete upgrade is there (" + *pstrPath +
                         "): finish that upgrade before writing an archived capture back";
            return false;
        }
    }
    const auto fnCopied = [&vecCopies](const std::string& strPath) {
        return std::find(vecCopies.begin(), vecCopies.end(), strPath) != vecCopies.end() ? strPath : std::string();
    };
    std::string strError;
    if (!archive.CopyOut(*set, fnCopied(strCalibration), fnCopied(strMatrix), strError)) {
        strProblem = "cannot take the archived capture " + strId + " out of the archive: " + strError;
        return false;
    }
    app.m_bRestoreOnly = true;
    app.m_vecRestoreCopiedOut = vecCopies;
    app.m_bRestoreFromSimulated = archive.IsSimulated();
    app.m_strRestoreId = strId;
    ReturnToCaptureSettings(app, set->identity);
    return true;
}

void TidyUnstartedRestore(const CUpgradeApp& app) {
    if (!app.m_bRestoreOnly || app.m_bRestoreStarted) {
        return;
    }
    for (const std::string& strPath : app.m_vecRestoreCopiedOut) {
        try {
            RemoveBackupFile(strPath);
        } catch (const platform::CFileException&) {
            // Gone already: what was wanted.
        }
    }
}
