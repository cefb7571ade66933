#pragma once
// Writing an archived capture back instead of an upgrade.
#include <string>

class CUpgradeApp;

// The archived set goes to the temporary directory as backup files with
// their records, and the run is told to write it back without a download.
// False, with the reason, when the set is not there, names no instrument, or
// backup files of an incomplete upgrade are in the way.
bool PrepareRestore(CUpgradeApp& app, const std::string& strId, std::string& strProblem);
// A restore that never reached the instrument leaves no backup files that a
// later run would take for an incomplete upgrade's.
void TidyUnstartedRestore(const CUpgradeApp& app);
