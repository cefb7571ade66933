#pragma once
// Whose data a backup file in the temporary directory holds: the identity
// record written beside it before its first record, and what the run makes
// of a leftover file's record before the file is used.
#include <optional>
#include <string>

#include "backup/backup_identity.h"

class CUpgradeApp;

inline constexpr const char* kCaptureBlocks = "blocks";
inline constexpr const char* kCaptureItems = "items";

// The instrument now connected, as identification read it, and the package.
BackupIdentity CurrentIdentity(const CUpgradeApp& app, const char* pszCapture);
// The record beside the backup file; raises platform::CFileException when it
// cannot be written, so no backup file is ever without its record.
void WriteBackupIdentity(const CUpgradeApp& app, const std::string& strBackupPath, const char* pszCapture);
// The leftover file's record, or nothing (an older version's file, or one
// that is not ours).
std::optional<BackupIdentity> LeftoverIdentity(const std::string& strBackupPath);
inline constexpr const char* kUnknownOriginText =
    "\nThe file is of unknown origin: nothing records which instrument it was taken from.";

// The text added to a question that offers a leftover file: whose it is.
std::string OriginText(const std::string& strBackupPath);
// The serial number a leftover file was taken from when it is not the
// connected instrument's; empty when they agree or either is not known.
std::string ForeignSerialNumber(const CUpgradeApp& app, const std::string& strBackupPath);
// Removes the backup file (raising as platform::CFile::Remove does) and its
// record (quietly: a missing record is what is wanted).
void RemoveBackupFile(const std::string& strPath);
// A leftover file that no capture in the archive holds (it has no record, or
// its run ended before archiving it) is kept there before it is replaced,
// retired at once, so nothing offers it as an upgrade's that did not finish.
void ArchiveLeftoverNotKept(const CUpgradeApp& app, const std::string& strBackupPath, bool bCalibration);
