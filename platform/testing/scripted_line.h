#pragma once
// A serial line for tests: the test says which bytes arrive at which moment
// of the clock, and reads back what the program wrote, with the line settings
// in force at each write and every break with its length. Output drains at
// the line's real speed, so the output-queue count is what a driver reports.
// The line must outlive the ports opened on it.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/ports/comm_port.h"

namespace platform {

class CScriptedLine final : public CClockClient {
public:
    enum class Operation {
        Open,
        GetState,
        SetState,
        SetupQueues,
        SetTimeouts,
        GetStatus,
        Read,
        Write,
        Purge,
        SetBreak,
        ClearBreak
    };

    struct WriteRecord {
        uint64_t nAtMicros = 0;
        std::string strBytes;
        CommState state;
    };
    struct BreakRecord {
        uint64_t nStartMicros = 0;
        uint64_t nLengthMicros = 0;  // 0 while the break is still on
        CommState state;
    };

    explicit CScriptedLine(CClock& clock = Clock());
    ~CScriptedLine() override;
    CScriptedLine(const CScriptedLine&) = delete;
    CScriptedLine& operator=(const CScriptedLine&) = delete;

    // ---- the far end
    void ArriveAt(uint64_t nMicros, std::string_view bytes);
    void ArriveInMillis(uint64_t nMillis, std::string_view bytes);
    // One byte after another, the first nFirstMillis from now, then one every nGapMillis.
    void ArriveSpaced(uint64_t nFirstMillis, uint64_t nGapMillis, std::string_view bytes);
    // Called after each write of the program, to answer it.
    void SetResponder(std::function<void(CScriptedLine&, const WriteRecord&)> fnResponder);
    // The next nTimes calls of the operation fail with the error.
    void Fail(Operation op, uint32_t nError, int nTimes = 1);
    // Line errors reported (and cleared) by the next status call.
    void RaiseLineErrors(uint32_t nErrors) { m_nLineErrors |= nErrors; }
    // What the driver answers for the state before the program sets one.
    void SetDriverState(const CommState& state) { m_state = state; }

    // ---- what the program did
    const std::vector<WriteRecord>& Writes() const { return m_vecWrites; }
    std::string Written() const;
    void ClearWrites() { m_vecWrites.clear(); }
    const std::vector<BreakRecord>& Breaks() const { return m_vecBreaks; }
    const CommState& State() const { return m_state; }
    const CommTimeouts& Timeouts() const { return m_timeouts; }
    uint32_t InQueueSize() const { return m_nInQueueSize; }
    uint32_t OutQueueSize() const { return m_nOutQueueSize; }
    bool IsOpen() const { return m_bOpen; }
    int OpenCount() const { return m_nOpenCount; }
    int PurgeCount() const { return m_nPurgeCount; }
    bool IsBreakOn() const { return m_bBreakOn; }
    // Every awaited input a port told, in order.
    const std::vector<AwaitedInput>& Awaited() const { return m_vecAwaited; }
    // Bytes that have arrived and were not read or purged.
    size_t PendingInput();
    // Bytes still to arrive.
    size_t FutureInput() const { return m_mapFuture.size(); }
    // Bytes written and not yet on the wire.
    uint32_t OutQueueCount();

    // ---- as a backend
    // Fails with ERROR_BUSY while a port is open on the line, as a held port does.
    std::unique_ptr<CCommPort> Open();
    // Makes the port map open this line for the name.
    void BindAs(const std::string& strName);

    uint64_t NextEventMicros() const override;

private:
    class CPort;
    friend class CPort;

    bool Failing(Operation op);
    void Sync();

    CClock& m_clock;
    std::multimap<uint64_t, uint8_t> m_mapFuture;
    std::deque<uint8_t> m_queInput;
    std::deque<uint64_t> m_queOutputDone;  // when each queued byte leaves the wire, ns
    uint64_t m_nWireFreeNanos = 0;
    std::vector<WriteRecord> m_vecWrites;
    std::vector<BreakRecord> m_vecBreaks;
    std::vector<AwaitedInput> m_vecAwaited;
    std::function<void(CScriptedLine&, const WriteRecord&)> m_fnResponder;
    std::map<Operation, std::pair<uint32_t, int>> m_mapFailures;
    CommState m_state;
    CommTimeouts m_timeouts;
    uint32_t m_nInQueueSize = 4096;
    uint32_t m_nOutQueueSize = 4096;
    uint32_t m_nLineErrors = 0;
    bool m_bOpen = false;
    bool m_bBreakOn = false;
    int m_nOpenCount = 0;
    int m_nPurgeCount = 0;
};

}  // namespace platform
