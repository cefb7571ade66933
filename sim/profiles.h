#pragma once
// Ready-made instruments, by name: one for each model and version branch the
// wizard tells apart, and a few with odd hardware or settings. Profiles are
// rows of a table; any field can be overridden by name.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/faults.h"
#include "sim/line_settings.h"

// How a firmware family keeps its Feature Data: as a 116-byte block item, or
// as a 16-byte record read and written by id alone.
enum class SimFeatureForm { Block, Record };

struct SimProfile {
    std::string strName;
    std::string strModelLine;  // second line of the wake-up banner
    uint8_t nFwMajor = 16;
    uint8_t nFwMinor = 30;
    int nSerialNumber = 1000;
    SimLineSettings settings;  // the kept settings it powers up with
    bool bStartInBootCode = false;
    bool bHasEeprom = true;
    bool bHasSerialNumberItem = true;
    SimFeatureForm eFeatureForm = SimFeatureForm::Block;
    // The command that starts packet reception in this unit's boot code.
    char chReceiveCommand = '$';
    std::string strAccessWord = "SEAFLOW!";
    std::vector<uint8_t> vecMissingItems;  // block items this unit lacks
    bool bTempOffsetFault = false;         // self test reports the offset
    uint32_t nWakeupDelayMillis = 150;
    uint32_t nAnswerDelayMillis = 3;
    // The version a received image installs when its header names none.
    uint8_t nImageMajor = 0;
    uint8_t nImageMinor = 0;
    uint64_t nSeed = 1;
    SimFaults faults;

    bool operator==(const SimProfile&) const = default;
};

// Names of the table's profiles, in table order.
std::vector<std::string> SimProfileNames();
// A profile by name (case-insensitive), or nothing.
std::optional<SimProfile> FindSimProfile(const std::string& strName);
// Sets one field by its name: "baud", "parity" (0..4), "stop" (0..2),
// "serial", "major", "minor", "model", "boot", "eeprom", "serialitem",
// "tempfault", "access", "feature" ("block"/"record"), "receive" ("%"/"$"),
// "missing" (ids joined by '+'), "wakeup", "delay", "seed", "image_major",
// "image_minor"; faults "power_after_packets", "power_at",
// "power_occurrence", "refuse" (id:times), "corrupt" (id:times: the write is
// acknowledged but stored with its first byte flipped), "matrix_not_taken"
// (times), "hang_item", "hang_times",
// "slow", "noise". False, and the profile unchanged, for an unknown name or
// a value the field cannot take.
bool ApplySimOverride(SimProfile& profile, const std::string& strField, const std::string& strValue);
// "NAME" or "NAME?field=value&field=value", as a port-map target gives it.
std::optional<SimProfile> ParseSimTarget(const std::string& strTarget, std::string& strError);
