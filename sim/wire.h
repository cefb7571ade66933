#pragma once
// Both directions of the serial line between the host's port and the
// instrument's UART. Every character takes its frame time at its sender's
// settings; a receiver whose settings differ sees garbage or nothing, as on a
// real line. Times are nanoseconds of the clock the instrument runs on.
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/ports/comm_port.h"
#include "sim/line_settings.h"
#include "sim/random.h"

class CSimWire {
public:
    struct Character {
        uint64_t nEndNanos = 0;  // when its last stop bit has left the line
        uint8_t nByte = 0;
        SimLineSettings sender;
    };

    explicit CSimWire(uint64_t nSeed);

    // ---- the host's side
    void OpenHost(const SimLineSettings& settings);
    void CloseHost();
    bool IsHostOpen() const { return m_bHostOpen; }
    void SetHostSettings(const SimLineSettings& settings) { m_hostSettings = settings; }
    const SimLineSettings& HostSettings() const { return m_hostSettings; }
    void SetHostInQueueSize(uint32_t nSize) { m_nHostInQueueSize = nSize; }
    // Queues the bytes behind what is still going out; returns when the last ends.
    uint64_t HostWrite(uint64_t nNowNanos, const uint8_t* pBytes, uint32_t nCount);
    uint32_t HostOutQueueCount() const { return static_cast<uint32_t>(m_queToInstrument.size()); }
    std::deque<uint8_t>& HostInput() { return m_queHostInput; }
    size_t HostInputCount() const { return m_queHostInput.size(); }
    uint32_t TakeHostLineErrors();

    // ---- the instrument's side
    // Sends one character no earlier than nEarliest; returns when it has left.
    uint64_t InstrumentSend(uint64_t nEarliestNanos, uint8_t nByte, const SimLineSettings& settings);
    uint64_t InstrumentTxFreeNanos() const { return m_nInstrumentTxFree; }
    // Drops what the instrument has not finished sending (power lost).
    void CancelInstrumentOutput(uint64_t nNowNanos);

    // ---- delivery
    uint64_t NextToInstrumentNanos() const;
    // What is on its way to the instrument, the next character first.
    const std::deque<Character>& ToInstrument() const { return m_queToInstrument; }
    // The next character for the instrument as its firmware takes it: none
    // when its UART flags the frame (another rate or frame format), else the
    // byte, perhaps hit by noise.
    std::vector<uint8_t> PopToInstrument(const SimLineSettings& receiver);
    uint64_t NextToHostNanos() const;
    // When the character on its way to the host that ends the awaited read
    // (on top of nQueued received ones) arrives, or the last one on its way
    // when none does. A character the host may not receive as sent (another
    // frame, noise, a closed port, a full queue) counts as ending it.
    uint64_t AwaitedToHostNanos(const platform::AwaitedInput& awaited, size_t nQueued) const;
    // Moves every character that has arrived by now into the host's input.
    void DeliverToHost(uint64_t nNowNanos);

    void SetNoiseRate(double dRate) { m_dNoiseRate = dRate; }

private:
    std::vector<uint8_t> Receive(const Character& character, const SimLineSettings& receiver, CSimRandom& random,
                                 uint32_t& nErrors);

    std::deque<Character> m_queToInstrument;
    std::deque<Character> m_queToHost;
    std::deque<uint8_t> m_queHostInput;
    SimLineSettings m_hostSettings;
    bool m_bHostOpen = false;
    uint32_t m_nHostInQueueSize = 4096;
    uint32_t m_nHostLineErrors = 0;
    uint64_t m_nHostTxFree = 0;
    uint64_t m_nInstrumentTxFree = 0;
    double m_dNoiseRate = 0;
    CSimRandom m_randomToInstrument;
    CSimRandom m_randomToHost;
};
