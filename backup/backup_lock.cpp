/*
 * Turns a port's name into a folder for its backup files and takes the lock that keeps two runs
 * off the same files. HoldBackupFiles makes the folder, then points the process's temporary path
 * at it, then locks a file inside it. The order matters because PortFolderPath starts from the
 * temporary path of the moment. The lock is held in the CLockFile that the caller passes in, so
 * its life is the caller's to manage.
 */
#include "backup/backup_lock.h"

#include <cstdint>

#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/ports/port_map.h"
#include "platform/private_directories.h"

namespace {

constexpr size_t kLongestKey = 96;

// Spelled-out ranges give the same key whatever the locale is.
bool KeyCharacter(char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '.' || ch == '_' ||
           ch == '-';
}

}  // namespace

std::string PortFolderKey(const std::string& strPort) {
    std::string strName = strPort;
    // Spellings that NormalizeName brings to one name share a folder, and with it a lock.
    if (platform::CPortMap::ComNumber(strPort) > 0) {
        strName = platform::CPortMap::NormalizeName(strPort);
    } else if (strPort.find("://") == std::string::npos && strPort.rfind('/') != std::string::npos) {
        // A device path: its name in /dev, or in /dev/serial/by-id.
        strName = strPort.substr(strPort.rfind('/') + 1);
    }
    std::string strKey;
    for (const char ch : strName) {
        if (KeyCharacter(ch)) {
            strKey += ch;
        } else if (!strKey.empty() && strKey.back() != '-') {
            strKey += '-';
        }
    }
    while (!strKey.empty() && (strKey.back() == '-' || strKey.back() == '.')) {
        strKey.pop_back();
    }
    // No hidden name, and never "." or "..".
    const size_t nStart = strKey.find_first_not_of(".-");
    strKey = nStart == std::string::npos ? std::string() : strKey.substr(nStart, kLongestKey);
    // A name of dots and dashes alone is empty by now. Without a fallback the path would be the
    // parent folder that the ports share.
    return strKey.empty() ? "port" : strKey;
}

std::string PortFolderPath(const std::string& strPort) {
    return platform::GetTempPath() + "sondrel/" + PortFolderKey(strPort) + "/";
}

bool HoldBackupFiles(bool bPortFolder, const std::string& strPort, platform::CLockFile& lock, std::string& strProblem) {
    const std::string strTemp = platform::GetTempPath();
    std::string strFolder = strTemp;
    if (bPortFolder) {
        strFolder = PortFolderPath(strPort);
        // A failure here returns with the temporary path unchanged; a lock refused further down
        // leaves it at the port's folder.
        if (!platform::MakePrivateDirectories(strFolder, strTemp)) {
            strProblem = "cannot keep the backup files of " + strPort + " in " + strFolder + ": " +
                         platform::SystemMessageText(platform::GetLastError());
            return false;
        }
        platform::SetTempPath(strFolder);
    }
    const std::string strLockPath = strFolder + kBackupLockFileName;
    switch (lock.Acquire(strLockPath)) {
        case platform::LockResult::Held: return true;
        case platform::LockResult::Busy:
            strProblem = bPortFolder
                             ? "another run is upgrading through " + strPort + " with the backup files in " +
                                   strFolder + ": one run at a time per port"
                             : "another upgrade is running with the backup files in " + strFolder + " (" + strLockPath +
                                   " is locked): to upgrade several instruments at once, run them together as a "
                                   "fleet: sondrel --batch --fleet FILE, or several --port options";
            return false;
        case platform::LockResult::Failed: break;
    }
    // Taken before ForeignObjectAt, whose own look at the file could replace the error that
    // Acquire left.
    const uint32_t nError = platform::GetLastError();
    if (const std::string strWhat = platform::ForeignObjectAt(strLockPath); !strWhat.empty()) {
        strProblem = "cannot lock the backup files in " + strFolder + ": " + strWhat + " is at the lock file's name " +
                     strLockPath + " (remove it, or name another temporary directory with TMPDIR)";
        return false;
    }
    strProblem = "cannot lock the backup files in " + strFolder + " (" + strLockPath +
                 "): " + platform::SystemMessageText(nError);
    return false;
}
