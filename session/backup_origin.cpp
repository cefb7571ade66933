/*
 * Ties each backup file to an identity record beside it and answers from that record whose data a
 * leftover file holds. Writing, reading and removing all derive the record's path from the
 * backup's through IdentityPathFor, so they meet at the same file. A record that cannot be had
 * reaches the callers as an empty optional, and each of them settles what an unknown origin means
 * for it.
 */
#include "session/backup_origin.h"

#include <cstdio>

#include "session/upgrade_app.h"
#include "platform/clock.h"
#include "platform/durable_files.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/trace.h"
#include "backup/capture_archive.h"
#include "session/pending_capture.h"
#include "protocol/firmware_version.h"

BackupIdentity CurrentIdentity(const CUpgradeApp& app, const char* pszCapture) {
    BackupIdentity identity;
    // In boot code the instrument's fields keep their defaults, so the record carries no serial
    // number; capture kind, time and package are still filled in.
    if (!app.m_bInBootCode) {
        // A negative number means not known. It stays an empty text, since "-1" would later
        // compare as a real serial number.
        if (app.m_nSerialNumber >= 0) {
            identity.strSerialNumber = std::to_string(app.m_nSerialNumber);
        }
        identity.strModel = app.m_strModel;
        identity.strFirmware = FirmwareVersionText(app.m_nFwMajor, app.m_nFwMinor);
        identity.nBaudRate = app.m_nConnectedBaudRate;
        identity.nParity = app.m_nConnectedParity;
        identity.nStopBits = app.m_nConnectedStopBits;
    }
    identity.strCapture = pszCapture;
    identity.nTakenUnixSeconds = platform::GetCalendarSeconds();
    identity.strPackage = app.m_strUnit + " " + app.m_strVersion;
    return identity;
}

void WriteBackupIdentity(const CUpgradeApp& app, const std::string& strBackupPath, const char* pszCapture) {
    const std::string strPath = IdentityPathFor(strBackupPath);
    if (!WriteIdentityFile(strPath, CurrentIdentity(app, pszCapture))) {
        throw platform::CFileException(platform::CFileException::Operation::Write, platform::GetLastError(), strPath);
    }
}

std::optional<BackupIdentity> LeftoverIdentity(const std::string& strBackupPath) {
    return ReadIdentityFile(IdentityPathFor(strBackupPath));
}

std::string OriginText(const std::string& strBackupPath) {
    const std::optional<BackupIdentity> identity = LeftoverIdentity(strBackupPath);
    if (!identity) {
        // Both results begin with a line break, so a caller can append either one to its question.
        return kUnknownOriginText;
    }
    return "\nThe file holds the data of " + DescribeIdentity(*identity) + ".";
}

std::string ForeignSerialNumber(const CUpgradeApp& app, const std::string& strBackupPath) {
    const std::optional<BackupIdentity> identity = LeftoverIdentity(strBackupPath);
    // The numbers are compared as text: a record of "1042" gives an empty result with instrument
    // 1042 connected, and "1042" with 1043.
    if (!identity || identity->strSerialNumber.empty() || app.m_nSerialNumber < 0 ||
        identity->strSerialNumber == std::to_string(app.m_nSerialNumber)) {
        return {};
    }
    return identity->strSerialNumber;
}

void RemoveBackupFile(const std::string& strPath) {
    // The backup goes first: if this raises, the record stays and the file can still be
    // identified.
    platform::CFile::Remove(strPath);
    platform::RemoveFile(IdentityPathFor(strPath));
}

void ArchiveLeftoverNotKept(const CUpgradeApp& app, const std::string& strBackupPath, bool bCalibration) {
    CCaptureArchive archive = RunArchive(app);
    const std::optional<BackupIdentity> identity = LeftoverIdentity(strBackupPath);
    if (identity && !identity->strSerialNumber.empty()) {
        for (const ArchivedSet& set : archive.ForSerial(identity->strSerialNumber)) {
            // Serial number and time alone are not enough: a set holding only the calibration does
            // not cover a matrix file of the same capture.
            if (set.identity.nTakenUnixSeconds == identity->nTakenUnixSeconds &&
                (bCalibration ? set.bHasCalibration : set.bHasMatrix)) {
                return;
            }
        }
    }
    BackupIdentity kept = identity.value_or(BackupIdentity{});
    // Without a record the time of archiving stands in for the unknown time of capture, and the
    // serial number stays empty.
    if (!identity) {
        kept.nTakenUnixSeconds = platform::GetCalendarSeconds();
    }
    std::string strError;
    const std::string strId = archive.Store(kept, bCalibration ? strBackupPath : std::string(),
                                            bCalibration ? std::string() : strBackupPath, strError);
    // An empty id means that nothing was stored; the reason goes to the trace only, and the caller
    // gets no result.
    if (strId.empty()) {
        platform::Trace("ArchiveLeftoverNotKept: %s\n", strError.c_str());
        return;
    }
    // Kept, but no upgrade stands behind it: nothing is to write it back.
    if (const std::optional<ArchivedSet> set = archive.Find(strId); set && set->IsPending()) {
        archive.Retire(*set, "a leftover file that no capture in the archive held, kept before it was replaced",
                       strError);
    }
}
