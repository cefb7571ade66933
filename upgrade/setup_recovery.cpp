#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "session/upgrade_app.h"
#include "protocol/instrument_commands.h"
#include "session/backup_origin.h"
#include "backup/backup_record.h"
#include "upgrade/upgrade_engine.h"

namespace {

// Two characters make a byte, so the buffers of half this size, 40 bytes, hold every pair a line
// can carry.
constexpr size_t kItemLineSize = 80;

// The cast is needed because isxdigit is undefined for a negative char, which line noise could
// produce.
bool IsHexDigit(char ch) { return std::isxdigit(static_cast<unsigned char>(ch)) != 0; }

uint8_t HexPair(const char* p) {
    char szPair[3] = {p[0], p[1], '\0'};
    return static_cast<uint8_t>(std::strtoul(szPair, nullptr, 16));
}

}  // namespace

bool CUpgradeEngine::RecoverSetup() {
    StartCalibrationFile(kCaptureItems);
    if (!EnterMemoryMode('E')) {
        return EndWithSetupError();
    }
    if (!ReadSetupItems()) {
        // Must come before EndWithError, which records any backup file it can still open as one to
        // keep.
        DiscardCalibrationFile();
        return EndWithError("An error has occured while trying to recover the " + m_app.m_strUnit +
                            "'s NVRAM.\nPlease run program again, after exit.");
    }
    m_app.m_calFile.Close();
    m_app.m_serial.Close();
    return true;
}

bool CUpgradeEngine::ReadSetupItems() {
    BeginStepProgress(2);
    uint8_t abData[kItemLineSize / 2];
    const int nFeatureBytes = ReadItemAnswer(kFeatureDataId, abData, sizeof abData);
    // An item that is not kept comes back as -1 and fails here too: without Feature Data there is
    // no recovery.
    if (nFeatureBytes != kFeatureDataRecordBytes) {
        return false;
    }
    WriteBackupRecord(m_app.m_calFile, kFeatureDataId, abData, kFeatureDataRecordBytes);
    WaitForAnswer(kMemoryModePrompt);
    StepDone();

    const int nSerialBytes = ReadItemAnswer(kSerialNumberId, abData, sizeof abData);
    // A missing Serial Number is accepted, unlike missing Feature Data: the file then holds one
    // record and the recovery still succeeds.
    if (nSerialBytes == kItemNotKept) {
        EndStepProgress();
        return true;
    }
    if (nSerialBytes != kSerialNumberRecordBytes) {
        return false;
    }
    WriteBackupRecord(m_app.m_calFile, kSerialNumberId, abData, kSerialNumberRecordBytes);
    WaitForAnswer(kMemoryModePrompt);
    StepDone();
    EndStepProgress();
    return true;
}

int CUpgradeEngine::ReadItemAnswer(uint8_t nId, uint8_t* pData, size_t nSize) {
    CSerial& serial = m_app.m_serial;
    serial.WriteString(kCmdReadItem);
    WaitForAnswer(kAccessWordPrompt);
    char szId[8];
    std::snprintf(szId, sizeof szId, kItemIdFormat, static_cast<unsigned>(nId));
    serial.WriteString(szId);

    // An echo of the id, a line that says whether the instrument keeps the
    // item, then its bytes as pairs of hexadecimal digits. A line read that
    // times out counts with what came before the silence.
    char szLine[kItemLineSize] = {};
    serial.ReadLine(szLine, sizeof szLine);
    serial.ReadLine(szLine, sizeof szLine);
    if (std::strstr(szLine, kItemMissing) != nullptr) {
        return kItemNotKept;
    }
    serial.ReadLine(szLine, sizeof szLine);
    int nCount = 0;
    // Stops at the first character that is not a digit, so "01A2" and a line end give 2 bytes, and
    // a single digit left over is dropped.
    for (const char* p = szLine; IsHexDigit(p[0]) && IsHexDigit(p[1]); p += 2) {
        if (static_cast<size_t>(nCount) < nSize) {
            pData[nCount] = HexPair(p);
        }
        // Counts bytes that did not fit as well, so a caller comparing lengths sees that the
        // answer was too long.
        ++nCount;
    }
    return nCount;
}

void CUpgradeEngine::ReadRecordItemBack(uint8_t nId, std::vector<uint8_t>& vecData) {
    uint8_t abData[kItemLineSize / 2];
    const int nCount = ReadItemAnswer(nId, abData, sizeof abData);
    vecData.clear();
    if (nCount != kItemNotKept) {
        // The count can exceed what was stored, hence the limit to the buffer's size.
        vecData.assign(abData, abData + std::min<size_t>(static_cast<size_t>(nCount), sizeof abData));
    }
    WaitForAnswer(kMemoryModePrompt);
}

bool CUpgradeEngine::IsSetupRecoveryRecord(const BackupRecord& record) {
    return record.nId == kSerialNumberId ||
           (record.nId == kFeatureDataId && record.vecData.size() == kFeatureDataRecordBytes);
}
