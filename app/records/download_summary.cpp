/*
 * Watches a transcript entry by entry and, while a firmware download runs on a port, replaces most
 * of its packets by one line. Take passes entries through until one starts like a packet, holds
 * the next ones until that packet is answered, then replays them as a download. From there
 * TakeSent and TakeReceived build up m_current, ExchangeDone moves a finished exchange to the
 * output or to m_deqHeld, and OutOfOrder writes out what is held around anything unusual. Finish
 * adds the totals and resets the state, so the same object can take another download.
 */
#include "app/records/download_summary.h"

#include <algorithm>
#include <cstdio>

#include "upgrade/srecord_packet.h"

using platform::CTranscript;
using platform::TranscriptEntry;

namespace {

// The packet's start byte, type and count come first; then count bytes.
constexpr size_t kPacketHead = 3;

// S-record types run from 0 to 9.
constexpr uint8_t kLastRecordType = 9;

// An entry of the start byte alone is accepted, since the type may come with the next one;
// TakeTentatively settles the matter by length, checksum and answer.
bool StartsPacket(const TranscriptEntry& entry) {
    const std::string& strBytes = entry.strText;
    return entry.kind == TranscriptEntry::Kind::Bytes && entry.direction == CTranscript::Direction::Sent &&
           !strBytes.empty() && static_cast<uint8_t>(strBytes[0]) == kPacketStart &&
           (strBytes.size() < 2 || static_cast<uint8_t>(strBytes[1]) <= kLastRecordType);
}

// The one's complement of the sum of the count and the bytes after it.
bool ChecksumHolds(const std::string& strPacket) {
    // The sum leaves out the start byte, the type and the checksum itself. With count 03 and bytes
    // 00 00 it is 03, whose complement FC must be the last byte. A count of 0 leaves nothing to
    // sum and compares FF with the count byte, so it does not hold. The packet must not be empty.
    uint8_t nSum = 0;
    for (size_t i = kPacketHead - 1; i + 1 < strPacket.size(); ++i) {
        nSum = static_cast<uint8_t>(nSum + static_cast<uint8_t>(strPacket[i]));
    }
    return static_cast<uint8_t>(~nSum) == static_cast<uint8_t>(strPacket.back());
}

// Keeps the entry's port, direction and time, so pieces of one entry still read as recorded
// together. A length of 0 gives a piece with a time but no text, which OutOfOrder counts without
// writing.
TranscriptEntry Piece(const TranscriptEntry& entry, size_t nFrom, size_t nLength = std::string::npos) {
    TranscriptEntry piece = entry;
    piece.strText = entry.strText.substr(nFrom, nLength);
    return piece;
}

// Empties the source as well, so entries already written are not written again when OutOfOrder or
// Finish comes to the same exchange later.
void Add(std::vector<TranscriptEntry>& vecWrite, std::vector<TranscriptEntry>& vecEntries) {
    vecWrite.insert(vecWrite.end(), vecEntries.begin(), vecEntries.end());
    vecEntries.clear();
}

}  // namespace

void CDownloadSummary::Take(const TranscriptEntry& entry, std::vector<TranscriptEntry>& vecWrite) {
    if (!m_bActive) {
        if (!StartsPacket(entry)) {
            vecWrite.push_back(entry);
            return;
        }
        // The entry that begins a download is not used up here: it goes on to TakeTentatively
        // below as the first one held.
        Begin(entry);
    }
    if (!m_bConfirmed) {
        TakeTentatively(entry, vecWrite);
        return;
    }
    switch (entry.kind) {
        case TranscriptEntry::Kind::Bytes:
            // Traffic of another port passes straight through and neither ends the download nor
            // counts as an error in it.
            if (entry.strPort != m_strPort) {
                vecWrite.push_back(entry);
            } else if (entry.direction == CTranscript::Direction::Received) {
                TakeReceived(entry, vecWrite);
            } else if (!TakeSent(entry, vecWrite)) {
                // The summary goes out first, then the bytes that ended the download, as they
                // came.
                Finish(entry.nAtMicros, vecWrite);
                vecWrite.push_back(entry);
            }
            break;
        case TranscriptEntry::Kind::Event:
            // The port closed or opened again: the download is over.
            if (entry.strPort == m_strPort && (entry.strText == "close" || entry.strText.starts_with("open"))) {
                Finish(entry.nAtMicros, vecWrite);
                vecWrite.push_back(entry);
            } else {
                OutOfOrder(entry, vecWrite);
            }
            break;
        case TranscriptEntry::Kind::Note: OutOfOrder(entry, vecWrite); break;
    }
}

