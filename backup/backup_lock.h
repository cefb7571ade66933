#pragma once
// Where a run keeps its backup files, and its hold on them. A single run
// keeps them in the temporary directory under their fixed names; a run of a
// fleet in a folder of its port's own below it. Either way the run locks
// them for its whole life, so a second run that would take, or refuse to
// start over, the first one's files is turned away before it sends a byte.
#include <string>

#include "platform/lock_file.h"

inline constexpr char kBackupLockFileName[] = "halvard_upgrade.lock";

// A name for the port's folder, made from the port as the user gave it: its
// letters, digits, '.', '_' and '-', every other run of characters one '-'
// ("COM3", "ttyUSB0", "rfc2217-127.0.0.1-4001"); never a path.
std::string PortFolderKey(const std::string& strPort);
// The port's folder of backup files, with its separator: $TMPDIR/sondrel/KEY/.
std::string PortFolderPath(const std::string& strPort);

// Makes the port's folder the run's temporary directory (bPortFolder), then
// takes the lock beside the backup files. False, with what to tell the user,
// when another run holds them or the folder cannot be had.
bool HoldBackupFiles(bool bPortFolder, const std::string& strPort, platform::CLockFile& lock, std::string& strProblem);
