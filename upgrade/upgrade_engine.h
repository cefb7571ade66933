#pragma once
// The upgrade engine: capture, download and restore over the application's
// direct port. The progress page owns one and runs it; each step lives in a
// file of its own (nvram_capture.cpp, firmware_download.cpp, ...).
//
// Every step returns true when it completed and false when it has shown its
// fatal message and asked the program to end: the caller then returns at once
// and passes false on, so nothing more reaches the line.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "backup/backup_file.h"
#include "backup/backup_identity.h"
#include "backup/backup_record.h"
#include "backup/nvram_items.h"
#include "upgrade/upgrade_view.h"

class CUpgradeApp;

// The rows of an open transform backup file as the matrix restore sends
// them: each line with its line feed, the rest of a line too long for the
// restore's buffer passed over; rows the file lacks are empty.
std::vector<std::string> ReadMatrixFileRows(CBackupFile& file);

class CUpgradeEngine {
public:
    CUpgradeEngine(CUpgradeApp& app, CUpgradeView& view);

    // The whole sequence from the version check to the closing commands.
    // True when the finish page follows.
    bool RunUpgrade();

    // A long quiet step shows on the page's bar: steps done of steps.
    void BeginStepProgress(uint32_t nSteps);
    void StepDone();
    void EndStepProgress();

    // ---- NVRAM capture
    bool CaptureNvram();
    bool CheckNvramHardware();
    // False: the instrument could not be set up (not a fatal end by itself).
    bool EnterMemoryMode(char chLetter);
    // False, like CaptureBlockItems, when a block could not be read whole;
    // the caller ends the capture (not a fatal end by itself).
    bool SearchParameterBlocks();
    // False when a memory line timed out, was cut short or had fewer than 16
    // fields: the block is then not trustworthy.
    bool ReadMemoryBlock(uint32_t nAddress);
    uint32_t ScanParameterBlock();
    bool CaptureBlockItems(uint32_t nBase);
    // The names of the required block items no scan located, joined by
    // commas; empty when every one was found.
    std::string MissingRequiredItems();
    // The download would destroy what the capture could not save: a
    // required item that no scan located ends the program before it.
    bool EndIfRequiredItemsMissing();

    // ---- firmware download
    bool DownloadFirmware(const std::string& strPath);
    // False when the next line of the firmware file is not an S-record.
    bool BuildPacket();
    bool SendPackets();
    bool WaitForAck(char* pBuffer, size_t nSize);

    // ---- calibration restore
    bool RestoreCalibration();
    bool WriteNvramItem(const NvramItem& item, const uint8_t* pData, int nLength);
    // Each restored item read back as it was captured and compared; one that
    // differs is written again, up to the restore's tries. A required item
    // that never reads back equal ends the program; another is named.
    bool VerifyRestoredItems(const std::vector<BackupRecord>& vecRecords, const std::vector<bool>& vecWritten);
    void ReturnToLinkRate();

    // ---- setup recovery and matrix restore
    bool RecoverSetup();
    bool ReadSetupItems();
    enum class MatrixRestore {
        Verified,      // taken, and the instrument's listing shows it
        NotConfirmed,  // no confirmation asked after the fourth row, or no prompt after it
        Differs,       // confirmed, but the listing shows another matrix each time
    };
    MatrixRestore RestoreTransformMatrix();

    // ---- read-only audit
    // The block items as the instrument holds them now, read as the restore
    // reads them back, after the engineering and memory modes are opened with
    // no settings command; the memory mode is left again. False when the
    // memory mode did not open or a block could not be read whole.
    bool ReadBlockItemsInPlace(std::map<uint8_t, std::vector<uint8_t>>& mapItems);

    // Shows the message with an error icon and ends the program; its exit
    // code follows from the outcome. Always false, for the caller to return.
    bool EndWithError(const std::string& strMessage);
    // What a stop of the user's left, and the way on.
    std::string StoppedByUserText() const;

    CNvramItemTable& Items() { return m_items; }

private:
    // Marks the slot offsets of the tags in the block just read; items
    // located are marked found in the table.
    void LocateTags(CNvramItemTable& items);
    // The data of the slot's item as the capture keeps it (empty when the
    // slot was not located or holds nothing); false when it could not be read.
    bool ReadBlockItem(uint32_t nBase, size_t nSlot, std::vector<uint8_t>& vecData);
    // Every block item as the instrument holds it now, by id, read as the
    // capture reads them. False when a block could not be read whole.
    bool ReadBackBlockItems(std::map<uint8_t, std::vector<uint8_t>>& mapItems);

