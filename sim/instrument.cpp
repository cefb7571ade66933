/*
 * Runs the simulated instrument on an event timeline. Sync brings it up to the clock: AdvanceTo
 * takes due timers and bytes in time order, and DeliverByte passes each byte to the interpreter of
 * the current mode. Those interpreters reply through Send, which places characters on the wire,
 * and plan later work as timers. The host's calls mostly Sync first, so they act on an up-to-date
 * state, and the forecast methods tell how long nothing of interest can happen. Everything shares
 * m_state, m_wire and m_nNowNanos, the time of the event being handled.
 */
#include "sim/instrument.h"

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

#include "platform/ports/port_map.h"
#include "platform/trace.h"
#include "sim/sim_port.h"

namespace {

// What a fresh firmware talks at until told otherwise.
constexpr SimLineSettings kFactorySettings{};

}  // namespace

CSimInstrument::CSimInstrument(const SimProfile& profile, platform::CClock& clock)
    : m_clock(clock),
      m_profile(profile),
      m_wire(profile.nSeed),
      m_firmware(*this),
      m_memoryMode(*this),
      m_bootCode(*this) {
    m_nNowNanos = ClockNanos();
    m_state.settings = m_profile.settings;
    m_state.kept = m_profile.settings;
    m_state.nvram.Build(m_profile);
    m_state.matrix = CalibratedMatrix(m_profile.nSeed);
    m_state.installed = {m_profile.nFwMajor, m_profile.nFwMinor};
    m_state.bTempOffsetFault = m_profile.bTempOffsetFault;
    // With no valid firmware, PowerOn leads back to the boot code too, until InstallImage sets the
    // flag.
    if (m_profile.bStartInBootCode) {
        m_state.bFirmwareValid = false;
        m_state.eMode = SimMode::BootCode;
        m_state.settings = kFactorySettings;
    }
    // Registered last, once the state is complete; the destructor takes the registration back.
    m_clock.AddClient(this);
}

CSimInstrument::~CSimInstrument() { m_clock.RemoveClient(this); }

std::unique_ptr<platform::CCommPort> CSimInstrument::Open() { return CSimPort::Open(*this); }

void CSimInstrument::BindAs(const std::string& strName) {
    // The factory holds a plain pointer to this object, so the instrument must outlive any opening
    // of the port by that name.
    platform::CPortMap::Instance().BindFactory(strName, [this] { return Open(); });
}

SimState CSimInstrument::Snapshot() {
    Sync();
    return m_state;
}

// ------------------------------------------------------------------ time

void CSimInstrument::Sync() { AdvanceTo(ClockNanos()); }

// Handles everything due up to and including nNanos. Events run one at a time, because each may
// change the settings, the mode or the timers that decide how the next is treated.
void CSimInstrument::AdvanceTo(uint64_t nNanos) {
    m_wire.SetNoiseRate(m_profile.faults.dNoiseRate);
    for (;;) {
        const uint64_t nByteAt = m_wire.NextToInstrumentNanos();
        const uint64_t nTimerAt = m_mapTimers.empty() ? UINT64_MAX : m_mapTimers.begin()->first;
        const uint64_t nNext = std::min(nByteAt, nTimerAt);
        if (nNext > nNanos) {
            break;
        }
        // An event can lie before the current time; the maximum keeps time from running backwards.
        m_nNowNanos = std::max(m_nNowNanos, nNext);
        // What reached the host before the event is the host's, whatever the
        // event does to the instrument's output (a power loss drops it).
        m_wire.DeliverToHost(m_nNowNanos);
        // On a tie the timer goes first, so a settings change due at the very moment a byte
        // arrives already applies to that byte.
        if (nTimerAt <= nByteAt) {
            // Taken out of the map before it runs, because the action may add timers or, through a
            // power loss, clear them all.
            auto fnAction = std::move(m_mapTimers.begin()->second);
            m_mapTimers.erase(m_mapTimers.begin());
            fnAction();
        } else {
            for (const uint8_t nByte : m_wire.PopToInstrument(m_state.settings)) {
                DeliverByte(nByte);
            }
        }
    }
    m_nNowNanos = std::max(m_nNowNanos, nNanos);
    m_wire.DeliverToHost(m_nNowNanos);
}

