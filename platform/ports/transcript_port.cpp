/*
 * Records what passes over a serial port in a text file, while the caller sees the results of the
 * real port. A decorating port forwards the calls, notes events, errors and bytes, and puts back
 * the last error after recording. Bytes first run through a mask for their direction that stars
 * out the secret, then go as entries through an optional filter to the record, which lays them out
 * as stamped lines and gathers them in a buffer. Ending the record lets the filter give up its
 * last entries and writes the buffer out; entries after that are dropped.
 */
#include "platform/ports/transcript_port.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/ports/port_map.h"

namespace platform {

namespace {

// Received bytes that come closer together than this stay on one line.
constexpr uint64_t kLineGapMicros = 20'000;
constexpr uint32_t kBytesPerLine = 64;
constexpr const char* kNotRegular = "it is not a regular file";

const char* ParityName(uint8_t nParity) {
    switch (nParity) {
        case NOPARITY: return "no parity";
        case ODDPARITY: return "odd parity";
        case EVENPARITY: return "even parity";
        case MARKPARITY: return "mark parity";
        case SPACEPARITY: return "space parity";
    }
    return "parity ?";
}

const char* StopBitsName(uint8_t nStopBits) {
    switch (nStopBits) {
        case ONESTOPBIT: return "1 stop bit";
        case ONE5STOPBITS: return "1.5 stop bits";
        case TWOSTOPBITS: return "2 stop bits";
    }
    return "stop bits ?";
}

// One table serves both lines, so it relies on the RTS codes for off, on and handshake having the
// values of the DTR codes; toggle exists for RTS alone.
const char* ControlName(uint8_t nControl) {
    switch (nControl) {
        case DTR_CONTROL_DISABLE: return "off";
        case DTR_CONTROL_ENABLE: return "on";
        case DTR_CONTROL_HANDSHAKE: return "handshake";
        case RTS_CONTROL_TOGGLE: return "toggle";
    }
    return "?";
}

std::string DescribeState(const CommState& state) {
    std::string strText = "line " + std::to_string(state.nBaudRate) + " baud, " + std::to_string(state.nByteSize) +
                          " data bits, " + ParityName(state.nParity) + ", " + StopBitsName(state.nStopBits) + ", DTR " +
                          ControlName(state.nDtrControl) + ", RTS " + ControlName(state.nRtsControl);
    if (state.bOutxCtsFlow) {
        strText += ", CTS flow";
    }
    if (state.bOutxDsrFlow) {
        strText += ", DSR flow";
    }
    if (state.bOutX || state.bInX) {
        strText += ", XON/XOFF";
    }
    return strText;
}

// A failure's reason, the last error left as it was for the caller.
std::string Failed(uint32_t nError) { return " failed: " + SystemMessageText(nError); }

void AppendEscaped(std::string& strOut, const std::string& strBytes) {
    static const char kHex[] = "0123456789ABCDEF";
    for (const char ch : strBytes) {
        // Bytes from 0x80 up may be negative as char, which would give kHex a negative index; as
        // unsigned, 0xE9 becomes \xE9.
        const auto n = static_cast<unsigned char>(ch);
        switch (ch) {
            case '\r': strOut += "\\r"; break;
            case '\n': strOut += "\\n"; break;
            case '\t': strOut += "\\t"; break;
            case '"': strOut += "\\\""; break;
            case '\\': strOut += "\\\\"; break;
            default:
                if (n >= 0x20 && n < 0x7F) {
                    strOut += ch;
                } else {
                    strOut += "\\x";
                    strOut += kHex[n >> 4];
                    strOut += kHex[n & 0xF];
                }
        }
    }
}

class CTranscriptPort final : public CCommPort {
public:
    CTranscriptPort(std::shared_ptr<CTranscript> pTranscript, std::string strName, std::unique_ptr<CCommPort> pInner)
        : m_pTranscript(std::move(pTranscript)), m_strName(std::move(strName)), m_pInner(std::move(pInner)) {
        m_pTranscript->WriteEvent(m_strName, "open");
    }
    // The held bytes go first so that they stand before the close event, and the inner port is
    // destroyed before that event is written, so the record says close only once the port is gone.
    ~CTranscriptPort() override {
        ReleaseHeld();
        m_pInner.reset();
        m_pTranscript->WriteEvent(m_strName, "close");
    }

