#include "backup/leftover_check.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "backup/backup_file.h"
#include "backup/backup_identity.h"
#include "backup/backup_record.h"
#include "backup/capture_archive.h"
#include "backup/matrix_file.h"
#include "platform/clock.h"
#include "platform/durable_files.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/sha256.h"
#include "platform/utc_time.h"
#include "protocol/instrument_commands.h"
#include "protocol/matrix_rows.h"
#include "backup/nvram_items.h"

namespace {

constexpr char kRejectedArea[] = "rejected";
constexpr char kHeldOpen[] = "another program has it open";
constexpr char kRejectionName[] = "rejection";
constexpr char kHeadName[] = "head";
constexpr char kRejectedSuffix[] = ".rejected";
constexpr int kMaxSuffix = 9999;

std::string Reason(uint32_t nError) { return platform::SystemMessageText(nError); }

// What is at the name, judged without opening it, so a FIFO or a link is
// named rather than waited on or followed.
std::string ObjectProblem(const std::string& strPath) {
    uint64_t nSize = 0;
    if (!platform::ObjectAt(strPath, nSize)) {
        const uint32_t nError = platform::GetLastError();
        return nError == platform::ERROR_FILE_NOT_FOUND ? "it is not there"
                                                        : "it cannot be examined: " + Reason(nError);
    }
    const std::string strForeign = platform::ForeignObjectAt(strPath);
    if (!strForeign.empty()) {
        return "it is " + strForeign;
    }
    if (nSize > kMaxCaptureBytes) {
        return "it is " + std::to_string(nSize) + " bytes, larger than any capture";
    }
    return nSize == 0 ? "it is empty" : "";
}

std::string CalibrationProblem(CBackupFile& file) {
    CNvramItemTable items;
    int nRecord = 0;
    while (file.GetPosition() < file.GetLength()) {
        ++nRecord;
        const std::string strRecord = "record " + std::to_string(nRecord);
        // Every byte where a record starts is taken as its id, so an unknown
        // one is reported rather than passed over.
        uint8_t nId = 0;
        const auto fnTakeId = [&nId](uint8_t nByte) {
            nId = nByte;
            return true;
        };
        BackupRecord record;
        const bool bRead = ReadBackupRecord(file, fnTakeId, record);
        if (items.FindById(nId) == nullptr) {
            return strRecord + " has the unknown item id " + std::to_string(nId);
        }
        if (!bRead || record.nEndByte < 0) {
            return strRecord + " is cut off by the end of the file";
        }
        if (record.nEndByte != 0) {
            return strRecord + " has a bad end byte (" + std::to_string(record.nEndByte) + ", not 0)";
        }
    }
    return nRecord == 0 ? "it holds no records" : "";
}

std::string MatrixProblem(CBackupFile& file) {
    int nLines = 0;
    while (file.GetPosition() < file.GetLength()) {
        char szLine[kMatrixLineSize] = {};
        if (ReadMatrixLine(file, szLine, sizeof szLine) == 0) {
            return "it became shorter while it was read";
        }
        ++nLines;
        // Exactly what the capture writes: a fifth number, a missing line
        // feed or anything else around the four numbers does not read back.
        MatrixRow row;
        if (!ParseMatrixFileLine(szLine, row) || FormatMatrixFileLine(row) != szLine) {
            return "line " + std::to_string(nLines) + " is not a row of four numbers as the program writes it";
        }
    }
    if (nLines != kMatrixRowCount) {
        return "it holds " + std::to_string(nLines) + " matrix rows, not " + std::to_string(kMatrixRowCount);
    }
    return {};
}

bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// A value that cannot make a line of its own in the record.
std::string LineSafe(std::string strValue) {
    for (char& c : strValue) {
        if (IsControl(c)) {
            c = '?';
        }
    }
    return strValue;
}

std::string RejectedName(const std::string& strPath, int nSuffix) {
    return strPath + kRejectedSuffix + (nSuffix == 1 ? "" : "-" + std::to_string(nSuffix));
}

bool Exists(const std::string& strPath) {
    uint64_t nSize = 0;
    return platform::ObjectAt(strPath, nSize);
}

// Renames strPath to the first free rejected name from nFirst on, skipping
// the numbers fnSkip says are taken; the number used, or 0 with the last error.
template <typename Skip>
int RenameToRejected(const std::string& strPath, int nFirst, Skip fnSkip) {
    for (int nSuffix = nFirst; nSuffix <= kMaxSuffix; ++nSuffix) {
        if (fnSkip(nSuffix)) {
            continue;
        }
        if (platform::RenameNoReplace(strPath, RejectedName(strPath, nSuffix))) {
            return nSuffix;
        }
        const uint32_t nError = platform::GetLastError();
        if (nError != EEXIST && nError != ENOTEMPTY) {
            return 0;
        }
    }
    platform::SetLastError(EEXIST);
    return 0;
}

}  // namespace

