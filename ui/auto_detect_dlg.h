#pragma once
// The dialog of the search for the serial settings an instrument talks at
// (protocol/settings_search.h): it shows each attempt and drives the search
// from its timer until the instrument answers, the user cancels or the
// search gives up, which ends it as a cancel would. A found instrument has
// been told to use and keep the settings before the dialog ends with OK.
#include <cstdint>
#include <string>

#include "platform/toolkit/dialog.h"
#include "protocol/settings_search.h"

namespace platform {
class CProgressBar;
class CStaticText;
}  // namespace platform

class CAutoDetectDlg : public platform::CDialog, private CSettingsSearchView {
public:
    static constexpr int kAttemptsPerCycle = CSettingsSearch::kAttemptsPerCycle;
    static constexpr uintptr_t kTimerId = 1001;
    static constexpr uint32_t kTimerMillis = 100;

    CAutoDetectDlg();
    ~CAutoDetectDlg() override;

    // Two cycles of attempts, each its rate's limit and a timer's beat.
    static int32_t SearchDeadlineMillis() { return CSettingsSearch::DeadlineMillis(kTimerMillis); }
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
    // CSettingsSearchView
    void ShowAttempt(const SerialSettings& settings) override;
    void ShowAttemptCount(int32_t nAttempts) override;
    // The dialog's settings become those the search came to.
    void TakeFound();

    std::string m_strPortName;
    int32_t m_nBaudRate = 0;
    int32_t m_nParity = 0;
    int32_t m_nDataBits = 8;
    int32_t m_nStopBits = 0;
    CSettingsSearch m_search{*this};
    int32_t m_nSearchLimit = SearchDeadlineMillis();
    int m_nIcon = 0;
    platform::CStaticText* m_pAttemptText = nullptr;
    platform::CProgressBar* m_pProgress = nullptr;
};
