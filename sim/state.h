#pragma once
// Everything the instrument is, in one value: what a test reads before and
// after a run and compares.
#include <cstdint>
#include <iosfwd>
#include <string>

#include "sim/received_image.h"
#include "sim/line_settings.h"
#include "sim/matrix.h"
#include "sim/nvram.h"

enum class SimMode {
    Firmware,    // running firmware, command prompt ">"
    MemoryMode,  // engineering memory mode, prompt "%"
    BootCode,    // boot code, prompt ">"
    Receiving,   // boot code taking firmware packets
    Asleep,      // powered down by command; a break wakes it
    PoweredOff,  // silent until power returns
};

const char* SimModeName(SimMode eMode);

struct SimState {
    SimMode eMode = SimMode::Firmware;
    bool bEngineering = false;  // engineering mode opened with the access word
    SimLineSettings settings;   // in force now
    SimLineSettings kept;       // taken at power-up, replaced by "CK"
    CSimNvram nvram;
    SimMatrix matrix{};
    SimVersion installed;
    bool bFirmwareValid = true;  // false once a download has begun, until it ends
    SimFirmwareImage image;
    bool bTempOffsetFault = false;
    std::string strTempOffset = "0.00";
    bool bCalibrationAccepted = false;  // "AR" answered with "Y"

    bool operator==(const SimState&) const = default;
};

// The first ways two states differ, one per line (empty when they are
// equal): the field, and for the NVRAM the first address that differs.
std::string DescribeDifference(const SimState& actual, const SimState& expected);
// For test frameworks that print values: a short summary of the state.
void PrintTo(const SimState& state, std::ostream* pStream);
void PrintTo(const CSimNvram& nvram, std::ostream* pStream);