    bool GetState(CommState& state) override { return m_pInner->GetState(state); }
    // A state equal to the last one accepted is not recorded again. A refused state is recorded
    // but does not become the last known one: after A is set and B fails, setting A again adds no
    // line.
    bool SetState(const CommState& state) override {
        const bool bResult = m_pInner->SetState(state);
        if (!bResult) {
            Event(DescribeState(state) + Failed(GetLastError()));
        } else if (!m_bStateKnown || !(state == m_lastState)) {
            m_bStateKnown = true;
            m_lastState = state;
            Event(DescribeState(state));
        }
        return bResult;
    }
    bool SetupQueues(uint32_t nInQueue, uint32_t nOutQueue) override {
        return m_pInner->SetupQueues(nInQueue, nOutQueue);
    }
    bool SetTimeouts(const CommTimeouts& timeouts) override { return m_pInner->SetTimeouts(timeouts); }
    bool GetStatus(CommStatus& status) override {
        const bool bResult = m_pInner->GetStatus(status);
        if (bResult && status.nErrors != 0) {
            Event(DescribeErrors(status.nErrors));
        }
        return bResult;
    }
    bool ReadAvailable(void* pBuffer, uint32_t nCount, uint32_t& nRead) override {
        const bool bResult = m_pInner->ReadAvailable(pBuffer, nCount, nRead);
        if (!bResult) {
            Event("read" + Failed(GetLastError()));
        } else if (nRead > 0) {
            Bytes(CTranscript::Direction::Received, static_cast<const char*>(pBuffer), nRead);
        }
        return bResult;
    }
    bool WriteAll(const void* pBuffer, uint32_t nCount, uint32_t& nWritten) override {
        const bool bResult = m_pInner->WriteAll(pBuffer, nCount, nWritten);
        // A failed write may still have sent a part, so those bytes are recorded first and the
        // failure after them. Bytes keeps the last error, so the failure text still gives the
        // inner port's reason.
        if (nWritten > 0) {
            Bytes(CTranscript::Direction::Sent, static_cast<const char*>(pBuffer), nWritten);
        }
        if (!bResult) {
            Event("write" + Failed(GetLastError()));
        }
        return bResult;
    }
    bool PurgeInput() override { return Note(m_pInner->PurgeInput(), "purge input"); }
    bool SetBreak() override { return Note(m_pInner->SetBreak(), "break on"); }
    bool ClearBreak() override { return Note(m_pInner->ClearBreak(), "break off"); }
    int WaitDescriptor() const override { return m_pInner->WaitDescriptor(); }
    void SetAwaitedInput(const AwaitedInput& awaited) override { m_pInner->SetAwaitedInput(awaited); }

private:
    // Each direction has its own mask, because bytes sent in between must not break up a secret
    // that is being received in pieces. nHeldSinceMicros has a meaning only while the mask holds
    // bytes.
    struct Stream {
        CSecretMask mask;
        uint64_t nHeldSinceMicros = 0;
    };

    static std::string DescribeErrors(uint32_t nErrors) {
        std::string strText = "line errors:";
        for (const auto& [nFlag, pszName] :
             {std::pair{CE_RXOVER, " receive overflow"}, std::pair{CE_OVERRUN, " overrun"},
              std::pair{CE_RXPARITY, " parity"}, std::pair{CE_FRAME, " framing"}, std::pair{CE_BREAK, " break"}}) {
            if (nErrors & nFlag) {
                strText += pszName;
            }
        }
        return strText;
    }

    void Event(const std::string& strText) {
        const uint32_t nError = GetLastError();
        m_pTranscript->WriteEvent(m_strName, strText);
        SetLastError(nError);
    }
    bool Note(bool bResult, const std::string& strText) {
        Event(bResult ? strText : strText + Failed(GetLastError()));
        return bResult;
    }

