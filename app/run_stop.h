#pragma once
// What a stop signal does to a run. Before the instrument is changed it
// cancels the run. From the progress page on the instrument is being
// changed: the first stop is told what stopping would cost and the run goes
// on; a second one ends every wait at once, and the backups stay.
#include <functional>
#include <string>

// Said when the instrument is being changed and a stop (a signal, the
// window's close box) comes.
inline constexpr const char* kStopDuringUpgradeText =
    "Stopping now leaves the instrument in its boot code; the next run recovers it from the backup files. "
    "The upgrade goes on; a second stop ends it at once and keeps every backup.";

class CRunStop {
public:
    // fnTell gets kStopDuringUpgradeText at the first stop while the
    // instrument is being changed. Installs itself as the waits' stopper.
    // With bCatchFromUpgrade, signals are caught only once the upgrade has
    // begun: until then they end the program, which has changed nothing.
    explicit CRunStop(std::function<void(const std::string&)> fnTell, bool bCatchFromUpgrade = false);
    ~CRunStop();
    CRunStop(const CRunStop&) = delete;
    CRunStop& operator=(const CRunStop&) = delete;

    // The instrument is being changed: the progress page or a later one.
    static bool InstrumentBeingChanged();
    // The window's way of telling: under the progress page's step text.
    static void TellOnTheProgressPage(const std::string& strText);

    // A stop came before the instrument was changed: the run is to cancel.
    bool CancelRequested();
    // Whether the waits are to end now; tells the first stop of an upgrade.
    bool WaitsStopped();
    // The second stop ended the upgrade.
    bool StoppedUpgrade() const { return m_bStoppedUpgrade; }
    // A stop came at all.
    bool Stopped() const;

private:
    std::function<void(const std::string&)> m_fnTell;
    bool m_bCatchFromUpgrade;
    int m_nStopsHeeded = 0;          // the count at the last look before the upgrade
    int m_nStopsBeforeUpgrade = -1;  // the count the upgrade began with
    bool m_bTold = false;
    bool m_bStoppedUpgrade = false;
};
