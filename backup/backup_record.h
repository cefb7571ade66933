#pragma once
// Records of the calibration backup file: the item's id, the data length n,
// the n data bytes and a 0 byte. No header, count or checksum of its own.
#include <cstdint>
#include <functional>
#include <vector>

#include "backup/backup_file.h"

struct BackupRecord {
    uint8_t nId = 0;
    std::vector<uint8_t> vecData;
    int nEndByte = -1;  // as read, for a check of the file; -1 when the file ends before it
};

// Appends one record; raises platform::CFileException when it cannot be
// written.
void WriteBackupRecord(CBackupFile& file, uint8_t nId, const uint8_t* pData, uint8_t nLength);

// The next whole record from the position on. Bytes that are the id of no
// item are passed over one at a time; the end byte is not examined. False at
// the end of the file, and for a record whose length or data the end cuts off.
bool ReadBackupRecord(CBackupFile& file, const std::function<bool(uint8_t nId)>& fnIsItemId, BackupRecord& record);
