/*
 * Writes one record in a single call and reads one back, finding the start of a record by its item
 * id alone.
 */
#include "backup/backup_record.h"

void WriteBackupRecord(CBackupFile& file, uint8_t nId, const uint8_t* pData, uint8_t nLength) {
    std::vector<uint8_t> vecBytes;
    vecBytes.reserve(nLength + 3u);
    vecBytes.push_back(nId);
    vecBytes.push_back(nLength);
    vecBytes.insert(vecBytes.end(), pData, pData + nLength);
    vecBytes.push_back(0);
    file.Write(vecBytes.data(), static_cast<uint32_t>(vecBytes.size()));
}

bool ReadBackupRecord(CBackupFile& file, const std::function<bool(uint8_t nId)>& fnIsItemId, BackupRecord& record) {
    while (!file.AtEnd()) {
        uint8_t nId = 0;
        if (file.Read(&nId, 1) != 1) {
            return false;
        }
        if (!fnIsItemId(nId)) {
            continue;
        }
        uint8_t nLength = 0;
        if (file.Read(&nLength, 1) != 1) {
            return false;
        }
        uint8_t abBytes[256];
        // One read takes the data and the end byte. For a length of 4 it asks for 5 bytes; if only
        // 4 come, the record still counts and its end byte is -1. The longest record needs 255 + 1
        // bytes, which just fills the buffer.
        const uint32_t nRead = file.Read(abBytes, nLength + 1u);
        if (nRead < nLength) {
            return false;
        }
        record.nId = nId;
        record.vecData.assign(abBytes, abBytes + nLength);
        record.nEndByte = nRead > nLength ? abBytes[nLength] : -1;
        return true;
    }
    return false;
}