std::string LeftoverProblem(const std::string& strPath, bool bCalibration) {
    const std::string strObject = ObjectProblem(strPath);
    if (!strObject.empty()) {
        return strObject;
    }
    // The open checks again what ObjectProblem saw, on what it opened.
    CBackupFile file(platform::FileTrust::OwnOnly);
    if (!file.Open(strPath, platform::FileOpenMode::ReadShared)) {
        const uint32_t nError = platform::GetLastError();
        return nError == platform::ERROR_SHARING_VIOLATION ? kHeldOpen : "it cannot be opened: " + Reason(nError);
    }
    if (file.GetLength() > kMaxCaptureBytes) {
        return "it is " + std::to_string(file.GetLength()) + " bytes, larger than any capture";
    }
    try {
        return bCalibration ? CalibrationProblem(file) : MatrixProblem(file);
    } catch (const platform::CFileException& e) {
        return "it cannot be read: " + Reason(e.GetError());
    }
}

std::string RejectLeftover(const std::string& strPath, const std::string& strReason, const std::string& strArchiveRoot,
                           std::string& strError) {
    strError.clear();
    const int64_t nNow = platform::GetCalendarSeconds();
    std::string strRecord = "rejected-utc: " + platform::FormatUtc(nNow, false) + "\n" + "path: " + LineSafe(strPath) +
                            "\n" + "reason: " + LineSafe(strReason) + "\n";
    platform::FileHash hash;
    std::vector<ArchiveFile> vecFiles;
    if (platform::HashFile(strPath, kMaxCaptureBytes, hash)) {
        strRecord += "size: " + std::to_string(hash.nBytes) + "\n";
        strRecord += "sha256: " + platform::Sha256Text(hash.digest) + "\n";
        vecFiles.push_back({kHeadName, std::move(hash.strHead)});
    } else {
        const std::string strForeign = platform::ForeignObjectAt(strPath);
        strRecord += "content: not read, " +
                     (strForeign.empty() ? Reason(platform::GetLastError()) : "it is " + strForeign) + "\n";
    }
    vecFiles.push_back({kRejectionName, strRecord});
    std::string strStoreError;
    const std::string strEntry =
        StoreArchiveEntry(strArchiveRoot, kRejectedArea, platform::FormatUtc(nNow, true), vecFiles, strStoreError);
    const std::string strRoot =
        strArchiveRoot.empty() || strArchiveRoot.back() != '/' ? strArchiveRoot + "/" : strArchiveRoot;
    const std::string strEntryFolder = strRoot + kRejectedArea + "/" + strEntry;

    // Renamed even when the entry could not be written, so that no later
    // capture replaces the file at its name. A number taken by either name
    // is passed over, so a file and a record with one number are a pair.
    const std::string strIdentity = IdentityPathFor(strPath);
    const bool bHasIdentity = strIdentity != strPath && Exists(strIdentity);
    const int nSuffix = RenameToRejected(
        strPath, 1, [&](int n) { return strIdentity != strPath && Exists(RejectedName(strIdentity, n)); });
    const std::string strRenameError = nSuffix == 0 ? Reason(platform::GetLastError()) : "";
    int nIdentitySuffix = 0;
    std::string strIdentityError;
    if (nSuffix != 0 && bHasIdentity) {
        nIdentitySuffix = RenameToRejected(strIdentity, nSuffix, [](int) { return false; });
        strIdentityError = nIdentitySuffix == 0 ? Reason(platform::GetLastError()) : "";
    }
    const std::string strFolder = std::filesystem::path(strPath).parent_path().string();
    platform::SyncDirectory(strFolder.empty() ? "." : strFolder);

    std::string strText = "The leftover file " + strPath + " cannot be used: " + strReason + ".";
    if (nSuffix != 0) {
        strText += " It is kept as " + RejectedName(strPath, nSuffix);
        if (nIdentitySuffix != 0) {
            strText += ", its identity record as " + RejectedName(strIdentity, nIdentitySuffix);
        }
        strText += ".";
    }
    if (!strEntry.empty()) {
        strText += " The archive holds a record of it in " + strEntryFolder + ".";
    }
    if (strEntry.empty() || nSuffix == 0 || !strIdentityError.empty()) {
        if (nSuffix == 0) {
            strText += " It cannot be renamed: " + strRenameError + ".";
        }
        if (!strIdentityError.empty()) {
            strText += " Its identity record " + strIdentity + " cannot be renamed: " + strIdentityError + ".";
        }
        if (strEntry.empty()) {
            strText += " " + strStoreError;
        }
        strError = strText;
        return {};
    }
    return strText;
}

std::vector<std::string> ScreenLeftoverFiles(const std::string& strCalibrationPath, const std::string& strMatrixPath,
                                             const std::string& strArchiveRoot) {
    std::vector<std::string> vecTexts;
    for (const auto& [pstrPath, bCalibration] : {std::pair{&strCalibrationPath, true}, {&strMatrixPath, false}}) {
        if (pstrPath->empty() || !Exists(*pstrPath) || !platform::ForeignObjectAt(*pstrPath).empty()) {
            continue;
        }
        const std::string strProblem = LeftoverProblem(*pstrPath, bCalibration);
        // A run holding it open is not refused for that: it is still in use.
        if (strProblem.empty() || strProblem == kHeldOpen) {
            continue;
        }
        std::string strError;
        const std::string strText = RejectLeftover(*pstrPath, strProblem, strArchiveRoot, strError);
        vecTexts.push_back(!strText.empty() ? strText
                                            : "The leftover file " + *pstrPath + " is not used (" + strProblem +
                                                  "), but it could not be set aside: " + strError);
    }
    return vecTexts;
}
