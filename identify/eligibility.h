#pragma once
// Whether the package may be installed on the instrument that was read, and
// the flags that steer the upgrade engine for its model and version.
#include <optional>
#include <string>

class CUpgradeApp;

// The package's major version: the leading decimal integer of its version
// text. A text without one ("xx.xx") matches no instrument.
std::optional<int> ExpectedMajorVersion(const std::string& strVersion);

// Applies the type rule and the model rule to the instrument's firmware
// version and serial number (-1 when unknown). Sets the model and the engine
// flags (only ever to true) and returns the refusal message, or an empty text
// when the upgrade may go on. The compass refusal is the page's: it follows
// m_bNeedCompassUpgrade after the matrix has been saved.
std::string ApplyEligibilityRules(CUpgradeApp& app, int nMajor, int nMinor, int nSerialNumber);

// The model the firmware's major version names, or null for one no rule knows.
const char* ModelOfMajor(int nMajor);
