#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "session/upgrade_app.h"
#include "platform/files.h"
#include "protocol/instrument_commands.h"
#include "protocol/serial_settings.h"
#include "protocol/settings_command.h"
#include "backup/backup_record.h"
#include "upgrade/upgrade_engine.h"

namespace {

// Limits both the writes of an item in a row and the rounds of verification. An item can go out 3
// times at first and 3 times after each of rounds 1 and 2, so 9 times at most.
constexpr int kWriteAttempts = 3;
// Ends a refused item write, so the memory mode is back at its prompt.
constexpr char kAbandonWrite[] = "\r\r\r\r";

// A rate without a code letter sends the command without a rate digit.
std::string LinkRateCommand(uint32_t nBaudRate) {
    if (!HasBaudRateCode(nBaudRate)) {
        return "CB11\r";
    }
    return FormatSettingsCommand(nBaudRate, kParityNone, kStopBitsOne);
}

}  // namespace

bool CUpgradeEngine::RestoreCalibration() {
    CSerial& serial = m_app.m_serial;
    m_app.m_outcome.bRestoreBegun = true;
    m_view.SetStepText("Restoring Calibration Information to " + m_app.m_strUnit + "\n");
    ReturnToLinkRate();
    OpenMemoryMode('E');
    serial.WriteString(kCmdMemoryModeConfirm);
    WaitForAnswer(kMemoryModePrompt);

    CBackupFile& file = m_app.m_calFile;
    if (!file.Open(m_app.m_strCalFilePath, platform::FileOpenMode::ReadExclusive)) {
        return EndWithError("Error opening " + m_app.m_strCalFilePath +
                            ". Aborting Restoration.\nPlease run utility again.");
    }

    // The records are kept, so what is read back can be compared with them.
    std::vector<BackupRecord> vecRecords;
    BackupRecord record;
    const auto fnIsItemId = [this](uint8_t nId) { return m_items.FindById(nId) != nullptr; };
    while (!file.AtEnd() && ReadBackupRecord(file, fnIsItemId, record)) {
        vecRecords.push_back(record);
    }

    m_bAllItemsRestored = true;
    // Each record is written, then read back.
    BeginStepProgress(static_cast<uint32_t>(2 * vecRecords.size()));
    std::vector<bool> vecWritten;
    for (const BackupRecord& restored : vecRecords) {
        const NvramItem& item = *m_items.FindById(restored.nId);
        const bool bWritten = WriteItemWithRetries(item, restored);
        if (!bWritten && item.required == 1) {
            return EndWithRequiredItemError(item);
        }
        if (!bWritten) {
            NoteNotRestored(item);
        }
        vecWritten.push_back(bWritten);
        if (!FinishItemWrite()) {
            return false;
        }
        StepDone();
    }
    if (!VerifyRestoredItems(vecRecords, vecWritten)) {
        return false;
    }
    EndStepProgress();

    serial.WriteString(kCmdLeaveMemoryMode);
    WaitForAnswer(kPromptChar);
    serial.WriteString(kCmdEngineeringOff);
    WaitForAnswer(kPromptChar);
    m_app.m_outcome.bInBootCode = true;
    serial.WriteString(kCmdBootCode);
    WaitForAnswer(kPromptChar);

    // Through the boot code back to the firmware, which then runs at the
    // settings it keeps.
    ReopenPortPlain(kBootCodeBaudRate);
    serial.SendBreak(kBreakMillis);
    serial.WriteString(kCmdCarriageReturn);
    WaitForAnswer(kPromptChar);
    serial.WriteString(kCmdStartFirmware);
    m_app.m_outcome.bInBootCode = !WaitForAnswer(kPromptChar);

    serial.Close();
    ReturnToLinkRate();
    serial.WriteString(kCmdBeforeKeepSettings);
    WaitForAnswer(kPromptChar);
    serial.WriteString(kCmdKeepSettingsCr);
    WaitForAnswer(kPromptChar);
    serial.WriteString(kCmdRestoreEndQuestion);
    WaitForAnswer(kQuestionPrompt);
    serial.WriteString(kCmdRestoreEndYes);
    WaitForAnswer(kPromptChar);
    m_app.SendClosingCommand();
    file.Close();
    return true;
}

