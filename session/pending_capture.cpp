/*
 * Decides what becomes of a capture that an unfinished upgrade left in the archive, and of the
 * backup files in the temporary directory. The serial number in CUpgradeApp leads to the pending
 * set; TakePendingCapture makes the two files match that set and records in the app that the run
 * writes it back. A file's serial number and capture time together decide whether it is a copy of
 * a set. The archive is chosen by m_bSimulatedInstrument and the backup paths come from the app,
 * so both must be settled before a capture is looked up or taken.
 */
#include "session/pending_capture.h"

#include <string_view>
#include <utility>

#include "session/upgrade_app.h"
#include "session/backup_origin.h"
#include "platform/files.h"
#include "platform/ports/net/rfc2217_port.h"
#include "platform/ports/port_map.h"

namespace {

// An empty path, as before MakeBackupFileNames has run, or a file that cannot be opened under
// OwnOnly counts as no leftover.
bool LeftoverThere(const std::string& strPath) {
    platform::CFile probe(platform::FileTrust::OwnOnly);
    if (strPath.empty() || !probe.Open(strPath, platform::FileOpenMode::ReadShared)) {
        return false;
    }
    probe.Abort();
    return true;
}

std::string QuestionLine(const ArchivedSet& set) {
    const std::string strLine = DescribeLineSettings(set.identity);
    return DescribeIdentity(set.identity) + (strLine.empty() ? "" : ", line settings " + strLine);
}

}  // namespace

bool IsSimulatedPort(const std::string& strComName) {
    const std::string strTarget = platform::CPortMap::Instance().Resolve(strComName);
    constexpr std::string_view kNetwork = "rfc2217://";
    // rfind from position 0 can match only at the start of the text, so it serves as a prefix
    // test.
    if (strTarget.rfind("sim://", 0) == 0) {
        return true;
    }
    // The server's signature is looked up only for a network target, by what follows the
    // 10-character prefix. It too is compared by its start, so text after sondrel-sim does not
    // matter.
    return strTarget.rfind(kNetwork, 0) == 0 &&
           platform::Rfc2217SignatureSeen(strTarget.substr(kNetwork.size())).rfind("sondrel-sim", 0) == 0;
}

CCaptureArchive RunArchive(const CUpgradeApp& app) { return CCaptureArchive::For(app.m_bSimulatedInstrument); }

std::optional<ArchivedSet> FindPendingCapture(const CUpgradeApp& app) {
    // An unread serial number is -1; 0 counts as read and is looked up as "0".
    if (app.m_nSerialNumber < 0) {
        return std::nullopt;
    }
    return RunArchive(app).Pending(std::to_string(app.m_nSerialNumber));
}

bool AnyLeftoverFile(const CUpgradeApp& app) {
    return LeftoverThere(app.m_strCalFilePath) || LeftoverThere(app.m_strXformFilePath);
}

// For a set that holds calibration but no matrix, the calibration file must exist with the same
// serial number and time, and the matrix file must not exist: a stray one gives false. A set that
// holds neither gives false too, since bAny is never set.
bool LeftoversAreCopiesOf(const CUpgradeApp& app, const ArchivedSet& set) {
    bool bAny = false;
    for (const auto& [pstrPath, bHeld] :
         {std::pair{&app.m_strCalFilePath, set.bHasCalibration}, {&app.m_strXformFilePath, set.bHasMatrix}}) {
        const std::string& strPath = *pstrPath;
        // All of it, or it does not stand for the capture: a part already
        // written back has not been read back with the rest.
        if (LeftoverThere(strPath) != bHeld) {
            return false;
        }
        if (!bHeld) {
            continue;
        }
        const std::optional<BackupIdentity> identity = LeftoverIdentity(strPath);
        if (!identity || identity->strSerialNumber != set.identity.strSerialNumber ||
            identity->nTakenUnixSeconds != set.identity.nTakenUnixSeconds) {
            return false;
        }
        bAny = true;
    }
    return bAny;
}

bool IsCopyOfPendingCapture(const std::string& strPath, const CCaptureArchive& archive) {
    const std::optional<BackupIdentity> identity = LeftoverThere(strPath) ? LeftoverIdentity(strPath) : std::nullopt;
    // Without a serial number in the record there is no instrument to ask the archive about.
    if (!identity || identity->strSerialNumber.empty()) {
        return false;
    }
    const std::optional<ArchivedSet> pending = archive.Pending(identity->strSerialNumber);
    // The serial number alone would also match another capture of the same instrument: a file
    // taken at 1000 is no copy of a set taken at 2000.
    return pending && pending->identity.nTakenUnixSeconds == identity->nTakenUnixSeconds;
}

