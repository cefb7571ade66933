/*
 * Checks, without writing a backup, that the temporary directory has room for the two backup files
 * and their identity records and that nothing foreign sits at their names.
 */
#include "backup/backup_place.h"

#include <cstdint>

#include "platform/files.h"
#include "backup/backup_identity.h"
#include "backup/capture_archive.h"

namespace {

// The most the two backup files and their identity records take.
constexpr uint64_t kBackupBytes = 2 * (kMaxCaptureBytes + kMaxIdentityBytes);

}  // namespace

std::string BackupPlaceProblem(const std::string& strCalFilePath, const std::string& strXformFilePath) {
    const std::string strDirectory = platform::GetTempPath();
    const std::string strWhy = platform::DirectoryWriteProblem(strDirectory, kBackupBytes);
    if (!strWhy.empty()) {
        return "the backup files cannot be written in the temporary directory " + strDirectory + ": " + strWhy +
               " (TMPDIR names another one)";
    }
    // Two backups with one identity record each make four names. The first one that is taken by
    // something foreign ends the check, so the message names a single path.
    for (const std::string& strBackup : {strCalFilePath, strXformFilePath}) {
        for (const std::string& strPath : {strBackup, IdentityPathFor(strBackup)}) {
            const std::string strWhat = platform::ForeignObjectAt(strPath);
            if (!strWhat.empty()) {
                return "the backup file " + strPath + " cannot be written: " + strWhat +
                       " is at its name (remove it, or name another temporary directory with TMPDIR)";
            }
        }
    }
    return {};
}
