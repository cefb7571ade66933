#include "protocol/settings_search.h"

#include <iterator>

#include "protocol/instrument_commands.h"
#include "protocol/settings_move.h"
#include "protocol/wake_up.h"

namespace {

constexpr uint32_t kStartBaudRate = 9600;

// The search order of each setting; the rate changes fastest.
constexpr int32_t kSearchRates[] = {9600, 115200, 57600, 38400, 19200, 4800, 2400, 1200, 300};
constexpr int32_t kSearchParities[] = {kParityNone, kParityOdd, kParityEven, kParityMark, kParitySpace};
constexpr int32_t kSearchStopBits[] = {kStopBitsOne, kStopBitsTwo};

// How long an attempt waits for its answer: slow rates take longer to
// carry the question and the answer.
struct RateLimit {
    int32_t nBaudRate;
    int32_t nLimitMillis;
};
constexpr RateLimit kAttemptLimits[] = {
    {115200, 500}, {57600, 500}, {38400, 500}, {19200, 500}, {9600, 500}, {4800, 1000}, {2400, 1000}, {1200, 1000},
};
constexpr int32_t kOtherRateLimitMillis = 5000;
// Before the first attempt: no answer is awaited yet.
constexpr int32_t kInitialLimitMillis = 500;

int32_t AttemptLimit(int32_t nBaudRate) {
    for (const RateLimit& limit : kAttemptLimits) {
        if (limit.nBaudRate == nBaudRate) {
            return limit.nLimitMillis;
        }
    }
    return kOtherRateLimitMillis;
}

// The entry after the value in the order, or false when the value was the
// last (or is not in the order at all) and the order starts again.
template <size_t N>
bool StepTo(const int32_t (&order)[N], int32_t& nValue) {
    for (size_t i = 0; i + 1 < N; ++i) {
        if (order[i] == nValue) {
            nValue = order[i + 1];
            return true;
        }
    }
    nValue = order[0];
    return false;
}

}  // namespace

int32_t CSettingsSearch::DeadlineMillis(uint32_t nBeatMillis) {
    constexpr int kCycles = 2;
    constexpr int kTries = 2;
    int32_t nCycle = 0;
    for (const int32_t nRate : kSearchRates) {
        nCycle += kTries * (AttemptLimit(nRate) + static_cast<int32_t>(nBeatMillis));
    }
    nCycle *= static_cast<int32_t>(std::size(kSearchParities) * std::size(kSearchStopBits));
    return kInitialLimitMillis + kCycles * nCycle;
}

SerialSettings CSettingsSearch::Current() const {
    return {m_strPortName, static_cast<uint32_t>(m_nBaudRate), static_cast<uint32_t>(m_nParity),
            static_cast<uint32_t>(m_nStopBits)};
}

bool CSettingsSearch::AnswersAtStartSettings() {
    m_channel.Close();
    m_channel.Open({m_strPortName, kStartBaudRate, kParityNone, kStopBitsOne});
    const bool bFound = WakeUpOnChannel(m_channel).bAnswered;
    m_channel.ResetResponse();
    m_channel.Close();
    if (bFound) {
        m_nBaudRate = kStartBaudRate;
        m_nParity = kParityNone;
        m_nStopBits = kStopBitsOne;
    }
    return bFound;
}

void CSettingsSearch::Reset() {
    ResetCombination();
    m_channel.Open(Current());
}

void CSettingsSearch::ResetCombination() {
    m_nAttempts = 0;
    m_view.ShowAttemptCount(0);
    m_bSecondTry = false;
    m_nBaudRate = kSearchRates[0];
    m_nParity = kSearchParities[0];
    m_nStopBits = kSearchStopBits[0];
}

void CSettingsSearch::Start(int32_t nLimitMillis) {
    m_attemptWatch.SetLimit(kInitialLimitMillis);
    m_searchWatch.SetLimit(nLimitMillis);
    m_searchWatch.Start();
}

void CSettingsSearch::Advance() {
    ++m_nAttempts;
    m_view.ShowAttemptCount(m_nAttempts);
    if (!m_bSecondTry) {
        m_bSecondTry = true;
        return;
    }
    m_bSecondTry = false;
    if (StepTo(kSearchRates, m_nBaudRate) || StepTo(kSearchParities, m_nParity) ||
        StepTo(kSearchStopBits, m_nStopBits)) {
        return;
    }
    ResetCombination();
}

void CSettingsSearch::StartAttempt() {
    m_channel.ResetResponse();
    m_channel.Close();
    m_channel.Open(Current());
    m_channel.SendText(kCmdQuerySettings);
    m_attemptWatch.SetLimit(AttemptLimit(m_nBaudRate));
    m_attemptWatch.Start();
    m_view.ShowAttempt(Current());
}

CSettingsSearch::Beat CSettingsSearch::OnBeat() {
    if (m_searchWatch.Expired()) {
        return Beat::GaveUp;
    }
    if (!m_attemptWatch.IsStarted() || m_attemptWatch.Expired()) {
        if (m_attemptWatch.Expired()) {
            Advance();
        }
        StartAttempt();
    }

    const int nPollCode = m_channel.Poll();
    if (nPollCode == 5) {
        m_channel.ResetResponse();
    }
    if (nPollCode != 0) {
        return Beat::Searching;
    }
    const int nCode = m_channel.Validate(true);
    if (nCode == 5) {
        m_channel.ResetResponse();
    }
    if (!IsAnsweringWakeUpCode(nCode) || !ConfirmSettings()) {
        // The attempt runs on until its time is over.
        return Beat::Searching;
    }
    m_channel.Close();
    return Beat::Found;
}

bool CSettingsSearch::ConfirmSettings() {
    SettingsMove move;
    move.target = Current();
    move.bSkipUncodedRate = true;
    move.bReopen = false;
    return MoveInstrumentSettings(m_channel, move).bMoved;
}