// Stops at the first accepted write. True means that the instrument acknowledged the data and
// their sum; whether the memory holds them is settled in VerifyRestoredItems.
bool CUpgradeEngine::WriteItemWithRetries(const NvramItem& item, const BackupRecord& record) {
    for (int nAttempt = 0; nAttempt < kWriteAttempts; ++nAttempt) {
        if (WriteNvramItem(item, record.vecData.data(), static_cast<int>(record.vecData.size()))) {
            return true;
        }
    }
    return false;
}

// If a carriage return does not bring the memory mode's prompt, a break is sent. When the ordinary
// prompt answers that, the memory mode is opened again, so true lets the next write start from the
// same place either way.
bool CUpgradeEngine::FinishItemWrite() {
    CSerial& serial = m_app.m_serial;
    serial.WriteString(kCmdCarriageReturn);
    if (WaitForAnswer(kMemoryModePrompt)) {
        return true;
    }
    serial.SendBreak(kBreakMillis);
    if (!WaitForAnswer(kPromptChar)) {
        return EndWithError("The " + m_app.m_strUnit +
                            " is not responding.  Please\ncycle the power, and restart the program.");
    }
    OpenMemoryMode('E');
    return true;
}

bool CUpgradeEngine::VerifyRestoredItems(const std::vector<BackupRecord>& vecRecords,
                                         const std::vector<bool>& vecWritten) {
    std::vector<bool> vecPending = vecWritten;
    for (int nTry = 1; nTry <= kWriteAttempts; ++nTry) {
        std::map<uint8_t, std::vector<uint8_t>> mapBlockItems;
        bool bBlocksWanted = false;
        for (size_t i = 0; i < vecRecords.size(); ++i) {
            bBlocksWanted |= vecPending[i] && !IsSetupRecoveryRecord(vecRecords[i]);
        }
        if (bBlocksWanted && !ReadBackBlockItems(mapBlockItems)) {
            // What was read so far is not to be trusted.
            mapBlockItems.clear();
            m_app.m_serial.FlushInput();
        }
        bool bAllVerified = true;
        for (size_t i = 0; i < vecRecords.size(); ++i) {
            if (!vecPending[i]) {
                continue;
            }
            const BackupRecord& restored = vecRecords[i];
            const NvramItem& item = *m_items.FindById(restored.nId);
            std::vector<uint8_t> vecNow;
            if (IsSetupRecoveryRecord(restored)) {
                ReadRecordItemBack(restored.nId, vecNow);
            } else if (const auto it = mapBlockItems.find(restored.nId); it != mapBlockItems.end()) {
                vecNow = it->second;
            }
            m_app.m_outcome.NoteReadBack(item.name, vecNow);
            if (vecNow == restored.vecData) {
                vecPending[i] = false;
                StepDone();
                m_view.SetStepText(m_view.GetStepText() + "    " + item.name + " verified.\n");
                m_app.m_outcome.vecVerified.emplace_back(item.name);
                continue;
            }
            bAllVerified = false;
            if (nTry < kWriteAttempts) {
                // Written again and read back on the next round.
                WriteItemWithRetries(item, restored);
                if (!FinishItemWrite()) {
                    return false;
                }
            }
        }
        if (bAllVerified) {
            break;
        }
    }
    for (size_t i = 0; i < vecRecords.size(); ++i) {
        // Verified items were counted as they read back.
        if (!vecWritten[i] || vecPending[i]) {
            StepDone();
        }
        if (!vecPending[i]) {
            continue;
        }
        const NvramItem& item = *m_items.FindById(vecRecords[i].nId);
        if (item.required == 1) {
            return EndWithRequiredItemError(item);
        }
        NoteNotRestored(item);
    }
    return true;
}

void CUpgradeEngine::NoteNotRestored(const NvramItem& item) {
    m_bAllItemsRestored = false;
    m_view.SetStepText(m_view.GetStepText() + "    " + item.name + " not restored.\n");
    m_app.m_outcome.vecNotRestored.emplace_back(item.name);
}