uint64_t CSimInstrument::EarliestEventMicros(uint64_t nNanos) const {
    uint64_t nNext = nNanos;
    if (!m_mapTimers.empty()) {
        nNext = std::min(nNext, m_mapTimers.begin()->first);
    }
    // Rounded up to whole microseconds: 1500 ns gives 2, since waking at 1 would find nothing due
    // yet. UINT64_MAX means no event and is tested first, because adding 999 to it would wrap
    // around.
    return nNext == UINT64_MAX ? kNoEvent : (nNext + 999) / 1000;
}

uint64_t CSimInstrument::NextEventMicros() const {
    return EarliestEventMicros(std::min(m_wire.NextToInstrumentNanos(), m_wire.NextToHostNanos()));
}

uint64_t CSimInstrument::NextHostEventMicros() const {
    const uint64_t nNext = m_wire.NextToHostNanos();
    return nNext == UINT64_MAX ? kNoEvent : (nNext + 999) / 1000;
}

uint64_t CSimInstrument::AwaitedHostEventMicros() const {
    const uint64_t nNext = m_wire.AwaitedToHostNanos(m_awaited, m_wire.HostInputCount());
    return nNext == UINT64_MAX ? kNoEvent : (nNext + 999) / 1000;
}

// Characters already on their way to the host are NextHostEventMicros's.
uint64_t CSimInstrument::EarliestAnswerMicros() const { return EarliestEventMicros(EarliestAnswerNanos()); }

// Gives a lower bound for the next answer, so a host may wait that long without missing one.
// Outside packet reception any byte might be answered, and the arrival of the next one is the
// bound.
uint64_t CSimInstrument::EarliestAnswerNanos() const {
    const std::deque<CSimWire::Character>& queIncoming = m_wire.ToInstrument();
    if (queIncoming.empty() || m_state.eMode != SimMode::Receiving || m_bBreakOn) {
        return m_wire.NextToInstrumentNanos();
    }
    // Characters at the instrument's own settings arrive as they were sent
    // (without noise); from the first that does not, any may end a packet.
    std::vector<uint8_t> vecNext;
    const SimLineSettings& settings = m_state.settings;
    // Keeps the data bits that the settings carry: with 7 bits the mask is (1 << 7) - 1 = 0x7F.
    const auto nMask = static_cast<uint8_t>(settings.nByteSize < 8 ? (1u << settings.nByteSize) - 1 : 0xFF);
    for (const CSimWire::Character& character : queIncoming) {
        if (!(character.sender == settings) || m_profile.faults.dNoiseRate > 0) {
            break;
        }
        vecNext.push_back(character.nByte & nMask);
    }
    // An index into the queue. If 5 characters wait and the third ends a packet, it is 2. If the
    // forecast stopped early at a character with other settings, it can point at that one, which
    // is then taken as a possible end.
    const size_t nQuiet = m_bootCode.BytesBeforeAnswer(vecNext);
    // A byte that starts a packet arms its time-out, counted from its
    // arrival; the time-out answers nothing, but it is the boot code's.
    const uint64_t nTimeout = queIncoming.front().nEndNanos + uint64_t{CSimBootCode::kPacketTimeoutMillis} * 1'000'000;
    // No waiting character can end a packet, so only the time-out remains as a bound.
    if (nQuiet >= queIncoming.size()) {
        return nTimeout;
    }
    const uint64_t nDelayNanos =
        uint64_t{m_bootCode.LeastAnswerDelayMillis() + m_profile.faults.nExtraDelayMillis} * 1'000'000;
    // The answer's first character also needs one frame time to cross the line before the host has
    // it.
    return std::min(nTimeout, queIncoming[nQuiet].nEndNanos + nDelayNanos + settings.FrameNanos());
}