    void Bytes(CTranscript::Direction direction, const char* pBytes, uint32_t nCount) {
        const uint32_t nError = GetLastError();
        Stream& stream = direction == CTranscript::Direction::Sent ? m_sent : m_received;
        const uint64_t nNow = Clock().NowMicros();
        const bool bWasHolding = stream.mask.Holding();
        const uint64_t nFrom = bWasHolding ? stream.nHeldSinceMicros : nNow;
        const std::string strOut = stream.mask.Feed(m_pTranscript->Secret(), std::string(pBytes, nCount));
        if (!strOut.empty()) {
            m_pTranscript->WriteBytes(m_strName, direction, strOut, nFrom);
        }
        // The hold time restarts when a hold begins or when some bytes came out, and stays when
        // the held bytes only grew. With the secret abcd, xab at time 100 writes x and holds ab
        // since 100; c at 200 writes nothing and keeps 100; z at 300 writes abcz stamped 100.
        if (stream.mask.Holding() && !(bWasHolding && strOut.empty())) {
            stream.nHeldSinceMicros = nNow;
        }
        SetLastError(nError);
    }
    void ReleaseHeld() {
        for (auto [pStream, direction] : {std::pair{&m_sent, CTranscript::Direction::Sent},
                                          std::pair{&m_received, CTranscript::Direction::Received}}) {
            if (pStream->mask.Holding()) {
                m_pTranscript->WriteBytes(m_strName, direction, pStream->mask.Release(), pStream->nHeldSinceMicros);
            }
        }
    }