std::string ArchivedCaptureQuestion(const ArchivedSet& set) {
    return std::string(kArchivedCaptureQuestion) + "    " + QuestionLine(set) + "\n\n" + kArchivedCaptureQuestionEnd;
}

std::string ArchivedCaptureUnanswered(const ArchivedSet& set, bool bAfterDownload) {
    return std::string(kArchivedCaptureQuestion) + "    " + QuestionLine(set) + "\n" +
           (bAfterDownload ? "The firmware is installed; nothing has been written back.\n"
                           : "Nothing has been changed.\n") +
           "Say whether to write it back with --answer archived-capture=yes or --answer archived-capture=no, or "
           "write it back with\n    sondrel --restore " +
           set.strId;
}

// The app's pending fields are written only once the files stand for the set, so after a false
// return they hold what they held before. Files that are already the set's copies stay in place
// and are not copied out again.
bool TakePendingCapture(CUpgradeApp& app, const ArchivedSet& set, std::string& strError) {
    if (!LeftoversAreCopiesOf(app, set)) {
        // The flag tells which kind of file is being archived, not whether the set holds one, so
        // both paths are cleared before CopyOut.
        const std::pair<const std::string*, bool> leftovers[] = {{&app.m_strCalFilePath, true},
                                                                 {&app.m_strXformFilePath, false}};
        for (const auto& [pstrPath, bCalibration] : leftovers) {
            if (!LeftoverThere(*pstrPath)) {
                continue;
            }
            // What the archive does not hold yet is kept there first.
            ArchiveLeftoverNotKept(app, *pstrPath, bCalibration);
            try {
                RemoveBackupFile(*pstrPath);
            } catch (const platform::CFileException& error) {
                strError = error.what();
                return false;
            }
        }
        if (!RunArchive(app).CopyOut(set, app.m_strCalFilePath, app.m_strXformFilePath, strError)) {
            return false;
        }
    }
    app.m_strPendingId = set.strId;
    app.m_bPendingTaken = true;
    app.m_bPendingHasCalibration = set.bHasCalibration;
    ReturnToCaptureSettings(app, set.identity);
    return true;
}

void ReturnToCaptureSettings(CUpgradeApp& app, const BackupIdentity& identity) {
    // A capture without a rate leaves all three return fields as they were, so its parity and stop
    // bits are not paired with another rate.
    if (identity.nBaudRate <= 0) {
        return;
    }
    app.m_nReturnBaudRate = identity.nBaudRate;
    app.m_nReturnParity = identity.nParity;
    app.m_nReturnStopBits = identity.nStopBits;
}

void DiscardRunsOwnCapture(CUpgradeApp& app, bool bCalibration) {
    // Here the flag means ownership: a file this run did not write, such as an earlier run's
    // leftover, is left alone.
    const std::pair<const std::string*, bool> owned[] = {{&app.m_strCalFilePath, bCalibration},
                                                         {&app.m_strXformFilePath, app.m_bMatrixCaptured}};
    for (const auto& [pstrPath, bOwned] : owned) {
        if (bOwned && LeftoverThere(*pstrPath)) {
            try {
                RemoveBackupFile(*pstrPath);
            } catch (const platform::CFileException&) {
                // Left as it is; a later run offers it with its record.
            }
        }
    }
    std::string strError;
    const CCaptureArchive archive = RunArchive(app);
    // A set that is no longer pending is not retired again.
    if (const std::optional<ArchivedSet> set = archive.Find(app.m_outcome.strArchiveId); set && set->IsPending()) {
        archive.Retire(*set, "the run ended before anything of the instrument was changed", strError);
    }
}

void NotePendingCapture(CUpgradeApp& app) {
    UpgradeOutcome& outcome = app.m_outcome;
    // Cleared first, so that a lookup that finds nothing leaves no earlier text behind. The
    // archive is asked again instead of using m_strPendingId, because what is pending can change
    // during the run.
    outcome.strPendingId.clear();
    outcome.strPendingText.clear();
    if (const std::optional<ArchivedSet> set = FindPendingCapture(app)) {
        outcome.strPendingId = set->strId;
        outcome.strPendingText = DescribeArchivedSet(*set);
    }
}