void CSimInstrument::After(uint32_t nMillis, std::function<void()> fnAction) {
    // Counted from the event being handled, not from the clock, so delays stay exact when Sync
    // catches up late. Widened first because more than 4294 ms in nanoseconds would overflow 32
    // bits.
    m_mapTimers.emplace(m_nNowNanos + uint64_t{nMillis} * 1'000'000, std::move(fnAction));
}

void CSimInstrument::AtNanos(uint64_t nNanos, std::function<void()> fnAction) {
    // A time already past becomes now, and the action runs on the next pass of AdvanceTo.
    m_mapTimers.emplace(std::max(nNanos, m_nNowNanos), std::move(fnAction));
}

void CSimInstrument::AfterOutput(std::function<void()> fnAction) {
    // The end of output is read at the time of this call; characters sent afterwards do not push
    // the action back.
    m_mapTimers.emplace(std::max(m_nNowNanos, m_wire.InstrumentTxFreeNanos()), std::move(fnAction));
}

// ------------------------------------------------------------ the device

void CSimInstrument::Send(std::string_view text, uint32_t nDelayMillis) {
    if (m_state.eMode == SimMode::PoweredOff || text.empty()) {
        return;
    }
    const uint64_t nStart = m_nNowNanos + uint64_t{nDelayMillis + m_profile.faults.nExtraDelayMillis} * 1'000'000;
    const uint64_t nTrickleNanos = uint64_t{m_profile.faults.nTrickleMillis} * 1'000'000;
    uint64_t nEnd = nStart;
    uint64_t nEarliest = nStart;
    for (const char ch : text) {
        nEnd = m_wire.InstrumentSend(nEarliest, static_cast<uint8_t>(ch), m_state.settings);
        // Without trickle every character may start at once and the wire alone spaces them. With a
        // trickle of 50 ms each may start only 50 ms after the end of the one before.
        nEarliest = nTrickleNanos == 0 ? nStart : nEnd + nTrickleNanos;
    }
    TraceBusy("answer", m_nNowNanos, nEnd);
    // Logged with the time the answer was decided on, not the time it goes out after its delay.
    m_log.Add(m_nNowNanos / 1000, CSimLog::Kind::Sent, std::string(text));
}

// Every step is counted by name, whether or not a fault is set. With the step "CB" and occurrence
// 2, the first CB returns true and the second cuts the power and returns false. The entry is
// logged beforehand, so the log shows what was being done when the power went.
bool CSimInstrument::Step(const std::string& strStep, const std::string& strLogText) {
    m_log.Add(m_nNowNanos / 1000, CSimLog::Kind::Received, strLogText);
    const int nCount = ++m_mapStepCounts[strStep];
    if (!m_profile.faults.strPowerLossStep.empty() && m_profile.faults.strPowerLossStep == strStep &&
        nCount == m_profile.faults.nPowerLossOccurrence) {
        PowerOff();
        return false;
    }
    return true;
}

void CSimInstrument::LogEvent(const std::string& strText) {
    m_log.Add(m_nNowNanos / 1000, CSimLog::Kind::Event, strText);
}

void CSimInstrument::ChangeSettings(const SimLineSettings& settings) {
    if (!(settings == m_state.settings)) {
        m_state.settings = settings;
        LogEvent("settings " + DescribeSettings(settings));
    }
}

void CSimInstrument::EnterMode(SimMode eMode) {
    if (m_state.eMode != eMode) {
        m_state.eMode = eMode;
        LogEvent(std::string("mode ") + SimModeName(eMode));
    }
}

void CSimInstrument::SendWakeupBanner() {
    // The mode picks the banner, so callers must enter the new mode before they call this.
    const bool bBoot = m_state.eMode == SimMode::BootCode || m_state.eMode == SimMode::Receiving;
    Send(bBoot ? CSimBootCode::WakeupBanner() : m_firmware.WakeupBanner(), m_profile.nWakeupDelayMillis);
}

