#pragma once
// The search for the serial settings an instrument talks at: a wake-up at
// 9600 baud, no parity, one stop bit first, then every combination of nine
// rates, five parities and two stop-bit settings on one port, each tried
// twice, round and round until the instrument answers, the user cancels or
// the search's deadline passes (two whole cycles), which ends it as a cancel
// would. A found instrument is told to use and keep the settings before the
// dialog ends with OK.
#include <cstdint>
#include <string>

#include "platform/toolkit/dialog.h"
#include "protocol/command_channel.h"
#include "protocol/stopwatch.h"

namespace platform {
class CProgressBar;
class CStaticText;
}  // namespace platform

class CAutoDetectDlg : public platform::CDialog {
public:
    // Attempts of one cycle: 9 rates x 5 parities x 2 stop bits, twice each.
    static constexpr int kAttemptsPerCycle = 180;
    static constexpr uintptr_t kTimerId = 1001;
    static constexpr uint32_t kTimerMillis = 100;

    CAutoDetectDlg();
    ~CAutoDetectDlg() override;

    // Two cycles of attempts, each its rate's limit and a timer's beat.
    static int32_t SearchDeadlineMillis();
    // The search ends without an answer once this long has passed since the
    // dialog showed; SearchDeadlineMillis() unless set.
    void SetSearchLimit(int32_t nMillis) { m_nSearchLimit = nMillis; }

    // Null (0) keeps the dialog's own icon.
    using platform::CDialog::SetIcon;
    void SetIcon(int nIcon) { m_nIcon = nIcon; }
    // The port is searched as given; data bits are shown and passed back.
    void SetPortName(const std::string& strPortName) { m_strPortName = strPortName; }
    void SetBaudRate(int32_t nBaudRate) { m_nBaudRate = nBaudRate; }
    void SetParity(int32_t nParity) { m_nParity = nParity; }
    void SetDataBits(int32_t nDataBits) { m_nDataBits = nDataBits; }
    void SetStopBits(int32_t nStopBits) { m_nStopBits = nStopBits; }

    // After OK: the settings the instrument answered at.
    const std::string& GetPortName() const { return m_strPortName; }
    int32_t GetBaudRate() const { return m_nBaudRate; }
    int32_t GetParity() const { return m_nParity; }
    int32_t GetDataBits() const { return m_nDataBits; }
    int32_t GetStopBits() const { return m_nStopBits; }

protected:
    bool OnInitDialog() override;
    void OnShowWindow(bool bShow) override;
    void OnTimer(uintptr_t nIdEvent) override;
    void OnCancel() override;
    void OnDestroy() override;

private:
    SerialSettings CurrentSettings() const;
    // The break at 9600 8N1 that finds an instrument already there.
    bool AnswersAtStartSettings();
    void ResetSearch();
    void StartAttempt();
    void Advance();
    // Tells the instrument to use and keep the current settings.
    bool ConfirmSettings();
    void ShowAttempt();

    std::string m_strPortName;
    int32_t m_nBaudRate = 0;
    int32_t m_nParity = 0;
    int32_t m_nDataBits = 8;
    int32_t m_nStopBits = 0;
    bool m_bSecondTry = false;
    CCommandChannel m_channel;
    CStopwatch m_attemptWatch;
    CStopwatch m_searchWatch;
    int32_t m_nSearchLimit = SearchDeadlineMillis();
    int m_nIcon = 0;
    platform::CStaticText* m_pAttemptText = nullptr;
    platform::CProgressBar* m_pProgress = nullptr;
    int32_t m_nAttempts = 0;
};
