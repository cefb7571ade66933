#pragma once
// The host's end of the line to a simulated instrument, as a comm port; and
// the "sim" scheme of the port map, whose target names a profile
// ("sim://golden", "sim://stalwart-16.30?baud=19200").
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ports/comm_port.h"

class CSimInstrument;

class CSimPort final : public platform::CCommPort {
public:
    // Null with ERROR_BUSY while another port is open on the instrument.
    static std::unique_ptr<platform::CCommPort> Open(CSimInstrument& instrument);
    ~CSimPort() override;

    bool GetState(platform::CommState& state) override;
    bool SetState(const platform::CommState& state) override;
    bool SetupQueues(uint32_t nInQueue, uint32_t nOutQueue) override;
    bool SetTimeouts(const platform::CommTimeouts& timeouts) override;
    bool GetStatus(platform::CommStatus& status) override;
    bool ReadAvailable(void* pBuffer, uint32_t nCount, uint32_t& nRead) override;
    bool WriteAll(const void* pBuffer, uint32_t nCount, uint32_t& nWritten) override;
    bool PurgeInput() override;
    bool SetBreak() override;
    bool ClearBreak() override;
    void SetAwaitedInput(const platform::AwaitedInput& awaited) override;

private:
    explicit CSimPort(CSimInstrument& instrument);

    CSimInstrument& m_instrument;
    platform::CommState m_state;
    platform::CommTimeouts m_timeouts;
};

// Registers the "sim" scheme with the port map. The instruments it makes
// live on across opens of their port, one per target text, on the clock
// that was current when each was first opened.
void RegisterSimScheme();
// The instrument a "sim" target stands for, made on first use; null (and a
// text) for a target that names no profile.
CSimInstrument* SharedSimInstrument(const std::string& strTarget, std::string& strError);
// Forgets every instrument of the scheme (tests, before their clock goes).
void ResetSharedSimInstruments();
