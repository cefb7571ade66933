#pragma once
// The simulated instrument on the far side of a virtual serial line. It
// keeps real state (settings, NVRAM, matrix, firmware) and answers what the
// host sends at line speed. It brings itself up to the clock's time lazily,
// on every call of its port, and tells the virtual clock when its next event
// is due (a character arriving, an answer's delay ending).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/ports/comm_port.h"
#include "sim/boot_code.h"
#include "sim/exchange_log.h"
#include "sim/firmware_commands.h"
#include "sim/memory_mode.h"
#include "sim/profiles.h"
#include "sim/state.h"
#include "sim/wire.h"

class CSimInstrument final : public platform::CClockClient {
public:
    // A break shorter than this is a glitch to the instrument, not a wake-up.
    static constexpr uint64_t kMinBreakMicros = 100'000;

    explicit CSimInstrument(const SimProfile& profile, platform::CClock& clock = platform::Clock());
    ~CSimInstrument() override;
    CSimInstrument(const CSimInstrument&) = delete;
    CSimInstrument& operator=(const CSimInstrument&) = delete;

    // ---- as a port backend
    // A port on the host's end of the line; fails with ERROR_BUSY while one is
    // open. The instrument must outlive its ports.
    std::unique_ptr<platform::CCommPort> Open();
    // Makes the port map open this instrument for the name.
    void BindAs(const std::string& strName);

    // ---- for tests
    SimState Snapshot();
    SimState& State() { return m_state; }  // to set a unit up before a run
    SimFaults& Faults() { return m_profile.faults; }
    const SimProfile& Profile() const { return m_profile; }
    const CSimLog& Log() const { return m_log; }
    CSimLog& Log() { return m_log; }
    void PowerOff();
    void PowerOn();
    void Sync();
    uint64_t NextEventMicros() const override;
    uint64_t NextHostEventMicros() const override;
    uint64_t AwaitedHostEventMicros() const override;
    uint64_t EarliestAnswerMicros() const override;

    // ---- for the instrument's own programs
    uint64_t NowNanos() const { return m_nNowNanos; }
    // Sends an answer after the given delay (plus a slow unit's extra delay),
    // behind whatever is still going out.
    void Send(std::string_view text, uint32_t nDelayMillis);
    void Answer(std::string_view text) { Send(text, m_profile.nAnswerDelayMillis); }
    // Runs once every answer sent so far has left the line.
    void AfterOutput(std::function<void()> fnAction);
    void After(uint32_t nMillis, std::function<void()> fnAction);
    void AtNanos(uint64_t nNanos, std::function<void()> fnAction);
    // Notes the command in the log; false when the power fails right here.
    bool Step(const std::string& strStep, const std::string& strLogText);
    void LogEvent(const std::string& strText);
    void ChangeSettings(const SimLineSettings& settings);
    void EnterMode(SimMode eMode);
    // Firmware restart: its kept settings, its banner.
    void StartFirmware();
    void EnterBootCode();
    void EnterMemoryMode(char chLetter);
    void LeaveMemoryMode();
    // A firmware image has been received whole.
    void InstallImage();
    void SendWakeupBanner();

    // ---- the host's side, for the port
    void HostOpen(const platform::CommState& state);
    void HostClose();
    void HostSetState(const platform::CommState& state);
    void HostSetInQueue(uint32_t nSize);
    void HostWrite(const uint8_t* pBytes, uint32_t nCount);
    uint32_t HostRead(uint8_t* pBuffer, uint32_t nCount);
    platform::CommStatus HostStatus();
    void HostPurgeInput();
    void HostSetBreak();
    void HostClearBreak();
    void HostAwait(const platform::AwaitedInput& awaited) { m_awaited = awaited; }
    bool IsHostOpen() const { return m_wire.IsHostOpen(); }

private:
    void AdvanceTo(uint64_t nNanos);
    // For a benchmark that sets the program's waits against what the line
    // and the instrument take: the span, on the clock's time, that is theirs.
    void TraceBusy(const char* pszWhat, uint64_t nFromNanos, uint64_t nToNanos) const;
    void DeliverByte(uint8_t nByte);
    // The earliest an answer to the characters on their way in may have
    // its first character readable for the host.
    uint64_t EarliestAnswerNanos() const;
    // The time or the first timer, whichever is first, in whole microseconds.
    uint64_t EarliestEventMicros(uint64_t nIncomingNanos) const;
    void OnBreak();
    uint64_t ClockNanos() const { return m_clock.NowMicros() * 1000; }

    platform::CClock& m_clock;
    SimProfile m_profile;
    SimState m_state;
    CSimWire m_wire;
    CSimLog m_log;
    CSimFirmware m_firmware;
    CSimMemoryMode m_memoryMode;
    CSimBootCode m_bootCode;
    std::multimap<uint64_t, std::function<void()>> m_mapTimers;
    uint64_t m_nNowNanos = 0;
    uint64_t m_nBreakStartNanos = 0;
    bool m_bBreakOn = false;
    // What the host's waiting read needs, as its port was told.
    platform::AwaitedInput m_awaited;
    std::map<std::string, int> m_mapStepCounts;
};
