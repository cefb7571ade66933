#pragma once
// A readable record of what passes over the program's serial lines: every
// byte both ways with its time, the line settings as they change, breaks,
// purges, opens and closes. It is a decorator that fits around any comm
// port; installed in the port map it wraps whatever a name opens.
//
// One secret (the instrument's access word) never reaches the record: its
// bytes are written as '*', also when it comes split over several writes.
// Bytes that might begin it are held back until the next bytes tell; when
// lines were written meanwhile they are stamped no earlier than those, so
// the record reads in time order.
//
// Lines are held in memory and written out with the line events (opens,
// closes, line settings, breaks, purges, errors), once the oldest held line
// is a second old, when the store is full, before the program waits longer
// than a few milliseconds, and at the held records' points (held_records.h):
// before a question, at the end of each step, at exit and on a crash. A
// kill that cannot be caught (SIGKILL, the power going) loses at most the
// lines of the last second; Ctrl-C and SIGTERM end the run in order, and
// the record whole.
//
// A filter may stand between the lines and the file: the run's log keeps the
// download as a summary through one.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/held_records.h"
#include "platform/ports/comm_port.h"

namespace platform {

class CPortMap;
class CTranscriptFilter;
struct TranscriptEntry;

class CTranscript final : public std::enable_shared_from_this<CTranscript>, public CHeldRecord {
public:
    // The most a line waits in memory before it is written, on the clock.
    static constexpr uint64_t kMaxHeldMicros = 1'000'000;

    // Null, with the last error set and the reason in words, when the file
    // cannot be written. A symbolic link is not followed and anything but a
    // regular file is refused (a FIFO would hold the open, or the program); a
    // new file is the owner's alone.
    static std::shared_ptr<CTranscript> Create(const std::string& strPath, std::string* pstrReason = nullptr);
    // The record at the end of the file (the run's log), every line passing
    // the filter first (none: null); null as for Create.
    static std::shared_ptr<CTranscript> CreateAppending(const std::string& strPath,
                                                        std::unique_ptr<CTranscriptFilter> pFilter,
                                                        std::string* pstrReason = nullptr);
    ~CTranscript() override;
    CTranscript(const CTranscript&) = delete;
    CTranscript& operator=(const CTranscript&) = delete;

    // Takes effect for the bytes that pass from now on; empty: none.
    void SetSecret(const std::string& strSecret) { m_strSecret = strSecret; }
    const std::string& Secret() const { return m_strSecret; }

    // The port, recording under the name; a failed open (null) is recorded
    // as such and stays null with its last error.
    std::unique_ptr<CCommPort> Wrap(const std::string& strName, std::unique_ptr<CCommPort> pPort);
    // Every port the map opens from now on is wrapped, inside any wrapper
    // installed before.
    void Install(CPortMap& ports);
    // Writes out what is held, the filter's too; nothing is written after.
    void End();

    // ---- for the ports
    enum class Direction { Sent, Received };
    // One event line: "<time> <port> <text>".
    void WriteEvent(const std::string& strPort, const std::string& strText);
    // Bytes of the line, already masked, that began passing at the time.
    void WriteBytes(const std::string& strPort, Direction direction, const std::string& strBytes, uint64_t nAtMicros);
    // A line of the program's own: "<time> <text>".
    void WriteNote(const std::string& strText);

    // CHeldRecord
    void WriteOut() noexcept override;

private:
    static constexpr size_t kHeldBytes = 64 * 1024;

    static std::shared_ptr<CTranscript> Open(const std::string& strPath, bool bAppend,
                                             std::unique_ptr<CTranscriptFilter> pFilter, std::string* pstrReason);
    CTranscript(int nFd, std::unique_ptr<CTranscriptFilter> pFilter);
    void Pass(const TranscriptEntry& entry);
    void Put(const TranscriptEntry& entry);
    void PutEvent(const std::string& strPort, const std::string& strText, uint64_t nAtMicros);
    void PutBytes(const std::string& strPort, Direction direction, const std::string& strBytes, uint64_t nAtMicros);
    void BeginStamp(uint64_t nAtMicros);
    void BeginLine(const std::string& strPort, char chMark, uint64_t nAtMicros);
    void EndLine();
    void Append(const char* pText, size_t nLength);
    void Append(const std::string& strText) { Append(strText.data(), strText.size()); }
    void WriteOutIfOld();

    int m_nFd;
    std::unique_ptr<CTranscriptFilter> m_pFilter;
    bool m_bEnded = false;
    bool m_bHeld = false;  // false: every line is written at once
    char m_achHeld[kHeldBytes];
    size_t m_nHeld = 0;
    uint64_t m_nHeldSinceMicros = 0;
    uint64_t m_nStartMicros;
    std::string m_strSecret;
    uint64_t m_nLastStampMicros = 0;
    // The data line being written: bytes of one port and direction that
    // follow each other closely stay on one line.
    bool m_bLineOpen = false;
    std::string m_strLinePort;
    Direction m_lineDirection = Direction::Sent;
    uint64_t m_nLineLastMicros = 0;
    uint32_t m_nLineBytes = 0;
};

// One line as it comes to the record, before it is written.
struct TranscriptEntry {
    enum class Kind { Event, Bytes, Note };
    Kind kind = Kind::Event;
    std::string strPort;  // empty for a note
    CTranscript::Direction direction = CTranscript::Direction::Sent;
    std::string strText;  // the event's or note's words, or the bytes
    uint64_t nAtMicros = 0;
};

// Sees every entry before it is written: passes it on, holds it, or writes
// lines of its own in place of some.
class CTranscriptFilter {
public:
    virtual ~CTranscriptFilter() = default;
    // What is to be written now, in order, in vecWrite.
    virtual void Take(const TranscriptEntry& entry, std::vector<TranscriptEntry>& vecWrite) = 0;
    // Whatever it still holds, at the record's end.
    virtual void End(uint64_t nNowMicros, std::vector<TranscriptEntry>& vecWrite) = 0;
};

// Holds back the bytes that might begin the secret until the next bytes
// tell; a whole secret comes out as as many '*'.
class CSecretMask {
public:
    // The bytes that can be written now, masked.
    std::string Feed(const std::string& strSecret, const std::string& strBytes);
    // What is held, as it is: nothing more can complete the secret.
    std::string Release();
    bool Holding() const { return !m_strHeld.empty(); }

private:
    std::string m_strHeld;
};

}  // namespace platform
