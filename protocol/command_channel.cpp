/*
 * Gathers the bytes of the serial device into one response buffer, judges them and hands out
 * copies. After Open and a break or command, an answer comes in either through Read, which clears
 * the buffer and blocks, or through Poll, which appends and returns at once, so callers of Poll
 * reset the response between answers. Validate and the copying methods then work on what was
 * gathered. The buffer keeps at least one NUL after the last byte received, which the text
 * searches depend on.
 */
#include "protocol/command_channel.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/clock.h"
#include "platform/idle_wake.h"
#include "platform/stop_signals.h"
#include "platform/trace.h"
#include "protocol/instrument_commands.h"
#include "protocol/stopwatch.h"
#include "serial/late_wake.h"

namespace {

// Indexed by the codes of Validate, so the order must follow them, and a new code needs its text
// at the same position.
constexpr const char* kErrorTexts[] = {
    "",
    "The response is missing or incomplete",
    "The response contains non-printable characters",
    "The response is imcomplete - No > prompt",
    "The ADCP returned an error message",
    "The response is abnormally long",
    "This break wakeup message did not contain \"Halvard Sonics\"",
};
constexpr const char kUnknownErrorText[] = "An unknown error has occurred";

}  // namespace

CCommandChannel::CCommandChannel() = default;

CCommandChannel::~CCommandChannel() = default;

void CCommandChannel::Open(const SerialSettings& settings) {
    const size_t nLength = std::min<size_t>(settings.strPortName.size(), kMaxPortName);
    std::memcpy(m_szPortName, settings.strPortName.data(), nLength);
    m_szPortName[nLength] = '\0';
    // Points at the member copy, not at the settings' string, which may belong to a temporary.
    // Names are cut to 25 characters.
    m_openParams.pszPortName = m_szPortName;
    m_openParams.nBaudRate = settings.nBaudRate;
    m_openParams.nParity = settings.nParity;
    m_openParams.nStopBits = settings.nStopBits;
    m_openParams.nDataBits = kSerialDataBits;
    m_openParams.nInQueueSize = kQueueSize;
    m_openParams.nOutQueueSize = kQueueSize;
    m_device.Open(m_openParams);
}

void CCommandChannel::Close() { m_device.Close(0); }

bool CCommandChannel::SendBreak() { return m_device.SendBreak(kBreakMillis) != 0; }

bool CCommandChannel::SendText(const char* pData, int nLength) {
    if (nLength == 0) {
        // The cap keeps the cast to int in range, and a capped length is still refused below: 1023
        // characters go out, 1024 or more do not.
        nLength = static_cast<int>(std::min<size_t>(std::strlen(pData), kResponseBufferSize));
    }
    if (nLength < 0 || nLength >= kResponseBufferSize) {
        return false;
    }
    m_device.Write(pData, nLength);
    return true;
}

// Unlike SendText, this takes the length from the string, so embedded NULs are sent too.
bool CCommandChannel::SendString(const std::string& strText) {
    if (strText.size() >= static_cast<size_t>(kResponseBufferSize)) {
        return false;
    }
    m_device.Write(strText.data(), static_cast<int>(strText.size()));
    return true;
}

void CCommandChannel::SetTimeouts(int nType, int32_t nFirst, int32_t nInter) { m_timeouts[nType] = {nFirst, nInter}; }

void CCommandChannel::GetTimeouts(int nType, int32_t& nFirst, int32_t& nInter) const {
    nFirst = m_timeouts[nType].nFirst;
    nInter = m_timeouts[nType].nInter;
}

// Milliseconds Read sleeps between looks at the device, before and after the first character. With
// 0, Read idles towards the time-out itself instead of in short steps.
void CCommandChannel::SetIdleSleeps(uint32_t nBefore, uint32_t nAfter) {
    m_nIdleSleepBefore = nBefore;
    m_nIdleSleepAfter = nAfter;
}

void CCommandChannel::GetIdleSleeps(uint32_t& nBefore, uint32_t& nAfter) const {
    nBefore = m_nIdleSleepBefore;
    nAfter = m_nIdleSleepAfter;
}