    std::shared_ptr<CTranscript> m_pTranscript;
    std::string m_strName;
    std::unique_ptr<CCommPort> m_pInner;
    bool m_bStateKnown = false;
    CommState m_lastState;
    Stream m_sent;
    Stream m_received;
};

// The record's file, opened for writing without following a symbolic link
// and without waiting for a reader of a FIFO; -1 with the reason. A record
// that appends keeps what the file holds.
int OpenRecordFile(const std::string& strPath, bool bAppend, std::string& strReason) {
    // The error comes in as an argument, read before the close, because close may change errno.
    const auto Refuse = [&strReason](int nFd, int nError, const char* pszReason) -> int {
        if (nFd >= 0) {
            ::close(nFd);
        }
        SetLastError(static_cast<uint32_t>(nError));
        strReason = pszReason ? pszReason : SystemMessageText(static_cast<uint32_t>(nError));
        return -1;
    };
    const int nFd = ::open(strPath.c_str(),
                           O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (bAppend ? O_APPEND : 0), 0600);
    if (nFd < 0) {
        // A FIFO without a reader (ENXIO) or a folder is no file to write.
        const char* pszReason = errno == ELOOP                      ? "it is a symbolic link, which is not followed"
                                : errno == ENXIO || errno == EISDIR ? kNotRegular
                                                                    : nullptr;
        return Refuse(-1, errno, pszReason);
    }
    struct stat info {};
    if (::fstat(nFd, &info) != 0) {
        return Refuse(nFd, errno, nullptr);
    }
    // A device, or a FIFO that has a reader, can be opened, so the type is checked here, on the
    // descriptor itself; the path could name something else by now.
    if (!S_ISREG(info.st_mode)) {
        return Refuse(nFd, EINVAL, kNotRegular);
    }
    // Non-blocking was for the open alone; later writes may wait. The file is emptied here and not
    // with O_TRUNC, so nothing is cut before it is known to be a regular file.
    const int nFlags = ::fcntl(nFd, F_GETFL);
    if (nFlags < 0 || ::fcntl(nFd, F_SETFL, nFlags & ~O_NONBLOCK) != 0 || (!bAppend && ::ftruncate(nFd, 0) != 0)) {
        return Refuse(nFd, errno, nullptr);
    }
    return nFd;
}

}  // namespace

// Replaces each whole secret with stars of the same length and holds back an end that could be the
// secret's beginning until later bytes decide. With the secret 1234, the bytes x1234y12 give
// x****y and leave 12 held; a following 34 then gives ****.
std::string CSecretMask::Feed(const std::string& strSecret, const std::string& strBytes) {
    m_strHeld += strBytes;
    // An empty secret would match at 0 for ever in the loop below, and its size less one would
    // wrap. Bytes held under an earlier secret come out here as well.
    if (strSecret.empty()) {
        return Release();
    }
    std::string strOut;
    for (size_t nAt = m_strHeld.find(strSecret); nAt != std::string::npos; nAt = m_strHeld.find(strSecret)) {
        strOut += m_strHeld.substr(0, nAt);
        strOut.append(strSecret.size(), '*');
        m_strHeld.erase(0, nAt + strSecret.size());
    }
    // Keep the longest end that the secret begins with.
    size_t nKeep = std::min(m_strHeld.size(), strSecret.size() - 1);
    // Trying the longest end first matters when the secret repeats itself: for aab, the end aa
    // must be kept whole, since keeping a single a would miss the match when b follows. At most
    // one byte less than the secret is kept.
    while (nKeep > 0 && m_strHeld.compare(m_strHeld.size() - nKeep, nKeep, strSecret, 0, nKeep) != 0) {
        --nKeep;
    }
    strOut += m_strHeld.substr(0, m_strHeld.size() - nKeep);
    m_strHeld.erase(0, m_strHeld.size() - nKeep);
    return strOut;
}

std::string CSecretMask::Release() { return std::exchange(m_strHeld, {}); }

std::shared_ptr<CTranscript> CTranscript::Create(const std::string& strPath, std::string* pstrReason) {
    return Open(strPath, false, nullptr, pstrReason);
}

std::shared_ptr<CTranscript> CTranscript::CreateAppending(const std::string& strPath,
                                                          std::unique_ptr<CTranscriptFilter> pFilter,
                                                          std::string* pstrReason) {
    return Open(strPath, true, std::move(pFilter), pstrReason);
}

std::shared_ptr<CTranscript> CTranscript::Open(const std::string& strPath, bool bAppend,
                                               std::unique_ptr<CTranscriptFilter> pFilter, std::string* pstrReason) {
    std::string strReason;
    const int nFd = OpenRecordFile(strPath, bAppend, strReason);
    if (nFd < 0) {
        if (pstrReason) {
            *pstrReason = strReason;
        }
        return nullptr;
    }
    // Wrap and Install use shared_from_this and weak_from_this, which need a shared_ptr as the
    // owner.
    return std::shared_ptr<CTranscript>(new CTranscript(nFd, std::move(pFilter)));
}

CTranscript::CTranscript(int nFd, std::unique_ptr<CTranscriptFilter> pFilter)
    : m_nFd(nFd), m_pFilter(std::move(pFilter)), m_nStartMicros(Clock().NowMicros()) {
    m_bHeld = AddHeldRecord(this);
    Append(
        "# sondrel's serial lines: seconds since the start on the program's clock, the port,\n"
        "# then > for bytes sent, < for bytes received, or what was done to the line\n");
    WriteOut();
}

CTranscript::~CTranscript() {
    End();
    ::close(m_nFd);
}

// A second call does nothing, so the destructor may follow an explicit End. The filter's last
// entries go straight to Put, then the open line is closed and the buffer written. m_bEnded is set
// last; from then on Pass drops what ports still report, such as their close.
void CTranscript::End() {
    if (m_bEnded) {
        return;
    }
    if (m_pFilter) {
        std::vector<TranscriptEntry> vecWrite;
        m_pFilter->End(Clock().NowMicros(), vecWrite);
        for (const TranscriptEntry& entry : vecWrite) {
            Put(entry);
        }
    }
    EndLine();
    RemoveHeldRecord(this);
    WriteOut();
    m_bEnded = true;
}

// Copies the text into m_achHeld, or writes it directly when it is larger than the whole buffer.
// The buffer goes out first in that case too, so the file keeps the order of the calls.
// m_nHeldSinceMicros is set only when the buffer was empty, so it is the time of the oldest text
// held.
void CTranscript::Append(const char* pText, size_t nLength) {
    if (m_nHeld + nLength > kHeldBytes) {
        WriteOut();
    }
    if (nLength > kHeldBytes) {
        [[maybe_unused]] const ssize_t nWritten = ::write(m_nFd, pText, nLength);
        return;
    }
    if (m_nHeld == 0) {
        m_nHeldSinceMicros = Clock().NowMicros();
    }
    std::memcpy(m_achHeld + m_nHeld, pText, nLength);
    m_nHeld += nLength;
}

void CTranscript::WriteOut() noexcept {
    size_t nDone = 0;
    while (nDone < m_nHeld) {
        const ssize_t nWritten = ::write(m_nFd, m_achHeld + nDone, m_nHeld - nDone);
        if (nWritten < 0 && errno == EINTR) {
            continue;
        }
        if (nWritten <= 0) {
            break;  // a full disk: the record ends here, the run goes on
        }
        nDone += static_cast<size_t>(nWritten);
    }
    // The buffer counts as empty even after a failed write: what could not be written is dropped,
    // and Append relies on the room, as it copies without checking again.
    m_nHeld = 0;
}

void CTranscript::WriteOutIfOld() {
    // A record for which AddHeldRecord returned false does not wait for age and is written at each
    // call. Otherwise the buffer goes out once its oldest text has waited kMaxHeldMicros.
    if (!m_bHeld || (m_nHeld > 0 && Clock().NowMicros() - m_nHeldSinceMicros >= kMaxHeldMicros)) {
        WriteOut();
    }
}

std::unique_ptr<CCommPort> CTranscript::Wrap(const std::string& strName, std::unique_ptr<CCommPort> pPort) {
    if (!pPort) {
        const uint32_t nError = GetLastError();
        WriteEvent(strName, "open" + Failed(nError));
        SetLastError(nError);
        return nullptr;
    }
    return std::make_unique<CTranscriptPort>(shared_from_this(), strName, std::move(pPort));
}

void CTranscript::Install(CPortMap& ports) {
    // The wrapper keeps only a weak pointer, so it does not prolong the record's life; once the
    // record is gone, ports pass through unrecorded. An earlier wrapper is kept in fnInner and
    // runs first, so this record wraps the port that one returned. The lambda also holds the map's
    // address, so the map must stay where it is while the wrapper is in use.
    std::weak_ptr<CTranscript> pWeak = weak_from_this();
    // The record names the port as the user gave it.
    ports.SetOpenWrapper([pWeak, pPorts = &ports, fnInner = ports.OpenWrapper()](const std::string& strName,
                                                                                 std::unique_ptr<CCommPort> pPort) {
        if (fnInner) {
            pPort = fnInner(strName, std::move(pPort));
        }
        const std::shared_ptr<CTranscript> pTranscript = pWeak.lock();
        return pTranscript ? pTranscript->Wrap(pPorts->ShownName(strName), std::move(pPort)) : std::move(pPort);
    });
}

// Bytes held back for the mask come out after lines written meanwhile; they
// take the time of the line before them, so the record stays in time order.
void CTranscript::BeginStamp(uint64_t nAtMicros) {
    // With a start of 1,000,000 and an entry at 3,456,789, nSince is 2,456,789, which prints as
    // 2.456 after the padding: the microseconds are cut, not rounded. A time before the start
    // prints as 0.000.
    m_nLastStampMicros = std::max(m_nLastStampMicros, nAtMicros);
    const uint64_t nStamp = m_nLastStampMicros;
    const uint64_t nSince = nStamp > m_nStartMicros ? nStamp - m_nStartMicros : 0;
    char szStamp[32];
    const int nLength =
        std::snprintf(szStamp, sizeof szStamp, "%9llu.%03llu ", static_cast<unsigned long long>(nSince / 1'000'000),
                      static_cast<unsigned long long>(nSince / 1000 % 1000));
    Append(szStamp, static_cast<size_t>(std::max(nLength, 0)));
}

void CTranscript::BeginLine(const std::string& strPort, char chMark, uint64_t nAtMicros) {
    BeginStamp(nAtMicros);
    Append(strPort);
    const char achMark[] = {' ', chMark};
    Append(achMark, sizeof achMark);
}

// Only lines of bytes stay open between calls, so this supplies their closing quote; with none
// open it does nothing. Whatever starts a new line calls it first.
void CTranscript::EndLine() {
    if (m_bLineOpen) {
        Append("\"\n", 2);
        m_bLineOpen = false;
        WriteOutIfOld();
    }
}

void CTranscript::WriteEvent(const std::string& strPort, const std::string& strText) {
    Pass({TranscriptEntry::Kind::Event, strPort, Direction::Sent, strText, Clock().NowMicros()});
}

void CTranscript::WriteBytes(const std::string& strPort, Direction direction, const std::string& strBytes,
                             uint64_t nAtMicros) {
    Pass({TranscriptEntry::Kind::Bytes, strPort, direction, strBytes, nAtMicros});
}

void CTranscript::WriteNote(const std::string& strText) {
    Pass({TranscriptEntry::Kind::Note, {}, Direction::Sent, strText, Clock().NowMicros()});
}

void CTranscript::Pass(const TranscriptEntry& entry) {
    if (m_bEnded) {
        return;
    }
    if (!m_pFilter) {
        Put(entry);
        return;
    }
    std::vector<TranscriptEntry> vecWrite;
    m_pFilter->Take(entry, vecWrite);
    for (const TranscriptEntry& written : vecWrite) {
        Put(written);
    }
}

void CTranscript::Put(const TranscriptEntry& entry) {
    switch (entry.kind) {
        case TranscriptEntry::Kind::Event: PutEvent(entry.strPort, entry.strText, entry.nAtMicros); break;
        case TranscriptEntry::Kind::Bytes:
            PutBytes(entry.strPort, entry.direction, entry.strText, entry.nAtMicros);
            break;
        // A note belongs to no port, so it has a stamp but no name or mark, and like an event it
        // is written out at once.
        case TranscriptEntry::Kind::Note:
            EndLine();
            BeginStamp(entry.nAtMicros);
            Append(entry.strText);
            Append("\n", 1);
            WriteOut();
            break;
    }
}

// The line's events mark the protocol's steps: what came before is written.
void CTranscript::PutEvent(const std::string& strPort, const std::string& strText, uint64_t nAtMicros) {
    EndLine();
    BeginLine(strPort, ' ', nAtMicros);
    Append(strText);
    Append("\n", 1);
    WriteOut();
}

void CTranscript::PutBytes(const std::string& strPort, Direction direction, const std::string& strBytes,
                           uint64_t nAtMicros) {
    size_t nFrom = 0;
    while (nFrom < strBytes.size()) {
        // A line goes on only for the same port and direction, with room left and a gap below 20
        // ms: after bytes at 100,000, those at 119,999 join it and those at 120,000 start a new
        // one.
        const bool bContinues = m_bLineOpen && m_strLinePort == strPort && m_lineDirection == direction &&
                                m_nLineBytes < kBytesPerLine && nAtMicros < m_nLineLastMicros + kLineGapMicros;
        if (!bContinues) {
            EndLine();
            BeginLine(strPort, direction == Direction::Sent ? '>' : '<', nAtMicros);
            Append(" \"", 2);
            m_bLineOpen = true;
            m_strLinePort = strPort;
            m_lineDirection = direction;
            m_nLineBytes = 0;
        }
        // Bytes that the mask held can carry an older time than the line's last, which must not
        // move the line's time back.
        m_nLineLastMicros = std::max(m_nLineLastMicros, nAtMicros);
        // Up to the end of a text line or of the line's room.
        size_t nEnd = strBytes.find('\n', nFrom);
        // The newline itself stays in the piece. A line that goes on has room and a new one starts
        // at 0, so each pass takes at least one byte and the loop ends. On a new line, 150 bytes
        // without a newline give pieces of 64, 64 and 22.
        nEnd = nEnd == std::string::npos ? strBytes.size() : nEnd + 1;
        nEnd = std::min(nEnd, nFrom + (kBytesPerLine - m_nLineBytes));
        std::string strEscaped;
        AppendEscaped(strEscaped, strBytes.substr(nFrom, nEnd - nFrom));
        Append(strEscaped);
        m_nLineBytes += static_cast<uint32_t>(nEnd - nFrom);
        if (strBytes[nEnd - 1] == '\n') {
            EndLine();
        }
        nFrom = nEnd;
    }
}

}  // namespace platform
