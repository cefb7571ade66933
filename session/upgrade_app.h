#pragma once
// The application object: one instance for the whole run, and the state
// that the pages and the upgrade engine share. Pages and engine read and write
// its fields directly.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "session/program_settings.h"
#include "platform/files.h"
#include "serial/serial.h"
#include "backup/backup_file.h"
#include "session/upgrade_outcome.h"

namespace platform {
class CPropertySheet;
}

class CUpgradeApp {
public:
    CUpgradeApp();
    ~CUpgradeApp();
    CUpgradeApp(const CUpgradeApp&) = delete;
    CUpgradeApp& operator=(const CUpgradeApp&) = delete;

    // The instance that lives, or null.
    static CUpgradeApp* Instance();

    // Start-up: the package description from setup.ini in the working
    // directory (its name and the firmware file's matched without regard to
    // case), the access word, the version resource and the title. A missing
    // file or key gives its default; what would stop the upgrade is told
    // before the instrument is touched (package_check.h). A time-out of 0 or
    // less is the default, and a rate the connection page does not offer
    // gives 9600. The access word is a setting of the program, read from the
    // files given, unless setup.ini names one.
    void ReadConfiguration(const std::vector<std::string>& vecSettingsFiles = ProgramSettingsFiles());
    // Product name and version text from the program's version resource;
    // both stay empty when there is none.
    void ReadVersionResource();
    // Ends the instrument's session in the way its firmware family expects;
    // m_serial must be open. Answers are not required.
    void SendClosingCommand();

    bool m_bInBootCode = false;
    std::string m_strModel;
    int32_t m_nCommTimeout = 0;  // ms
    std::string m_strVersion;
    std::string m_strFirmwarePath;
    std::string m_strUnit;
    std::string m_strPortName;
    CSerial m_serial;
    int32_t m_nBaudRate = 9600;
    int32_t m_nParity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
    int32_t m_nStopBits = 0;  // 0 one, 1 one and a half, 2 two
    uint8_t m_nFwMajor = 0;
    uint8_t m_nFwMinor = 0;
    bool m_bSaveCalibration = false;
    bool m_bUsePercentCommand = false;
    bool m_bNeedCompassUpgrade = false;
    bool m_bSetupRecovery = false;
    bool m_bAllowChangeType = false;
    // setup.ini's "Simulator Only=Yes": made-up firmware, for simulated
    // instruments alone.
    bool m_bSimulatorOnly = false;
    bool m_bOrvietaFinish = false;
    std::string m_strCalFilePath;
    std::string m_strXformFilePath;
    std::string m_strProductName;
    std::string m_strProductVersion;
    std::string m_strTitle;
    platform::CPropertySheet* m_pSheet = nullptr;  // the wizard, while it runs

    // The instrument's serial number as identification read it; -1 when it
    // was not read (boot code, or no such line).
    int m_nSerialNumber = -1;
    // The run writes an archived capture back instead of upgrading: no
    // capture, no download; the backup files hold the set.
    bool m_bRestoreOnly = false;
    std::string m_strRestoreId;
    // The restore's backup files copied out of the archive (rather than kept
    // by the run that took the capture); whether from its simulated area.
    std::vector<std::string> m_vecRestoreCopiedOut;
    bool m_bRestoreFromSimulated = false;
    // The restore of the archived set has begun on the instrument.
    bool m_bRestoreStarted = false;
    // Identification wrote the transform backup file from the instrument.
    bool m_bMatrixCaptured = false;

    // The settings the user connected with to a running instrument, which
    // its capture keeps; a rate of 0 when it was found in its boot code.
    int32_t m_nConnectedBaudRate = 0;
    int32_t m_nConnectedParity = 0;
    int32_t m_nConnectedStopBits = 0;
    // Where the settings return takes the instrument when a capture's line
    // settings say so (a recovery); a rate of 0: the connection's settings.
    int32_t m_nReturnBaudRate = 0;
    int32_t m_nReturnParity = 0;
    int32_t m_nReturnStopBits = 0;
    // The instrument is the built-in simulator or sondrel-sim: its captures
    // live in an archive of their own.
    bool m_bSimulatedInstrument = false;
    // The instrument's pending capture in the archive, once found; the run
    // writes it back in place of a capture of its own when m_bPendingTaken.
    std::string m_strPendingId;
    bool m_bPendingTaken = false;
    bool m_bPendingHasCalibration = false;
    // Unattended without --answer archived-capture: the question cannot be
    // asked, so a run that meets a pending capture stops before writing.
    bool m_bArchivedCaptureUnanswered = false;
    UpgradeOutcome m_outcome;
    // This run's log, named on the finish page; empty when none is kept.
    std::string m_strLogPath;
    // Writes the run's certificate when the finish page comes up and returns
    // its path (empty: none); unset where the page writes none.
    std::function<std::string()> m_fnWriteCertificate;
    std::string m_strCertificatePath;
    // The instrument's runs in the history, as the finish page shows them.
    std::function<std::string()> m_fnInstrumentHistory;

    // The two backup files live in the shared temporary directory.
    CBackupFile m_calFile{platform::FileTrust::OwnOnly};
    CBackupFile m_xformFile{platform::FileTrust::OwnOnly};

    // The password of the instrument's engineering mode. Never traced,
    // logged or shown.
    std::string m_strAccessWord;

    // The upgrade package's folder, and its setup.ini as found there (empty
    // when it has none).
    std::string m_strPackageDir;
    std::string m_strSetupPath;
    // Why setup.ini or one of the program's settings files was refused
    // (what stands at the name, its size); empty when none was. The
    // refused file's values count as missing.
    std::string m_strSetupProblem;
    std::string m_strSettingsProblem;
    // The "Default Rate" value as written; when the connection page does
    // not offer it, m_nBaudRate holds 9600 instead.
    std::string m_strDefaultRate;
    bool m_bDefaultRateOffered = true;
};