bool CUpgradeEngine::EndWithRequiredItemError(const NvramItem& item) {
    // Noted first, so the outcome names the item even though the run ends here.
    NoteNotRestored(item);
    return EndWithError("An error occured trying to restore " + std::string(item.name) +
                        " to the NVRAM\nPlease attempt to restore the calibration data\n"
                        "again, by re-running this utility.\n");
}

bool CUpgradeEngine::WriteNvramItem(const NvramItem& item, const uint8_t* pData, int nLength) {
    CSerial& serial = m_app.m_serial;
    const std::string strText = m_view.GetStepText();
    // Shared way out after a missing acknowledgement. The flush keeps remains of this attempt from
    // answering the next one.
    const auto fnAbandon = [&] {
        serial.WriteString(kAbandonWrite);
        WaitForAnswer(kMemoryModePrompt);
        serial.FlushInput();
        return false;
    };

    serial.WriteString(kCmdWriteItem);
    WaitForAnswer('\n');
    // Drops what is still waiting, so the acknowledgement looked for next is one that arrives
    // after this point.
    serial.FlushInput();
    serial.WriteBytes(&item.id, 1);
    if (!WaitForAnswer(static_cast<char>(kAck))) {
        return fnAbandon();
    }
    // The instrument knows the length from the id; only the data and their
    // sum go out, high byte first.
    uint16_t nSum = 0;
    for (int i = 0; i < nLength; ++i) {
        serial.WriteBytes(&pData[i], 1);
        nSum = static_cast<uint16_t>(nSum + pData[i]);
    }
    // Bytes 200 and 100 add up to 300, or 0x012C, and go out as 0x01 and 0x2C. The sum of a record
    // cannot wrap: 255 bytes of 255 give 65025.
    const uint8_t abSum[2] = {static_cast<uint8_t>(nSum >> 8), static_cast<uint8_t>(nSum & 0xFF)};
    serial.WriteBytes(&abSum[0], 1);
    serial.WriteBytes(&abSum[1], 1);
    if (!WaitForAnswer(static_cast<char>(kAck))) {
        return fnAbandon();
    }
    // Builds on the text saved at entry, so changes made to the step text during the exchange are
    // not kept.
    m_view.SetStepText(strText + "    " + item.name + " restored to NVRAM.\n");
    return true;
}

void CUpgradeEngine::ReturnToLinkRate() {
    CSerial& serial = m_app.m_serial;
    // Out of the boot code the firmware talks at the factory's settings.
    ReopenPortPlain(kBootCodeBaudRate);
    serial.SendBreak(kBreakMillis);
    if (!WaitForAnswer(kPromptChar)) {
        // Silent at 9600 baud: taken to be at the link rate already.
        ReopenPort(m_app.m_nBaudRate);
        serial.SendBreak(kBreakMillis);
        WaitForAnswer(kPromptChar);
        return;
    }
    // Goes out while the port is still at 9600 baud, where the instrument has just answered. Only
    // then does the port follow to the new rate.
    serial.WriteString(LinkRateCommand(static_cast<uint32_t>(m_app.m_nBaudRate)));
    WaitForAnswer(kPromptChar);
    RecordPlainFraming();
    ReopenPort(m_app.m_nBaudRate);
    serial.WriteString(kCmdKeepSettingsCr);
    WaitForAnswer(kPromptChar);
    serial.SendBreak(kBreakMillis);
    WaitForAnswer(kPromptChar);
}

// Closes the port before changing its settings and opens it with no parity and one stop bit. The
// result is that of Open.
int CUpgradeEngine::ReopenPortPlain(uint32_t nBaudRate) {
    CSerial& serial = m_app.m_serial;
    serial.Close();
    serial.SetBaudRate(nBaudRate);
    serial.SetParity(kParityNone);
    serial.SetStopBits(kStopBitsOne);
    serial.SetDataBits(kSerialDataBits);
    return serial.Open();
}