void CDownloadSummary::End(uint64_t nNowMicros, std::vector<TranscriptEntry>& vecWrite) {
    if (m_bActive) {
        Finish(nNowMicros, vecWrite);
    }
}

// Bytes that start like a packet are a download's only once the first of
// them is whole, its checksum right, and the boot code has acknowledged it:
// a calibration item's bytes may start so too.
void CDownloadSummary::TakeTentatively(const TranscriptEntry& entry, std::vector<TranscriptEntry>& vecWrite) {
    m_vecTentative.push_back(entry);
    const bool bOurs = entry.kind == TranscriptEntry::Kind::Bytes && entry.strPort == m_strPort;
    if (bOurs && entry.direction == CTranscript::Direction::Sent && !m_bFirstWhole) {
        m_strPacket += entry.strText;
        if (m_strPacket.size() < kPacketHead) {
            return;
        }
        // The count byte gives the bytes after the head: a count of 5 makes a packet of 3 + 5 = 8
        // bytes.
        const size_t nWhole = kPacketHead + static_cast<uint8_t>(m_strPacket[kPacketHead - 1]);
        if (m_strPacket.size() < nWhole) {
            return;
        }
        // More bytes than the packet has, or a wrong checksum, fall through to the end of the
        // method, where the held entries are written as they came and watching starts over.
        if (m_strPacket.size() == nWhole && ChecksumHolds(m_strPacket)) {
            m_bFirstWhole = true;
            return;
        }
    } else if (bOurs && m_bFirstWhole && entry.strText == "\n") {
        // Moved to a local list because the replay runs through Take, which may reach Finish and
        // Reset if the first packet is an end record. m_strPacket is cleared since TakeSent
        // collects the same bytes anew, and m_bConfirmed must be set first or Take would hold the
        // entries again.
        std::vector<TranscriptEntry> vecTaken = std::move(m_vecTentative);
        m_vecTentative.clear();
        m_strPacket.clear();
        m_bConfirmed = true;
        if (m_fnBegun) {
            m_fnBegun();
        }
        for (const TranscriptEntry& taken : vecTaken) {
            Take(taken, vecWrite);
        }
        return;
    }
    // Taken out before Reset, which would drop them with the rest of the state.
    std::vector<TranscriptEntry> vecTaken = std::move(m_vecTentative);
    Reset();
    vecWrite.insert(vecWrite.end(), vecTaken.begin(), vecTaken.end());
}

// Everything but whom to tell of a download goes back to its start.
void CDownloadSummary::Reset() {
    // Moved out first, as the assignment below replaces this member too.
    std::function<void()> fnBegun = std::move(m_fnBegun);
    *this = CDownloadSummary(std::move(fnBegun));
}

void CDownloadSummary::Begin(const TranscriptEntry& entry) {
    Reset();
    m_bActive = true;
    m_strPort = entry.strPort;
    m_nShowNext = 1;  // the first packet is written whole
    m_nFirstMicros = entry.nAtMicros;
}

