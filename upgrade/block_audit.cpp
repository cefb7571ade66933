#include <cstdint>
#include <map>
#include <vector>

#include "session/upgrade_app.h"
#include "protocol/instrument_commands.h"
#include "upgrade/upgrade_engine.h"

bool CUpgradeEngine::ReadBlockItemsInPlace(std::map<uint8_t, std::vector<uint8_t>>& mapItems) {
    mapItems.clear();
    // Without the memory mode the reads would go to the command prompt.
    if (!OpenMemoryMode('F')) {
        return false;
    }
    const bool bRead = ReadBackBlockItems(mapItems);
    if (!bRead) {
        // What was read so far is not to be trusted, nor what is still coming.
        mapItems.clear();
        m_app.m_serial.FlushInput();
    }
    m_app.m_serial.WriteString(kCmdLeaveMemoryMode);
    WaitForAnswer(kPromptChar);
    return bRead;
}
