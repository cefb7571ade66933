/*
 * Decides whether the connected instrument may take the package's firmware, and sets the run's
 * options on the way. The major version picks a row of one table, which gives the model name, the
 * flags to raise and whether certain serial numbers are refused. ApplyEligibilityRules first
 * compares the instrument's major version with the package's, then applies the row; a major
 * version without a row is refused.
 */
#include "identify/eligibility.h"

#include <array>
#include <cstdio>

#include "session/upgrade_app.h"
#include "protocol/decimal_text.h"
#include "protocol/firmware_version.h"

namespace {

enum class FlagCondition {
    Unused,
    Always,
    MinorAtMost,      // the instrument's minor version is at most the limit
    ExpectedAtLeast,  // the package's major version is at least the limit
};

// Raises one flag of the app when its condition holds. A default rule has a null pFlag and fills
// the unused places of a model's three.
struct FlagRule {
    bool CUpgradeApp::*pFlag = nullptr;
    FlagCondition condition = FlagCondition::Unused;
    int nLimit = 0;
};

struct ModelRule {
    int nMajor;
    const char* pszModel;
    std::array<FlagRule, 3> flags;
    // Reference units kept as they are, whatever the package.
    bool bRefuseGoldenSystems;
};

using enum FlagCondition;
// For example, firmware 8.20 with a package of major version 10 raises m_bSaveCalibration (10 >=
// 10) and m_bUsePercentCommand (20 <= 22), but not m_bNeedCompassUpgrade (20 > 6).
constexpr ModelRule kModelRules[] = {
    {8,
     "Stalwart",
     {{{&CUpgradeApp::m_bSaveCalibration, ExpectedAtLeast, 10},
       {&CUpgradeApp::m_bUsePercentCommand, MinorAtMost, 22},
       {&CUpgradeApp::m_bNeedCompassUpgrade, MinorAtMost, 6}}},
     false},
    {9,
     "Corvane",
     {{{&CUpgradeApp::m_bSaveCalibration, ExpectedAtLeast, 10}, {&CUpgradeApp::m_bUsePercentCommand, MinorAtMost, 9}}},
     false},
    {10,
     "Orvieta",
     {{{&CUpgradeApp::m_bSetupRecovery, MinorAtMost, 10}, {&CUpgradeApp::m_bOrvietaFinish, Always, 0}}},
     false},
    {11, "Stalwart Horizontal ADCP", {}, false},
    {16, "Stalwart", {{{&CUpgradeApp::m_bSetupRecovery, MinorAtMost, 7}}}, true},
    {19, "Quorel", {}, false},
    {30, "Dorado-X", {}, false},
    {43, "Stalwart Express", {}, false},
};

constexpr int kGoldenSystemSerialNumbers[] = {2013, 2867};

constexpr const char* kTypeChangeMessage =
    "Unable to download firmware.\nDownloading would change the firmware from %s to %s.\n"
    "Please contact Halvard customer service for assistance";
constexpr const char* kGoldenSystemMessage =
    "Unable to download firmware.\nThis is a Golden System. Do not change it.\n";
constexpr const char* kUnknownFirmwareMessage =
    "Unable to download firmware\nThe ADCP firmware version is %s\nSondrel does not recognize this firmware";

// Without a readable package version, ExpectedAtLeast does not hold, so the flags that depend on
// it stay as they were.
bool Holds(const FlagRule& rule, int nMinor, std::optional<int> nExpected) {
    switch (rule.condition) {
        case Always: return true;
        case MinorAtMost: return nMinor <= rule.nLimit;
        case ExpectedAtLeast: return nExpected && *nExpected >= rule.nLimit;
        case Unused: break;
    }
    return false;
}

bool IsGoldenSystem(int nSerialNumber) {
    for (int nGolden : kGoldenSystemSerialNumbers) {
        if (nSerialNumber == nGolden) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<int> ExpectedMajorVersion(const std::string& strVersion) {
    const char* pszText = strVersion.c_str();
    int nValue = 0;
    if (!ReadDecimalInt(pszText, nValue)) {
        return std::nullopt;
    }
    return nValue;
}

const char* ModelOfMajor(int nMajor) {
    for (const ModelRule& rule : kModelRules) {
        if (rule.nMajor == nMajor) {
            return rule.pszModel;
        }
    }
    return nullptr;
}

// Returns the refusal to show the user, or an empty string when the instrument may go on. The
// model and flags are written to the app as a side effect, so a refusal over a type change leaves
// them untouched, while one for a golden system comes after they are set.
std::string ApplyEligibilityRules(CUpgradeApp& app, int nMajor, int nMinor, int nSerialNumber) {
    // The version text is at most 79 characters (setup.ini's buffer), so the
    // message fits; snprintf would cut it otherwise.
    char szMessage[512];
    const std::optional<int> nExpected = ExpectedMajorVersion(app.m_strVersion);

    // Writing an archived capture back downloads nothing.
    if (nExpected != nMajor && !app.m_bAllowChangeType && !app.m_bRestoreOnly) {
        std::snprintf(szMessage, sizeof szMessage, kTypeChangeMessage, FirmwareVersionText(nMajor, nMinor).c_str(),
                      app.m_strVersion.c_str());
        return szMessage;
    }

    for (const ModelRule& rule : kModelRules) {
        if (rule.nMajor != nMajor) {
            continue;
        }
        app.m_strModel = rule.pszModel;
        for (const FlagRule& flag : rule.flags) {
            if (flag.pFlag != nullptr && Holds(flag, nMinor, nExpected)) {
                // Flags are only raised here, never cleared: one that was already set stays set
                // even when its condition does not hold.
                app.*flag.pFlag = true;
            }
        }
        // This also applies when only an archived capture is written back, because m_bRestoreOnly
        // lifts just the type check above.
        if (rule.bRefuseGoldenSystems && IsGoldenSystem(nSerialNumber)) {
            return kGoldenSystemMessage;
        }
        return {};
    }

    std::snprintf(szMessage, sizeof szMessage, kUnknownFirmwareMessage, FirmwareVersionText(nMajor, nMinor).c_str());
    return szMessage;
}