// The bytes are split at the packets' ends: held back for the mask, a
// packet's last bytes may come with the next one.
bool CDownloadSummary::TakeSent(const TranscriptEntry& entry, std::vector<TranscriptEntry>& vecWrite) {
    const std::string& strBytes = entry.strText;
    for (size_t nFrom = 0; nFrom < strBytes.size();) {
        if (m_strPacket.empty()) {
            if (static_cast<uint8_t>(strBytes[nFrom]) != kPacketStart) {
                if (nFrom > 0) {
                    // The packets' part stays with them.
                    OutOfOrder(Piece(entry, nFrom), vecWrite);
                    return true;
                }
                return false;
            }
            if (m_current.bPacketWhole) {
                // The packet before went unanswered.
                OutOfOrder(Piece(entry, nFrom, 0), vecWrite);
                m_current = {};
            }
            if (m_current.vecEntries.empty()) {
                m_current.nAtMicros = entry.nAtMicros;
            }
        }
        // The length is known only once the head is in, so the head is taken first and the rest in
        // a second turn. An entry holding a whole packet of 8 bytes becomes pieces of 3 and 5. A
        // packet with a count of 0 is whole at 3 and is closed below in the same turn, so no turn
        // takes 0 bytes.
        const size_t nWhole = m_strPacket.size() < kPacketHead
                                  ? kPacketHead
                                  : kPacketHead + static_cast<uint8_t>(m_strPacket[kPacketHead - 1]);
        const size_t nTaken = std::min(nWhole - m_strPacket.size(), strBytes.size() - nFrom);
        m_strPacket.append(strBytes, nFrom, nTaken);
        m_current.vecEntries.push_back(Piece(entry, nFrom, nTaken));
        m_current.nBytes += nTaken;
        nFrom += nTaken;
        if (m_strPacket.size() >= kPacketHead &&
            m_strPacket.size() == kPacketHead + static_cast<uint8_t>(m_strPacket[kPacketHead - 1])) {
            m_current.bPacketWhole = true;
            m_current.bEndRecord = IsEndRecordType(static_cast<uint8_t>(m_strPacket[1]));
            m_strPacket.clear();
            // The acknowledgement was recorded before the packet's last bytes, so TakeReceived
            // left the exchange open and it is closed here.
            if (m_current.bAcknowledged) {
                ExchangeDone(vecWrite);
            }
        }
    }
    return true;
}

// A packet's acknowledgement is a line end alone; the mask may hold the
// packet's last bytes back until after it.
void CDownloadSummary::TakeReceived(const TranscriptEntry& entry, std::vector<TranscriptEntry>& vecWrite) {
    const bool bInFlight = !m_current.vecEntries.empty() || m_current.bPacketWhole;
    // Needs an entry with at least one byte. A second line end for the same packet, or one with no
    // packet in flight, is out of order as well.
    if (entry.strText.front() != '\n' || !bInFlight || m_current.bAcknowledged) {
        OutOfOrder(entry, vecWrite);
        return;
    }
    m_current.vecEntries.push_back(Piece(entry, 0, 1));
    m_current.bAcknowledged = true;
    if (m_current.bPacketWhole) {
        ExchangeDone(vecWrite);
    }
    if (entry.strText.size() > 1) {
        // The rest goes through Take and not straight back here, because an end record may just
        // have finished the download; the rest is then ordinary traffic.
        Take(Piece(entry, 1), vecWrite);
    }
}

void CDownloadSummary::ExchangeDone(std::vector<TranscriptEntry>& vecWrite) {
    ++m_nPackets;
    m_nBytes += m_current.nBytes;
    m_nLastMicros = m_current.nAtMicros;
    const bool bEndRecord = m_current.bEndRecord;
    // While m_nShowNext lasts, packets are written at once; after that the newest kNeighbours are
    // held and older ones are only counted. In a clean download of 10 packets, 1 is written, 9 and
    // 10 are still held at the end, and 2 to 8 are left out.
    if (m_nShowNext > 0) {
        --m_nShowNext;
        Add(vecWrite, m_current.vecEntries);
    } else {
        m_current.nIndex = m_nPackets;
        m_deqHeld.push_back(std::move(m_current));
        if (m_deqHeld.size() > kNeighbours) {
            if (m_nLeftOut == 0) {
                m_nLeftOutFrom = m_deqHeld.front().nIndex;
            }
            ++m_nLeftOut;
            m_nLeftOutBytes += m_deqHeld.front().nBytes;
            m_deqHeld.pop_front();
        }
    }
    // Cleared before Finish, which writes whatever m_current still has; the end record's flag was
    // copied above for that reason.
    m_current = {};
    if (bEndRecord) {
        m_bCompleted = true;
        Finish(m_nLastMicros, vecWrite);
    }
}

