#include "sim/state.h"

const char* SimModeName(SimMode eMode) {
    switch (eMode) {
        case SimMode::Firmware: return "firmware";
        case SimMode::MemoryMode: return "memory mode";
        case SimMode::BootCode: return "boot code";
        case SimMode::Receiving: return "receiving";
        case SimMode::Asleep: return "asleep";
        case SimMode::PoweredOff: return "powered off";
    }
    return "?";
}
