#pragma once
// Who is on the line, in one sentence for the system configuration page: the
// user commits to the upgrade knowing which instrument it changes.
#include <string>

#include "identify/system_configuration.h"

class CUpgradeApp;

inline constexpr const char* kReadingInstrumentText =
    "On the line: reading the instrument's serial number and firmware ...";

// From the identification's answer; the package's version is what the
// instrument runs after the upgrade.
std::string ConnectedInstrumentText(const CUpgradeApp& app, WakeUpAnswer eAnswer, const InstrumentListing& listing);