int CCommandChannel::Read(int nType, bool bStopAtPrompt) {
    if (nType < kReadCommand || nType > kReadWakeup) {
        nType = kReadCommand;
    }
    const TimeoutPair& timeouts = m_timeouts[nType];
    uint32_t nIdleSleep = m_nIdleSleepBefore;
    ResetResponse();

    CStopwatch stopwatch(timeouts.nFirst, true);
    const platform::CIdleWakeScope wake(m_device.WaitDescriptor());
    // Set when an idle ran past the time-out and also ended late. Bytes may have come in
    // meanwhile, so the device is read once more: a byte resumes the answer, nothing ends it.
    bool bLookAgain = false;
    do {
        char ch = 0;
        if (m_device.Read(&ch, 1) > 0) {
            bLookAgain = false;
            m_szResponse[m_nResponseCount++] = ch;
            if (PromptAtEnd()) {
                if (bStopAtPrompt) {
                    break;
                }
                // The prompt character may also occur inside an answer, so reading goes on
                // briefly. Another character that does not complete a prompt brings the longer
                // limit back: with the default keep time-outs, "O" sets 1500 ms, ">" sets 100.
                stopwatch.SetLimit(kPromptQuietMillis);
            } else {
                stopwatch.SetLimit(timeouts.nInter);
            }
            nIdleSleep = m_nIdleSleepAfter;
            // Restarted at each character, so the limit measures silence and not the length of the
            // whole answer.
            stopwatch.Start();
        } else if (bLookAgain) {
            break;
        } else {
            uint64_t nDueMicros = stopwatch.ExpiryMicros();
            if (nIdleSleep > 0) {
                // The moment this sleep should end, for the lateness check below: 50 ms is 50000
                // microseconds from now.
                nDueMicros = platform::Clock().NowMicros() + uint64_t{nIdleSleep} * 1000;
                platform::Sleep(nIdleSleep);
            } else {
                platform::IdleUntil(nDueMicros);
            }
            bLookAgain = stopwatch.Expired() && WokeLate(nDueMicros);
        }
    } while (m_nResponseCount < kMaxResponse && (!stopwatch.Expired() || bLookAgain) && !platform::WaitStopped());
    if (stopwatch.Expired()) {
        platform::TraceWait("read quiet", static_cast<uint32_t>(std::max(stopwatch.GetLimit(), 0)));
    }
    return m_nResponseCount;
}

// Returns at the first prompt and leaves later bytes in the device for the next call. If the
// prompt is the 1023rd character this call gives 0 and the next gives 5, while Validate already
// gives 5.
int CCommandChannel::Poll() {
    int nResult = 1;
    for (;;) {
        if (m_nResponseCount >= kMaxResponse) {
            return 5;
        }
        char ch = 0;
        if (m_device.Read(&ch, 1) <= 0) {
            return nResult;
        }
        m_szResponse[m_nResponseCount++] = ch;
        if (PromptAtEnd()) {
            return 0;
        }
        nResult = 3;
    }
}

void CCommandChannel::ResetResponse() {
    m_nResponseCount = 0;
    // The whole buffer is zeroed, not just the count, so that strstr cannot run into the remains
    // of a longer earlier answer.
    std::memset(m_szResponse, 0, sizeof m_szResponse);
}

// Compares the last bytes with the whole prompt. An empty prompt never matches, which leaves Read
// to end by time-out, a full buffer or a stop.
bool CCommandChannel::PromptAtEnd() const {
    const int nPromptLength = static_cast<int>(std::strlen(m_szPrompt));
    const int nStart = m_nResponseCount - nPromptLength;
    return nStart >= 0 && nPromptLength > 0 && std::memcmp(m_szResponse + nStart, m_szPrompt, nPromptLength) == 0;
}

bool CCommandChannel::ResponseContains(const char* pszText, int nBefore) const {
    // Like every text search of the response, this stops at the first NUL.
    const char* pFound = std::strstr(m_szResponse, pszText);
    return pFound != nullptr && pFound - m_szResponse < nBefore;
}