void CSimInstrument::StartFirmware() {
    m_state.bEngineering = false;
    // Set before the banner goes out, since Send uses the settings in force at that moment.
    ChangeSettings(m_state.kept);
    m_firmware.Reset();
    m_memoryMode.Reset();
    EnterMode(SimMode::Firmware);
    SendWakeupBanner();
}

// Sends nothing itself; PowerOn adds the banner, while the firmware's "@N" stays silent.
void CSimInstrument::EnterBootCode() {
    m_state.bEngineering = false;
    ChangeSettings(kFactorySettings);
    m_bootCode.Reset();
    EnterMode(SimMode::BootCode);
}

void CSimInstrument::EnterMemoryMode(char chLetter) {
    m_memoryMode.Enter(chLetter);
    EnterMode(SimMode::MemoryMode);
    Answer("\r\n%");
}

void CSimInstrument::LeaveMemoryMode() {
    m_memoryMode.Reset();
    m_firmware.Reset();
    EnterMode(SimMode::Firmware);
    Answer("\r\n>");
}

void CSimInstrument::InstallImage() {
    const SimVersion fallback{m_profile.nImageMajor, m_profile.nImageMinor};
    // The image's own version wins, and the profile's stands in when the header yields none.
    m_state.installed = m_state.image.HeaderVersion().value_or(fallback);
    m_state.bFirmwareValid = true;
    // A fresh firmware starts from the factory's values: the calibration,
    // the matrix and the kept settings are gone.
    m_state.nvram.FactoryReset(m_profile);
    m_state.matrix = NominalMatrix();
    m_state.kept = kFactorySettings;
    m_state.bTempOffsetFault = false;
    m_state.strTempOffset = "0.00";
    m_state.bCalibrationAccepted = false;
    LogEvent("firmware " + std::to_string(m_state.installed.nMajor) + "." + std::to_string(m_state.installed.nMinor) +
             " installed");
    // Comes last because it takes up the kept settings and puts the version into the banner, both
    // set above.
    StartFirmware();
}

void CSimInstrument::PowerOff() {
    if (m_state.eMode == SimMode::PoweredOff) {
        return;
    }
    // Planned work dies with the power, and so does output that has not reached the host. The rest
    // of m_state, such as the memory, the matrix and the kept settings, survives for PowerOn.
    m_mapTimers.clear();
    m_wire.CancelInstrumentOutput(m_nNowNanos);
    m_firmware.Reset();
    m_memoryMode.Reset();
    m_bootCode.Reset();
    m_state.bEngineering = false;
    EnterMode(SimMode::PoweredOff);
}

void CSimInstrument::PowerOn() {
    // Bytes that arrived while the power was off are used up first, so they are lost and do not
    // reach the restarted unit.
    Sync();
    if (m_state.eMode != SimMode::PoweredOff) {
        return;
    }
    LogEvent("power on");
    if (m_state.bFirmwareValid) {
        StartFirmware();
        return;
    }
    EnterBootCode();
    SendWakeupBanner();
}

void CSimInstrument::DeliverByte(uint8_t nByte) {
    switch (m_state.eMode) {
        case SimMode::Firmware: m_firmware.OnByte(nByte); break;
        case SimMode::MemoryMode: m_memoryMode.OnByte(nByte); break;
        case SimMode::BootCode:
        case SimMode::Receiving: m_bootCode.OnByte(nByte); break;
        // Bytes are discarded in these modes. A break wakes a sleeping unit, but one without power
        // needs PowerOn.
        case SimMode::Asleep:
        case SimMode::PoweredOff: break;
    }
}

void CSimInstrument::OnBreak() {
    if (m_state.eMode == SimMode::PoweredOff) {
        return;
    }
    // A break is a step like any command, so a power loss can be bound to it.
    if (!Step("break", "<break>")) {
        return;
    }
    // A break stops whatever the unit was doing; the settings stay.
    m_mapTimers.clear();
    m_firmware.Reset();
    m_memoryMode.Reset();
    m_bootCode.Reset();
    m_state.bEngineering = false;
    // Reception falls back to the boot code's prompt; memory mode and sleep both lead to the
    // firmware.
    if (m_state.eMode == SimMode::BootCode || m_state.eMode == SimMode::Receiving) {
        EnterMode(SimMode::BootCode);
    } else {
        EnterMode(SimMode::Firmware);
    }
    SendWakeupBanner();
}

