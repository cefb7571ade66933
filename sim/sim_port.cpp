#include "sim/sim_port.h"

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "platform/last_error.h"
#include "platform/ports/port_map.h"
#include "platform/trace.h"
#include "sim/instrument.h"

// The busy test must come before construction, because the constructor already opens the host's
// end. The port keeps a reference, so the instrument has to outlive it.
std::unique_ptr<platform::CCommPort> CSimPort::Open(CSimInstrument& instrument) {
    if (instrument.IsHostOpen()) {
        platform::SetLastError(platform::ERROR_BUSY);
        return nullptr;
    }
    return std::unique_ptr<platform::CCommPort>(new CSimPort(instrument));
}

CSimPort::CSimPort(CSimInstrument& instrument) : m_instrument(instrument) { m_instrument.HostOpen(m_state); }

CSimPort::~CSimPort() { m_instrument.HostClose(); }

bool CSimPort::GetState(platform::CommState& state) {
    state = m_state;
    return true;
}

bool CSimPort::SetState(const platform::CommState& state) {
    // Checked before anything is stored, so a refused state leaves both the port and the
    // instrument at their earlier settings.
    if (!platform::CheckLineState(state)) {
        return false;
    }
    m_state = state;
    m_instrument.HostSetState(state);
    return true;
}

void CSimPort::SetAwaitedInput(const platform::AwaitedInput& awaited) { m_instrument.HostAwait(awaited); }

bool CSimPort::SetupQueues(uint32_t nInQueue, uint32_t /*nOutQueue*/) {
    m_instrument.HostSetInQueue(nInQueue);
    return true;
}

bool CSimPort::SetTimeouts(const platform::CommTimeouts& timeouts) {
    m_timeouts = timeouts;
    return true;
}

bool CSimPort::GetStatus(platform::CommStatus& status) {
    status = m_instrument.HostStatus();
    return true;
}

bool CSimPort::ReadAvailable(void* pBuffer, uint32_t nCount, uint32_t& nRead) {
    // Finding nothing to read is still a success. The caller sees it from nRead being 0, which is
    // what ends the loop in CSimBridge::Forward.
    nRead = m_instrument.HostRead(static_cast<uint8_t*>(pBuffer), nCount);
    return true;
}

bool CSimPort::WriteAll(const void* pBuffer, uint32_t nCount, uint32_t& nWritten) {
    m_instrument.HostWrite(static_cast<const uint8_t*>(pBuffer), nCount);
    nWritten = nCount;
    return true;
}

bool CSimPort::PurgeInput() {
    m_instrument.HostPurgeInput();
    return true;
}

bool CSimPort::SetBreak() {
    m_instrument.HostSetBreak();
    return true;
}

bool CSimPort::ClearBreak() {
    m_instrument.HostClearBreak();
    return true;
}

// ------------------------------------------------------------ the scheme

namespace {

// Never destroyed: ports of the map may be opened until the process ends.
std::map<std::string, std::unique_ptr<CSimInstrument>>& SharedInstruments() {
    static auto* s_pMap = new std::map<std::string, std::unique_ptr<CSimInstrument>>;
    return *s_pMap;
}

}  // namespace

// The exact text is the key, so "golden" and "golden?baud=19200" are two separate instruments. A
// failed target is not remembered and is parsed again next time.
CSimInstrument* SharedSimInstrument(const std::string& strTarget, std::string& strError) {
    auto& mapInstruments = SharedInstruments();
    const auto it = mapInstruments.find(strTarget);
    if (it != mapInstruments.end()) {
        return it->second.get();
    }
    const std::optional<SimProfile> profile = ParseSimTarget(strTarget, strError);
    if (!profile) {
        return nullptr;
    }
    auto pInstrument = std::make_unique<CSimInstrument>(*profile);
    // Taken before the move empties pInstrument. The address stays valid as the map grows, since
    // the map owns the instrument through a pointer.
    CSimInstrument* pRaw = pInstrument.get();
    mapInstruments.emplace(strTarget, std::move(pInstrument));
    return pRaw;
}

// Destroys the instruments, so ports on them must be closed first: the port's destructor still
// calls HostClose. Pointers from SharedSimInstrument are dead afterwards.
void ResetSharedSimInstruments() { SharedInstruments().clear(); }

void RegisterSimScheme() {
    platform::CPortMap::Instance().RegisterScheme("sim", [](const std::string& strTarget) {
        std::string strError;
        CSimInstrument* pInstrument = SharedSimInstrument(strTarget, strError);
        if (!pInstrument) {
            platform::Trace("sim: %s\n", strError.c_str());
            // The caller gets only this code and a null port; the text explaining the failure goes
            // to the trace.
            platform::SetLastError(platform::ERROR_FILE_NOT_FOUND);
            return std::unique_ptr<platform::CCommPort>();
        }
        return pInstrument->Open();
    });
}