// The order of the checks decides the code: a full buffer wins over an error text, and an error
// text over a missing prompt. Only command answers are checked for bytes of 128 or more, so a
// wake-up answer may contain them.
int CCommandChannel::Validate(bool bIsCommand) const {
    const int n = m_nResponseCount;
    if (n <= 0) {
        return 1;
    }
    if (bIsCommand) {
        for (int i = 0; i < n; ++i) {
            if (static_cast<unsigned char>(m_szResponse[i]) >= 128) {
                return 2;
            }
        }
    }
    if (n >= kMaxResponse) {
        return 5;
    }
    // A match of three letters starts at n - 3 at the latest, so this limit admits one anywhere in
    // the response.
    if (ResponseContains("Err", n - 2) || ResponseContains("ERR", n - 2)) {
        return 4;
    }
    if (!PromptAtEnd()) {
        return 3;
    }
    if (bIsCommand) {
        return 0;
    }
    if (ResponseContains(kMakerName, INT_MAX) || ResponseContains(kMakerNameUpper, INT_MAX)) {
        return 0;
    }
    return 6;
}

std::string CCommandChannel::ErrorText(int nCode) {
    if (nCode < 0 || nCode >= static_cast<int>(std::size(kErrorTexts))) {
        return kUnknownErrorText;
    }
    return kErrorTexts[nCode];
}

void CCommandChannel::SetPrompt(const char* pszPrompt) {
    const size_t nLength = std::min<size_t>(std::strlen(pszPrompt), kMaxResponse);
    std::memcpy(m_szPrompt, pszPrompt, nLength);
    m_szPrompt[nLength] = '\0';
}

void CCommandChannel::SetPrompt(char cPrompt) {
    m_szPrompt[0] = cPrompt;
    m_szPrompt[1] = '\0';
}

int CCommandChannel::FindPrompt() const {
    // strstr finds an empty text at position 0, which would pass for a prompt at the start.
    if (m_szPrompt[0] == '\0') {
        return -1;
    }
    const char* pFound = std::strstr(m_szResponse, m_szPrompt);
    return pFound == nullptr ? -1 : static_cast<int>(pFound - m_szResponse);
}

int CCommandChannel::CopyResponseToPrompt(char* pszOut, size_t nOutSize) {
    if (nOutSize == 0) {
        return 0;
    }
    const int nPrompt = FindPrompt();
    // The offset plus one takes in the prompt's first character: "OK>" has its prompt at 2 and
    // gives 3 characters, or 2 in a buffer of 3. A size of 0 has returned above, before nOutSize -
    // 1 could wrap round.
    const size_t nLength = nPrompt < 0 ? 0 : std::min<size_t>(nPrompt + 1, nOutSize - 1);
    std::memcpy(pszOut, m_szResponse, nLength);
    pszOut[nLength] = '\0';
    return static_cast<int>(nLength);
}

int CCommandChannel::GetResponseToPrompt(std::string& strOut) {
    const int nPrompt = FindPrompt();
    if (nPrompt < 0) {
        strOut.clear();
        return 0;
    }
    strOut.assign(m_szResponse, nPrompt + 1);
    return nPrompt + 1;
}

int CCommandChannel::CopyResponse(char* pszOut, size_t nOutSize) {
    if (nOutSize == 0) {
        return 0;
    }
    const size_t nLength = std::min<size_t>(std::max(m_nResponseCount, 0), nOutSize - 1);
    std::memcpy(pszOut, m_szResponse, nLength);
    pszOut[nLength] = '\0';
    return static_cast<int>(nLength);
}

int CCommandChannel::GetResponse(std::string& strOut) {
    if (m_nResponseCount <= 0) {
        strOut.clear();
        return 0;
    }
    // Copied by count, so NULs inside the answer are kept, whereas FindPrompt stops at the first
    // one.
    strOut.assign(m_szResponse, m_nResponseCount);
    return m_nResponseCount;
}
