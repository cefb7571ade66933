#pragma once
// Before the system configuration read sends anything: the backup files must
// be writable where they go, or the upgrade would stop half-way with the
// instrument already changed. Nothing foreign may sit at their names or the
// names of their identity records either.
#include <string>

// Empty when the temporary directory takes the backup files; else what is
// wrong, naming the folder or the file and the reason.
std::string BackupPlaceProblem(const std::string& strCalFilePath, const std::string& strXformFilePath);