// ------------------------------------------------------------ host's side

void CSimInstrument::HostOpen(const platform::CommState& state) {
    Sync();
    m_wire.OpenHost(SimLineSettings::FromState(state));
}

void CSimInstrument::HostClose() {
    Sync();
    // Closing the port releases a held line, and a break held long enough takes effect even then.
    // It must happen before the wire is closed.
    if (m_bBreakOn) {
        HostClearBreak();
    }
    m_wire.CloseHost();
    m_awaited = {};
}

void CSimInstrument::HostSetState(const platform::CommState& state) {
    Sync();
    m_wire.SetHostSettings(SimLineSettings::FromState(state));
}

void CSimInstrument::HostSetInQueue(uint32_t nSize) { m_wire.SetHostInQueueSize(nSize); }

void CSimInstrument::HostWrite(const uint8_t* pBytes, uint32_t nCount) {
    Sync();
    if (m_bBreakOn) {
        return;  // nothing leaves a held line
    }
    const uint64_t nArrived = m_wire.HostWrite(m_nNowNanos, pBytes, nCount);
    TraceBusy("to the instrument", m_nNowNanos, nArrived);
}

void CSimInstrument::TraceBusy(const char* pszWhat, uint64_t nFromNanos, uint64_t nToNanos) const {
    if (!platform::TraceEnabled()) {
        return;
    }
    // As steady-clock seconds like the program's waits; true at speed 1.
    const double dNow = platform::TraceSeconds();
    const double dClockNow = static_cast<double>(m_clock.NowMicros()) / 1e6;
    // Shifts simulated time by the present gap between the two clocks: with the clock at 5 s and
    // the trace at 12 s, an event at 5.2 s is shown at 12.2 s.
    platform::Trace("busy: %s from %.6f to %.6f s\n", pszWhat, dNow + static_cast<double>(nFromNanos) / 1e9 - dClockNow,
                    dNow + static_cast<double>(nToNanos) / 1e9 - dClockNow);
}

uint32_t CSimInstrument::HostRead(uint8_t* pBuffer, uint32_t nCount) {
    Sync();
    std::deque<uint8_t>& queInput = m_wire.HostInput();
    uint32_t nRead = 0;
    // Does not wait: the host gets what has arrived, up to nCount bytes, possibly none.
    while (nRead < nCount && !queInput.empty()) {
        pBuffer[nRead++] = queInput.front();
        queInput.pop_front();
    }
    return nRead;
}

platform::CommStatus CSimInstrument::HostStatus() {
    Sync();
    platform::CommStatus status;
    status.nErrors = m_wire.TakeHostLineErrors();
    status.cbInQue = static_cast<uint32_t>(m_wire.HostInput().size());
    status.cbOutQue = m_wire.HostOutQueueCount();
    return status;
}

void CSimInstrument::HostPurgeInput() {
    Sync();
    m_wire.HostInput().clear();
}

void CSimInstrument::HostSetBreak() {
    Sync();
    // Setting a break that is already held keeps its first start time, so its length is measured
    // from there.
    if (!m_bBreakOn) {
        m_bBreakOn = true;
        m_nBreakStartNanos = m_nNowNanos;
    }
}

void CSimInstrument::HostClearBreak() {
    Sync();
    if (!m_bBreakOn) {
        return;
    }
    m_bBreakOn = false;
    // Compared in nanoseconds. A shorter break has no effect on the unit and is not logged; one of
    // exactly the minimum length counts.
    if (m_nNowNanos - m_nBreakStartNanos >= kMinBreakMicros * 1000) {
        OnBreak();
    }
}