    bool WriteItemWithRetries(const NvramItem& item, const BackupRecord& record);
    // The end of one item's write: the memory mode's prompt, or after a
    // break the memory mode entered again. False when the program ends.
    bool FinishItemWrite();
    void NoteNotRestored(const NvramItem& item);
    bool EndWithRequiredItemError(const NvramItem& item);
    // Feature Data and the Serial Number as the setup recovery reads them,
    // one by one; the other records come from the parameter blocks.
    static bool IsSetupRecoveryRecord(const BackupRecord& record);
    // The item as the memory mode's read by id gives it; empty when the
    // instrument does not keep it.
    void ReadRecordItemBack(uint8_t nId, std::vector<uint8_t>& vecData);

    // "&V" with the four rows and the confirmation: true when the
    // instrument asked for it after the fourth row and answered it.
    bool SendMatrixRows(const std::vector<std::string>& vecRows);
    // The instrument's matrix listing holds the rows of the file.
    bool MatrixReadsBack(const std::vector<std::string>& vecRows);

    // Whether a matrix file that is there now goes back: in the boot code
    // the instrument cannot say who it is, so the user is asked.
    bool UseLeftoverMatrix(bool bCalibrationTaken);
    // This run's capture goes to the archive before anything is downloaded;
    // false when it could not (the program then ends).
    bool ArchiveCapture();
    // After a complete run: the archived set whose data the instrument now
    // holds again is marked as restored.
    void MarkArchivedSetRestored();
    // An instrument that came from its boot code, once the download is in:
    // its serial number, checked against every leftover file and the
    // archive, whose pending capture is offered. False when the program ends.
    bool IdentifyAfterDownload();
    // The firmware the instrument runs after the download is the package's;
    // what is not is named in the outcome.
    void CheckInstalledFirmware();

    // The wake-up after the restore: true when its self test reported the
    // temperature offset as failed.
    bool ReadSelfTest();

    // Closes the direct port and opens it at the rate, with the parity and
    // stop bits the application records for the instrument. 1 when open.
    int ReopenPort(int32_t nBaudRate);
    // The instrument now talks no parity and one stop bit (it was told so,
    // or it is in its boot code): the application records it, so the
    // settings return after the wizard knows where the instrument stands.
    void RecordPlainFraming();

    // Closes the direct port and opens it at the rate with no parity and one
    // stop bit, as the boot code and a firmware just out of it talk, without
    // touching the application's record of the link. 1 when open.
    int ReopenPortPlain(uint32_t nBaudRate);
    // The wait for one character of the instrument's answer, with the
    // communication time-out.
    bool WaitForAnswer(char chWanted);
    // Engineering mode with the access word, then the memory mode of the
    // letter. True when the memory mode's prompt came; the other answers are
    // not examined.
    bool OpenMemoryMode(char chLetter);
    // The capture's and the recovery's start: a file of an earlier run goes,
    // the port opens at the link rate, the file is created anew after the
    // record of whose it is.
    void StartCalibrationFile(const char* pszCapture);
    // A capture that failed leaves no half-written backup file behind.
    void DiscardCalibrationFile();
    // The capture's and the recovery's end when the instrument could not be
    // set up: the backup file goes, the message shows. Always false.
    bool EndWithSetupError();
    // Whether the memory line holds 16 fields of hexadecimal digits; its bytes
    // then go to the block from the position on.
    bool TakeMemoryLine(const char* pszLine, size_t nPosition);
    // Asks the memory mode for one item by id: the number of data bytes its
    // answer holds (those that fit are stored), or kItemNotKept.
    static constexpr int kItemNotKept = -1;
    int ReadItemAnswer(uint8_t nId, uint8_t* pData, size_t nSize);

    CUpgradeApp& m_app;
    CUpgradeView& m_view;
    CNvramItemTable m_items;

    // Download state.
    CBackupFile m_firmwareFile;
    uint32_t m_nFirmwareStart = 0;
    uint32_t m_nFirmwareLength = 0;
    uint32_t m_nProgressPosition = 0;
    char m_szRecordLine[160] = {};
    uint8_t m_packet[256] = {};
    int m_nPacketLength = 0;

    // Parameter-block search state.
    uint8_t m_slotOffsets[16] = {};
    uint32_t m_nCurrentBlock = 0;
    uint32_t m_nNextBlock = 0;
    uint8_t m_block[256] = {};

    uint32_t m_nStepsDone = 0;
    // This run's capture wrote the calibration backup file.
    bool m_bCalibrationCaptured = false;
    // The last calibration restore put back and verified every record.
    bool m_bAllItemsRestored = false;
    // The records of the backup files this run writes back.
    std::optional<BackupIdentity> m_restoredCalibration;
    std::optional<BackupIdentity> m_restoredMatrix;
};
