// The calibration backup file's records over any file: reading never goes
// past a record, and what was read, written back record by record, reads
// back the same.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "backup/backup_file.h"
#include "backup/backup_record.h"
#include "backup/nvram_items.h"

namespace {

// Reads records until the file ends or ReadBackupRecord turns one down, so a damaged tail only
// shortens the list and the records before it are still checked and returned.
std::vector<BackupRecord> ReadAll(const std::string& strPath) {
    CNvramItemTable items;
    const auto fnIsItemId = [&items](uint8_t nId) { return items.FindById(nId) != nullptr; };
    CBackupFile file;
    fuzz::Require(file.Open(strPath, platform::FileOpenMode::ReadExclusive));
    std::vector<BackupRecord> vecRecords;
    BackupRecord record;
    while (!file.AtEnd() && ReadBackupRecord(file, fnIsItemId, record)) {
        // The limit of 255 is what lets the target below narrow each size to the one byte
        // WriteBackupRecord takes, without losing any of it.
        fuzz::Require(items.FindById(record.nId) != nullptr && record.vecData.size() <= 255);
        fuzz::Require(file.GetPosition() <= file.GetLength());
        vecRecords.push_back(record);
    }
    return vecRecords;
}

// With both end iterators given, std::equal also compares the lengths, so a copy that lost its
// last record or gained one counts as different.
bool SameRecords(const std::vector<BackupRecord>& vecA, const std::vector<BackupRecord>& vecB) {
    return std::equal(
        vecA.begin(), vecA.end(), vecB.begin(), vecB.end(),
        [](const BackupRecord& a, const BackupRecord& b) { return a.nId == b.nId && a.vecData == b.vecData; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    const std::vector<BackupRecord> vecRecords = ReadAll(fuzz::WriteInputFile("halvard_flash.tmp", pData, nSize));
    const std::string strCopy = (fuzz::RunFolder() / "copy.tmp").string();
    {
        // The copy is closed before ReadAll opens the same path again, since both opens ask for
        // exclusive use.
        CBackupFile file;
        fuzz::Require(file.Open(strCopy, platform::FileOpenMode::CreateExclusive));
        for (const BackupRecord& record : vecRecords) {
            WriteBackupRecord(file, record.nId, record.vecData.data(), static_cast<uint8_t>(record.vecData.size()));
        }
        file.Close();
    }
    fuzz::Require(SameRecords(ReadAll(strCopy), vecRecords));
    return 0;
}
