#pragma once
// The search for the serial settings an instrument talks at: a wake-up at
// 9600 baud, no parity, one stop bit first, then every combination of nine
// rates, five parities and two stop-bit settings on one port, each tried
// twice, round and round until the instrument answers, the user cancels or
// the search's deadline passes (two whole cycles). A found instrument is told
// to use and keep the settings before the search says so. It runs a beat at a
// time, so a dialog can drive it from its timer and stay responsive.
#include <cstdint>
#include <string>

#include "protocol/command_channel.h"
#include "protocol/serial_settings.h"
#include "protocol/stopwatch.h"

// What the search shows as it goes.
class CSettingsSearchView {
public:
    virtual ~CSettingsSearchView() = default;
    // An attempt at these settings has begun.
    virtual void ShowAttempt(const SerialSettings& settings) = 0;
    // Attempts made in this cycle, of kAttemptsPerCycle.
    virtual void ShowAttemptCount(int32_t nAttempts) = 0;
};

class CSettingsSearch {
public:
    // Attempts of one cycle: 9 rates x 5 parities x 2 stop bits, twice each.
    static constexpr int kAttemptsPerCycle = 180;

    enum class Beat { Searching, Found, GaveUp };

    explicit CSettingsSearch(CSettingsSearchView& view) : m_view(view) {}

    // Two cycles of attempts, each its rate's limit and a beat.
    static int32_t DeadlineMillis(uint32_t nBeatMillis);

    void SetPortName(const std::string& strPortName) { m_strPortName = strPortName; }
    // The break at 9600 8N1 that finds an instrument already there; then the
    // settings are those, with nothing to change or keep.
    bool AnswersAtStartSettings();
    // The first combination, the channel open at it.
    void Reset();
    // The clock of the search starts: it gives up nLimitMillis from now.
    void Start(int32_t nLimitMillis);
    // One beat: starts the next attempt when the last one's time is over,
    // and takes an answer when one has come.
    Beat OnBeat();
    void Stop() { m_channel.Close(); }

    // The settings of the current attempt; after Found, those the instrument
    // answered at and now keeps.
    SerialSettings Current() const;

private:
    void ResetCombination();
    void StartAttempt();
    void Advance();
    // Tells the instrument to use and keep the current settings.
    bool ConfirmSettings();

    CSettingsSearchView& m_view;
    std::string m_strPortName;
    int32_t m_nBaudRate = 0;
    int32_t m_nParity = 0;
    int32_t m_nStopBits = 0;
    bool m_bSecondTry = false;
    int32_t m_nAttempts = 0;
    int32_t m_nLimit = 0;
    CCommandChannel m_channel;
    CStopwatch m_attemptWatch;
    CStopwatch m_searchWatch;
};
