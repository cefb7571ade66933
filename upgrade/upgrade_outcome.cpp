/*
 * Collects kept backups' paths in first-added order, skipping repeats.
 */
#include "upgrade/upgrade_outcome.h"

#include <algorithm>

void UpgradeOutcome::Keep(const std::string& strPath) {
    // Paths match by exact spelling only.
    if (std::find(vecKeptBackups.begin(), vecKeptBackups.end(), strPath) == vecKeptBackups.end()) {
        vecKeptBackups.push_back(strPath);
    }
}
