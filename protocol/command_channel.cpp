/*
 * Holds one conversation with the instrument: Open sets up the port, the Send methods write, Read
 * or Poll gathers the answer into m_szResponse, Validate turns it into a code and the Copy and Get
 * methods hand it out. The prompt must be set before the answer is read. Read clears the previous
 * answer itself; Poll adds to what is there, so ResetResponse has to come before a new polled
 * exchange. The buffer's last byte stays NUL, which the text searches need.
 */
#include "protocol/command_channel.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/clock.h"
#include "platform/idle_wake.h"
#include "platform/ports/exchange_deadline.h"
#include "platform/stop_signals.h"
#include "platform/trace.h"
#include "protocol/instrument_commands.h"
#include "protocol/stopwatch.h"
#include "serial/late_wake.h"

namespace {

constexpr const char* kErrorTexts[] = {
    "",
    "The response is missing or incomplete",
    "The response contains non-printable characters",
    "The response is imcomplete - No > prompt",
    "The ADCP returned an error message",
    "The response is abnormally long",
    "This break wakeup message did not contain \"Halvard Sonics\"",
    "The port sends without ever completing an answer",
};
constexpr const char kUnknownErrorText[] = "An unknown error has occurred";

}  // namespace

CCommandChannel::CCommandChannel() = default;

CCommandChannel::~CCommandChannel() = default;

void CCommandChannel::Open(const SerialSettings& settings) {
    // m_openParams holds only a pointer to the name, so the text is copied into a member that
    // lives as long as it does, cut to 25 characters.
    const size_t nLength = std::min<size_t>(settings.strPortName.size(), kMaxPortName);
    std::memcpy(m_szPortName, settings.strPortName.data(), nLength);
    m_szPortName[nLength] = '\0';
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
        // The cap keeps an overlong text from overflowing the int, yet leaves a length the check
        // below refuses: 5000 characters become 1024.
        nLength = static_cast<int>(std::min<size_t>(std::strlen(pData), kResponseBufferSize));
    }
    if (nLength < 0 || nLength >= kResponseBufferSize) {
        return false;
    }
    m_device.Write(pData, nLength);
    return true;
}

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

int CCommandChannel::Read(int nType, bool bStopAtPrompt) {
    if (nType < kReadCommand || nType > kReadWakeup) {
        nType = kReadCommand;
    }
    const TimeoutPair& timeouts = m_timeouts[nType];
    ResetResponse();

    CStopwatch stopwatch(timeouts.nFirst, true);
    // Either quiet time may be the one that ends the answer, so the longer goes into the deadline:
    // 1000 + 100 ms for the default command read, 1000 + 1500 for the keep read.
    const int32_t nEndingQuiet = std::max(timeouts.nInter, kPromptQuietMillis);
    const uint64_t nDeadlineMillis = platform::ExchangeDeadlineMillis(
        static_cast<uint64_t>(std::max(timeouts.nFirst, 0)) + static_cast<uint64_t>(nEndingQuiet), kResponseBufferSize,
        m_openParams.nBaudRate);
    uint64_t nDeadlineMicros = platform::Clock().NowMicros() + nDeadlineMillis * 1000;
    const auto fnEnded = [&] { return stopwatch.Expired() || platform::Clock().NowMicros() >= nDeadlineMicros; };
    const platform::CIdleWakeScope wake(m_device.WaitDescriptor());
    bool bLookAgain = false;
    bool bPromptStop = false;
    do {
        char ch = 0;
        if (m_device.Read(&ch, 1) > 0) {
            bLookAgain = false;
            m_szResponse[m_nResponseCount++] = ch;
            // A prompt may also stand inside an answer, so unless the caller wants to stop there
            // it only sets the wait to 100 ms; a further character brings the inter-character
            // time-out back.
            if (PromptAtEnd()) {
                if (bStopAtPrompt) {
                    bPromptStop = true;
                    break;
                }
                stopwatch.SetLimit(kPromptQuietMillis);
            } else {
                stopwatch.SetLimit(timeouts.nInter);
            }
            stopwatch.Start();
        } else if (bLookAgain) {
            break;
        } else {
            const uint64_t nDueMicros = std::min(stopwatch.ExpiryMicros(), nDeadlineMicros);
            platform::IdleUntil(nDueMicros);
            const bool bLate = WokeLate(nDueMicros);
            if (bLate) {
                nDeadlineMicros += platform::Clock().NowMicros() - nDueMicros;
            }
            // After a late wake-up the port is read once more even though time is up, because
            // characters may have arrived in the meantime; if that read finds none, the loop ends.
            bLookAgain = fnEnded() && bLate;
        }
    } while (m_nResponseCount < kMaxResponse && (!fnEnded() || bLookAgain) && !platform::WaitStopped());
    // Expired quiet is the ordinary end and wins even when the deadline has passed too. The flag
    // is set only when the deadline ended the read, not for a prompt stop or a full buffer.
    if (stopwatch.Expired()) {
        platform::TraceWait("read quiet", static_cast<uint32_t>(std::max(stopwatch.GetLimit(), 0)));
    } else if (!bPromptStop && m_nResponseCount < kMaxResponse && fnEnded()) {
        m_bDeadlinePassed = true;
        platform::TraceWait("read deadline", static_cast<uint32_t>(std::min<uint64_t>(nDeadlineMillis, UINT32_MAX)));
    }
    return m_nResponseCount;
}

// Stops at the first prompt and leaves later characters for the next call. With the prompt ">",
// "OK" returns 3, then 1 while nothing follows, then 0 once ">" arrives. A prompt that takes the
// last free place still returns 0; only the next call returns 5.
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
    m_bDeadlinePassed = false;
    std::memset(m_szResponse, 0, sizeof m_szResponse);
}

// Compares bytes at the end, so a NUL earlier in the response does not hide the prompt as it does
// from FindPrompt. An empty prompt never matches.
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

// The first test that fits decides, so their order matters: a full buffer gives 5 even with a
// prompt at its end, and an error answer without a prompt gives 4, not 3.
int CCommandChannel::Validate(bool bIsCommand) const {
    const int n = m_nResponseCount;
    if (n <= 0) {
        return 1;
    }
    if (m_bDeadlinePassed) {
        return kNeverComplete;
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
    // A three-letter match starts at n - 3 at the latest, so the bound admits the word anywhere:
    // in "Err>" n is 4 and offset 0 lies below 2.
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
    // A bare prompt after a break, as the boot code sends it, ends here.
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
    // strstr finds an empty text at offset 0, so an empty prompt has to be ruled out first.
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
    // Copies by count, so a NUL in the response goes along and the returned length, not strlen,
    // tells the size.
    std::memcpy(pszOut, m_szResponse, nLength);
    pszOut[nLength] = '\0';
    return static_cast<int>(nLength);
}

int CCommandChannel::GetResponse(std::string& strOut) {
    if (m_nResponseCount <= 0) {
        strOut.clear();
        return 0;
    }
    strOut.assign(m_szResponse, m_nResponseCount);
    return m_nResponseCount;
}
