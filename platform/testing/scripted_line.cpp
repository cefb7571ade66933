/*
 * Simulates a serial port in memory, driven by a clock. Bytes scheduled for a moment wait in
 * m_mapFuture until Sync moves the due ones into the input queue; a write books the time each byte
 * will have left the wire, and Sync drops the booked times that have passed. Sync runs when a call
 * needs the queues up to date, and nothing moves in between. Port operations that can fail ask
 * Failing first, so a scripted error strikes before the queues or settings are touched.
 */
#include "platform/testing/scripted_line.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/last_error.h"
#include "platform/ports/port_map.h"

namespace platform {

class CScriptedLine::CPort final : public CCommPort {
public:
    explicit CPort(CScriptedLine& line) : m_line(line) {}
    // A break still on is ended here so that its record gets a length.
    ~CPort() override {
        if (m_line.m_bBreakOn) {
            ClearBreak();
        }
        m_line.m_bOpen = false;
    }

    bool GetState(CommState& state) override {
        if (m_line.Failing(Operation::GetState)) return false;
        state = m_line.m_state;
        return true;
    }
    bool SetState(const CommState& state) override {
        if (m_line.Failing(Operation::SetState)) return false;
        if (!CheckLineState(state)) {
            return false;
        }
        m_line.Sync();
        // Bytes already queued keep the finish times worked out at the old speed; only later
        // writes use the new state.
        m_line.m_state = state;
        return true;
    }
    bool SetupQueues(uint32_t nInQueue, uint32_t nOutQueue) override {
        if (m_line.Failing(Operation::SetupQueues)) return false;
        m_line.m_nInQueueSize = nInQueue;
        m_line.m_nOutQueueSize = nOutQueue;
        return true;
    }
    bool SetTimeouts(const CommTimeouts& timeouts) override {
        if (m_line.Failing(Operation::SetTimeouts)) return false;
        m_line.m_timeouts = timeouts;
        return true;
    }
    bool GetStatus(CommStatus& status) override {
        if (m_line.Failing(Operation::GetStatus)) return false;
        // Sync may itself raise an overflow error, so it runs before the errors are taken and
        // cleared.
        m_line.Sync();
        status.nErrors = std::exchange(m_line.m_nLineErrors, 0);
        status.cbInQue = static_cast<uint32_t>(m_line.m_queInput.size());
        status.cbOutQue = static_cast<uint32_t>(m_line.m_queOutputDone.size());
        return true;
    }
    bool ReadAvailable(void* pBuffer, uint32_t nCount, uint32_t& nRead) override {
        nRead = 0;
        if (m_line.Failing(Operation::Read)) return false;
        m_line.Sync();
        auto* pBytes = static_cast<uint8_t*>(pBuffer);
        // An empty queue ends the read at once with success; the stored timeouts play no part.
        while (nRead < nCount && !m_line.m_queInput.empty()) {
            pBytes[nRead++] = m_line.m_queInput.front();
            m_line.m_queInput.pop_front();
        }
        return true;
    }
    bool WriteAll(const void* pBuffer, uint32_t nCount, uint32_t& nWritten) override {
        nWritten = 0;
        if (m_line.Failing(Operation::Write)) return false;
        m_line.Sync();
        const uint64_t nNow = m_line.m_clock.NowMicros() * 1000;
        const uint64_t nFrame = FrameNanos(m_line.m_state);
        // A byte starts once the wire is free, and not before now. With 1,000,000 ns a frame,
        // three bytes written at 5 ms to an idle wire end at 6, 7 and 8 ms; one more written at 6
        // ms ends at 9 ms.
        uint64_t nDone = std::max(m_line.m_nWireFreeNanos, nNow);
        for (uint32_t i = 0; i < nCount; ++i) {
            nDone += nFrame;
            m_line.m_queOutputDone.push_back(nDone);
        }
        m_line.m_nWireFreeNanos = nDone;
        nWritten = nCount;
        WriteRecord record{m_line.m_clock.NowMicros(), std::string(static_cast<const char*>(pBuffer), nCount),
                           m_line.m_state};
        m_line.m_vecWrites.push_back(record);
        // The responder gets the local record, not the stored one, so it may call ClearWrites and
        // still read its argument.
        if (m_line.m_fnResponder) {
            m_line.m_fnResponder(m_line, record);
        }
        return true;
    }
    bool PurgeInput() override {
        if (m_line.Failing(Operation::Purge)) return false;
        m_line.Sync();
        // Bytes still in m_mapFuture are untouched and arrive later.
        m_line.m_queInput.clear();
        ++m_line.m_nPurgeCount;
        return true;
    }
    bool SetBreak() override {
        if (m_line.Failing(Operation::SetBreak)) return false;
        if (!m_line.m_bBreakOn) {
            m_line.m_bBreakOn = true;
            m_line.m_vecBreaks.push_back({m_line.m_clock.NowMicros(), 0, m_line.m_state});
        }
        return true;
    }
    bool ClearBreak() override {
        if (m_line.Failing(Operation::ClearBreak)) return false;
        if (m_line.m_bBreakOn) {
            m_line.m_bBreakOn = false;
            // m_bBreakOn is set only together with a new record, so there is a last one to
            // complete.
            BreakRecord& record = m_line.m_vecBreaks.back();
            record.nLengthMicros = m_line.m_clock.NowMicros() - record.nStartMicros;
        }
        return true;
    }
    void SetAwaitedInput(const AwaitedInput& awaited) override { m_line.m_vecAwaited.push_back(awaited); }

private:
    CScriptedLine& m_line;
};

CScriptedLine::CScriptedLine(CClock& clock) : m_clock(clock) { m_clock.AddClient(this); }

CScriptedLine::~CScriptedLine() { m_clock.RemoveClient(this); }

void CScriptedLine::ArriveAt(uint64_t nMicros, std::string_view bytes) {
    for (const char ch : bytes) {
        // A multimap keeps equal keys in the order they were added, so bytes due at one moment
        // arrive in sequence.
        m_mapFuture.emplace(nMicros, static_cast<uint8_t>(ch));
    }
}

void CScriptedLine::ArriveInMillis(uint64_t nMillis, std::string_view bytes) {
    ArriveAt(m_clock.NowMicros() + nMillis * 1000, bytes);
}

void CScriptedLine::ArriveSpaced(uint64_t nFirstMillis, uint64_t nGapMillis, std::string_view bytes) {
    uint64_t nAt = m_clock.NowMicros() + nFirstMillis * 1000;
    for (const char ch : bytes) {
        ArriveAt(nAt, std::string_view(&ch, 1));
        nAt += nGapMillis * 1000;
    }
}

void CScriptedLine::SetResponder(std::function<void(CScriptedLine&, const WriteRecord&)> fnResponder) {
    m_fnResponder = std::move(fnResponder);
}

// Replaces what was set for the operation before; counts do not add up.
void CScriptedLine::Fail(Operation op, uint32_t nError, int nTimes) { m_mapFailures[op] = {nError, nTimes}; }

// Uses up one scripted failure per call: after Fail(Operation::Read, e, 2) two reads fail and the
// third goes through.
bool CScriptedLine::Failing(Operation op) {
    const auto it = m_mapFailures.find(op);
    if (it == m_mapFailures.end() || it->second.second <= 0) {
        return false;
    }
    --it->second.second;
    SetLastError(it->second.first);
    return true;
}

void CScriptedLine::Sync() {
    const uint64_t nNow = m_clock.NowMicros();
    while (!m_mapFuture.empty() && m_mapFuture.begin()->first <= nNow) {
        // Input beyond the driver's queue is lost, as on a real port.
        if (m_queInput.size() < m_nInQueueSize) {
            m_queInput.push_back(m_mapFuture.begin()->second);
        } else {
            m_nLineErrors |= CE_RXOVER;
        }
        m_mapFuture.erase(m_mapFuture.begin());
    }
    // Finish times never decrease from front to back, so the front one is the earliest.
    while (!m_queOutputDone.empty() && m_queOutputDone.front() <= nNow * 1000) {
        m_queOutputDone.pop_front();
    }
}

std::string CScriptedLine::Written() const {
    std::string strAll;
    for (const WriteRecord& record : m_vecWrites) {
        strAll += record.strBytes;
    }
    return strAll;
}

size_t CScriptedLine::PendingInput() {
    Sync();
    return m_queInput.size();
}

uint32_t CScriptedLine::OutQueueCount() {
    Sync();
    return static_cast<uint32_t>(m_queOutputDone.size());
}

std::unique_ptr<CCommPort> CScriptedLine::Open() {
    if (Failing(Operation::Open)) {
        return nullptr;
    }
    if (m_bOpen) {
        SetLastError(ERROR_BUSY);
        return nullptr;
    }
    m_bOpen = true;
    ++m_nOpenCount;
    return std::make_unique<CPort>(*this);
}

void CScriptedLine::BindAs(const std::string& strName) {
    // The factory holds the line's address, so the name must not be opened once the line is gone.
    CPortMap::Instance().BindFactory(strName, [this] { return Open(); });
}

uint64_t CScriptedLine::NextEventMicros() const {
    uint64_t nNext = m_mapFuture.empty() ? kNoEvent : m_mapFuture.begin()->first;
    if (!m_queOutputDone.empty()) {
        // Rounded up to a whole microsecond: a byte ending at 1,000,001 ns gives 1001. At 1000 the
        // event would come too early for Sync to drop the byte.
        nNext = std::min(nNext, (m_queOutputDone.front() + 999) / 1000);
    }
    return nNext;
}

}  // namespace platform