void CDownloadSummary::OutOfOrder(const TranscriptEntry& entry, std::vector<TranscriptEntry>& vecWrite) {
    ++m_nIrregular;
    WriteHeld(entry.nAtMicros, vecWrite);
    // The packet in flight is written now, and counts as none of those after.
    const bool bInFlight = !m_current.vecEntries.empty() || m_current.bPacketWhole;
    Add(vecWrite, m_current.vecEntries);
    if (!entry.strText.empty()) {
        vecWrite.push_back(entry);
    }
    m_nShowNext = kNeighbours + (bInFlight ? 1 : 0);
}

void CDownloadSummary::WriteHeld(uint64_t nAtMicros, std::vector<TranscriptEntry>& vecWrite) {
    if (m_nLeftOut > 0) {
        // The line takes the time of the first held packet, which follows the ones left out, so it
        // does not carry a later time than the packets written under it.
        const uint64_t nAt = m_deqHeld.empty() ? nAtMicros : m_deqHeld.front().nAtMicros;
        vecWrite.push_back(Note(nAt, "packets " + std::to_string(m_nLeftOutFrom) + " to " +
                                         std::to_string(m_nLeftOutFrom + m_nLeftOut - 1) + " left out (" +
                                         std::to_string(m_nLeftOutBytes) + " bytes), each answered in order"));
        m_nLeftOut = 0;
        m_nLeftOutBytes = 0;
    }
    for (Exchange& exchange : m_deqHeld) {
        Add(vecWrite, exchange.vecEntries);
    }
    m_deqHeld.clear();
}

void CDownloadSummary::Finish(uint64_t nAtMicros, std::vector<TranscriptEntry>& vecWrite) {
    WriteHeld(nAtMicros, vecWrite);
    Add(vecWrite, m_current.vecEntries);
    // Runs from the download's first entry to the first byte of the last answered packet, and is 0
    // when none was answered. 12345678 microseconds print as 12.345 s: the rest is cut off, not
    // rounded.
    const uint64_t nSpan = m_nLastMicros > m_nFirstMicros ? m_nLastMicros - m_nFirstMicros : 0;
    char szSpan[32];
    std::snprintf(szSpan, sizeof szSpan, "%llu.%03llu s", static_cast<unsigned long long>(nSpan / 1'000'000),
                  static_cast<unsigned long long>(nSpan / 1000 % 1000));
    std::string strText = std::to_string(m_nPackets) + " packets answered, " + std::to_string(m_nBytes) + " bytes, " +
                          szSpan + " from the first to the last; " +
                          (m_bCompleted ? "ended with its end record" : "ended before its end record");
    if (m_nIrregular > 0) {
        strText += "; " + std::to_string(m_nIrregular) + (m_nIrregular == 1 ? " error" : " errors") +
                   ", written above with the packets around " + (m_nIrregular == 1 ? "it" : "them");
    }
    // Note needs m_strPort, so Reset comes last.
    vecWrite.push_back(Note(std::max(nAtMicros, m_nLastMicros), strText));
    Reset();
}

TranscriptEntry CDownloadSummary::Note(uint64_t nAtMicros, const std::string& strText) const {
    return {
        TranscriptEntry::Kind::Note, {}, CTranscript::Direction::Sent, m_strPort + " download: " + strText, nAtMicros};
}
