#pragma once
// The run's log keeps the firmware download as a summary: the first packet
// and its answer, the last ones, a line for the packets left out between
// them, and at its end the packets, bytes and time; whatever else happens in
// the download (an answer that is no acknowledgement, a line error, a box) is
// written with the packets around it. So the log stays small whatever the
// firmware's size, and what it holds is what went wrong.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ports/transcript_port.h"

class CDownloadSummary final : public platform::CTranscriptFilter {
public:
    // Packets written before and after anything out of the ordinary.
    static constexpr size_t kNeighbours = 2;

    // fnBegun is called as each download is found to begin: the instrument
    // runs no firmware from then on.
    explicit CDownloadSummary(std::function<void()> fnBegun = {}) : m_fnBegun(std::move(fnBegun)) {}

    void Take(const platform::TranscriptEntry& entry, std::vector<platform::TranscriptEntry>& vecWrite) override;
    void End(uint64_t nNowMicros, std::vector<platform::TranscriptEntry>& vecWrite) override;

private:
    // A packet and its acknowledgement, in the order they were recorded.
    struct Exchange {
        std::vector<platform::TranscriptEntry> vecEntries;
        uint64_t nAtMicros = 0;  // its first byte's
        uint64_t nIndex = 0;     // counted from 1
        uint64_t nBytes = 0;
        bool bPacketWhole = false;
        bool bAcknowledged = false;
        bool bEndRecord = false;
    };

    void Begin(const platform::TranscriptEntry& entry);
    void Reset();
    void TakeTentatively(const platform::TranscriptEntry& entry, std::vector<platform::TranscriptEntry>& vecWrite);
    // False when the bytes are not packets: the download is over.
    bool TakeSent(const platform::TranscriptEntry& entry, std::vector<platform::TranscriptEntry>& vecWrite);
    void TakeReceived(const platform::TranscriptEntry& entry, std::vector<platform::TranscriptEntry>& vecWrite);
    void ExchangeDone(std::vector<platform::TranscriptEntry>& vecWrite);
    void OutOfOrder(const platform::TranscriptEntry& entry, std::vector<platform::TranscriptEntry>& vecWrite);
    void WriteHeld(uint64_t nAtMicros, std::vector<platform::TranscriptEntry>& vecWrite);
    void Finish(uint64_t nAtMicros, std::vector<platform::TranscriptEntry>& vecWrite);
    platform::TranscriptEntry Note(uint64_t nAtMicros, const std::string& strText) const;

    std::function<void()> m_fnBegun;
    bool m_bActive = false;
    // Until the first packet is answered the bytes are held as they came.
    bool m_bConfirmed = false;
    bool m_bFirstWhole = false;
    std::vector<platform::TranscriptEntry> m_vecTentative;
    std::string m_strPort;
    Exchange m_current;
    std::string m_strPacket;  // the bytes of the packet in flight so far
    std::deque<Exchange> m_deqHeld;
    size_t m_nShowNext = 0;
    uint64_t m_nPackets = 0;
    uint64_t m_nBytes = 0;
    uint64_t m_nLeftOut = 0;
    uint64_t m_nLeftOutBytes = 0;
    uint64_t m_nLeftOutFrom = 0;
    uint64_t m_nIrregular = 0;
    uint64_t m_nFirstMicros = 0;
    uint64_t m_nLastMicros = 0;
    bool m_bCompleted = false;
};
