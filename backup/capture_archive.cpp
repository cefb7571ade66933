/*
 * Keeps captures as folders named by instrument and time, and works out which one is pending and
 * which was last written back. StoreArchiveEntry fills a temporary folder and renames it into
 * place, so an entry gets its final name only once its files are written. ReadEntry turns a folder
 * back into an ArchivedSet for both List and Find, and the searches by serial number rest on
 * List's newest-first order. What happens to an entry later is recorded by adding marker files to
 * it, not by changing its identity record. The methods that copy or mark an entry look it up again
 * first.
 */
#include "backup/capture_archive.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "backup/backup_file_names.h"
#include "platform/clock.h"
#include "platform/durable_files.h"
#include "platform/last_error.h"
#include "platform/private_directories.h"
#include "platform/user_dirs.h"
#include "platform/utc_time.h"
#include "backup/backup_file.h"
#include "backup/backup_record.h"
#include "backup/nvram_items.h"

namespace {

constexpr char kIdentityName[] = "identity";
constexpr char kRestoredName[] = "restored";
constexpr char kRetiredName[] = "retired";
// The markers' lines that are read back.
constexpr char kRestoredKey[] = "restored-utc: ";
constexpr char kReasonKey[] = "reason: ";
constexpr size_t kMaxReasonBytes = 1024;
// Begins with a dot, so ParseEntryName refuses it and List passes over a folder that a stopped run
// left behind.
constexpr char kIncomingPrefix[] = ".incoming-";
constexpr char kUnknownInstrument[] = "unknown";
// Four digits, the most that ParseEntryName takes after the dash. The two limits must change
// together, or entries could be stored that are never listed.
constexpr int kMaxSuffix = 9999;
constexpr size_t kMaxSerialDigits = 20;

bool IsDecimal(const std::string& strText, size_t nMaxDigits) {
    return !strText.empty() && strText.size() <= nMaxDigits &&
           std::all_of(strText.begin(), strText.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The serial number names the instrument's folder only when it cannot name
// anything else.
std::string InstrumentFolderName(const std::string& strSerial) {
    return IsDecimal(strSerial, kMaxSerialDigits) ? strSerial : kUnknownInstrument;
}

// Must accept exactly what InstrumentFolderName gives. Neither form holds a '-' or a '/', which
// Find depends on when it splits an id.
bool IsInstrumentFolderName(const std::string& strName) {
    return strName == kUnknownInstrument || IsDecimal(strName, kMaxSerialDigits);
}

struct EntryName {
    int64_t nTakenUnixSeconds = 0;
    int nSuffix = 1;
};

// "20261224T214005Z" or "20261224T214005Z-2".
std::optional<EntryName> ParseEntryName(const std::string& strName) {
    constexpr size_t kCompactLength = 16;
    const std::optional<int64_t> nTaken = platform::ParseUtc(strName.substr(0, kCompactLength));
    if (!nTaken) {
        return std::nullopt;
    }
    // A name without a suffix counts as number 1, so the entries of one second sort as 1, 2, 3.
    EntryName name{*nTaken, 1};
    if (strName.size() == kCompactLength) {
        return name;
    }
    const std::string strSuffix = strName.substr(kCompactLength + 1);
    // A name with only the dash after the time gives an empty suffix, which IsDecimal refuses
    // before its first character is looked at.
    if (strName[kCompactLength] != '-' || !IsDecimal(strSuffix, 4) || strSuffix[0] == '0') {
        return std::nullopt;
    }
    name.nSuffix = std::stoi(strSuffix);
    // "-1" is refused, as leading zeros are above, so that an entry has one valid spelling. At
    // most four digits reach stoi, so it cannot overflow.
    return name.nSuffix >= 2 ? std::optional<EntryName>(name) : std::nullopt;
}

std::string EntryNameFor(const std::string& strCompact, int nSuffix) {
    return nSuffix == 1 ? strCompact : strCompact + "-" + std::to_string(nSuffix);
}

// Has to be called right after the platform call that failed, before another one can replace the
// last error.
std::string Reason() { return platform::SystemMessageText(platform::GetLastError()); }

// The value of the marker's line that begins with the key; empty when the
// marker cannot be read or has no such line.
std::string MarkerValue(const std::string& strPath, const char* pszKey) {
    std::string strText;
    // The largest marker is that of Retire: 13 bytes of key, 20 of time, a line end, 8 of key, up
    // to 1024 of reason and a line end. That is 43 bytes beside the reason, within the 64 allowed
    // here.
    if (!platform::ReadSmallFile(strPath, kMaxReasonBytes + 64, strText)) {
        return {};
    }
    const std::string strKey = std::string("\n") + pszKey;
    // A key counts only at the start of a line: at the start of the text, or right after a line
    // end. The same words inside a reason are therefore not taken for a key.
    const size_t nAt = strText.rfind(pszKey, 0) == 0 ? 0 : strText.find(strKey);
    if (nAt == std::string::npos) {
        return {};
    }
    // strKey has a line end in front of the key, which is not there when the key opens the text.
    // "restored-utc: " is 14 characters and strKey 15, so the value then starts at 14. Without a
    // closing line end the value runs to the end of the text.
    const size_t nStart = nAt + (nAt == 0 ? strKey.size() - 1 : strKey.size());
    return strText.substr(nStart, strText.find('\n', nStart) - nStart);
}

// The file's bytes, or nullopt for no path or nothing of ours at it; false
// with strError set when it is there and cannot be read.
bool ReadCaptureFile(const std::string& strPath, std::optional<std::string>& bytes, std::string& strError) {
    bytes.reset();
    if (strPath.empty()) {
        return true;
    }
    std::string strBytes;
    // Stricter than the reads inside the archive, which rely on the entry's folder being the
    // user's own. A capture handed in here may lie in a temporary directory that others use too.
    if (platform::ReadSmallFile(strPath, kMaxCaptureBytes, strBytes, platform::FileTrust::OwnOnly)) {
        bytes = std::move(strBytes);
        return true;
    }
    if (platform::GetLastError() == platform::ERROR_FILE_NOT_FOUND) {
        return true;
    }
    strError = "Cannot read " + strPath + " for the archive: " + Reason();
    return false;
}

// Whether an entry's file is there; false when something is at the name that
// cannot be read as a plain file (a link, a FIFO, a file far too large). The
// entry is the user's when its folder is, so a file in it may have a second
// name (tools that fold identical files into one give them).
bool Present(const std::string& strPath, bool& bPresent) {
    std::string strBytes;
    // The bytes are read only to be dropped: a successful read is the proof that a plain file of
    // acceptable size is there.
    bPresent = platform::ReadSmallFile(strPath, kMaxCaptureBytes, strBytes);
    return bPresent || platform::GetLastError() == platform::ERROR_FILE_NOT_FOUND;
}

// The record ids of an archived calibration file that Present found; false
// when it cannot be read.
bool ReadItemIds(const std::string& strPath, std::vector<uint8_t>& vecIds) {
    std::vector<BackupRecord> vecRecords;
    if (!ReadArchivedRecords(strPath, vecRecords)) {
        return false;
    }
    // An id that occurs twice in the file is listed twice.
    for (const BackupRecord& record : vecRecords) {
        vecIds.push_back(record.nId);
    }
    return true;
}

// An incoming folder that did not become an entry: only the names this
// program writes there are removed.
void RemoveIncoming(const std::string& strFolder, const std::vector<ArchiveFile>& vecFiles) {
    // Results are ignored on purpose: after a failed write the later names in the list do not
    // exist yet. The folder goes last, when it is empty.
    for (const ArchiveFile& file : vecFiles) {
        platform::RemoveFile(strFolder + "/" + file.pszName);
    }
    platform::RemoveDirectory(strFolder);
}

std::string ListingTime(int64_t nUnixSeconds) {
    // "2026-12-24T21:40:05Z" -> "2026-12-24 21:40:05 UTC"
    const std::string strIso = nUnixSeconds == 0 ? "" : platform::FormatUtc(nUnixSeconds, false);
    // Characters 0 to 9 are the date and 11 to 18 the time; the 'T' at 10 and the 'Z' at 19 are
    // left out. A time of 0 never reaches this, because it means not known.
    return strIso.empty() ? "unknown" : strIso.substr(0, 10) + " " + strIso.substr(11, 8) + " UTC";
}

std::string Joined(const std::vector<std::string>& vecParts, const char* pszEmpty) {
    std::string strText;
    for (const std::string& strPart : vecParts) {
        strText += (strText.empty() ? "" : ", ") + strPart;
    }
    return strText.empty() ? pszEmpty : strText;
}

std::string CaptureText(const std::string& strCapture) {
    if (strCapture == "blocks") {
        return "parameter blocks";
    }
    // Any value other than the two known ones reads as "matrix only", the empty one included.
    return strCapture == "items" ? "setup recovery" : "matrix only";
}

}  // namespace

// Appends to vecRecords without clearing it. False means the file could not be opened or a read
// raised an exception, and records found before the exception stay in the vector. A last record
// that the end of the file cuts off only ends the loop: the whole records before it are returned
// with true.
bool ReadArchivedRecords(const std::string& strPath, std::vector<BackupRecord>& vecRecords) {
    CNvramItemTable items;
    const auto fnIsItemId = [&items](uint8_t nId) { return items.FindById(nId) != nullptr; };
    try {
        CBackupFile file;
        if (!file.Open(strPath, platform::FileOpenMode::ReadShared)) {
            return false;
        }
        BackupRecord record;
        while (!file.AtEnd() && ReadBackupRecord(file, fnIsItemId, record)) {
            vecRecords.push_back(record);
        }
        return true;
    } catch (const platform::CFileException&) {
        return false;
    }
}

// Paths are made elsewhere by plain joining, as in m_strRoot + strInstrument, so the root must end
// in a separator. An empty root becomes "/".
CCaptureArchive::CCaptureArchive(std::string strRoot) : m_strRoot(std::move(strRoot)) {
    if (m_strRoot.empty() || m_strRoot.back() != '/') {
        m_strRoot += '/';
    }
}

std::string CCaptureArchive::DefaultRoot() { return platform::GetDataHome() + "sondrel/archive/"; }

std::string CCaptureArchive::SimulatedRoot() { return platform::GetDataHome() + "sondrel/archive-simulated/"; }

// Separate roots keep captures of simulated runs out of the listing of real instruments and out of
// the search for a pending capture.
CCaptureArchive CCaptureArchive::For(bool bSimulated) {
    return CCaptureArchive(bSimulated ? SimulatedRoot() : DefaultRoot());
}

// A capture is pending while it still waits to be written back. One without a serial number cannot
// be matched to an instrument, and one with neither file has nothing to write. One taken while
// another was pending is ruled out for good, even after that other one is restored or retired,
// because the field in its identity record stays.
bool ArchivedSet::IsPending() const {
    return !bRestored && !bRetired && identity.strTakenWhilePending.empty() && !identity.strSerialNumber.empty() &&
           (bHasCalibration || bHasMatrix);
}

// Stores the files as a new entry below strRoot/strArea and gives the entry's name, or an empty
// string with strError set. The names in vecFiles are joined to the folder as they are, so they
// must be plain file names, each used once.
std::string StoreArchiveEntry(const std::string& strRoot, const std::string& strArea, const std::string& strCompact,
                              const std::vector<ArchiveFile>& vecFiles, std::string& strError) {
    strError.clear();
    const std::string strRootFolder = strRoot.empty() || strRoot.back() != '/' ? strRoot + "/" : strRoot;
    const std::string strAreaFolder = strRootFolder + strArea;
    if (!platform::MakePrivateDirectories(strRootFolder)) {
        strError = "Cannot use the archive folder " + strRootFolder + ": " + Reason();
        return {};
    }
    if (!platform::MakePrivateDirectories(strAreaFolder, strRootFolder)) {
        strError = "Cannot use the archive folder " + strAreaFolder + ": " + Reason();
        return {};
    }
    // Made inside the area folder itself, so that the rename below stays within one file system
    // and can put the finished folder in place in one step.
    const std::string strIncoming =
        platform::MakePrivateTemporaryDirectory(strAreaFolder + "/" + kIncomingPrefix + strCompact + "-");
    if (strIncoming.empty()) {
        strError = "Cannot create a new entry in the archive folder " + strAreaFolder + ": " + Reason();
        return {};
    }
    // The files are written durably before the rename, so that a crash does not leave an entry
    // under its final name with its contents missing.
    for (const ArchiveFile& file : vecFiles) {
        if (!platform::WriteNewFileDurably(strIncoming + "/" + file.pszName, file.strBytes)) {
            strError = "Cannot write the new entry in " + strIncoming + ": " + Reason();
            RemoveIncoming(strIncoming, vecFiles);
            return {};
        }
    }

    // The next free name: an entry of the same second is kept beside the
    // first, never in its place.
    for (int nSuffix = 1; nSuffix <= kMaxSuffix; ++nSuffix) {
        // The first entry of a second is "20261224T214005Z", the next one "20261224T214005Z-2".
        const std::string strEntry = EntryNameFor(strCompact, nSuffix);
        // Renaming without replacing tests the name and takes it in one step. A separate check
        // beforehand would let two runs settle on the same name.
        if (platform::RenameNoReplace(strIncoming, strAreaFolder + "/" + strEntry)) {
            // The entry is in place; a folder that cannot be flushed does not
            // undo it.
            platform::SyncDirectory(strAreaFolder);
            return strEntry;
        }
        const uint32_t nError = platform::GetLastError();
        // These two errors mean that the name is taken, so the next suffix is tried. Any other
        // would come back for each suffix, so it ends the search.
        if (nError != EEXIST && nError != ENOTEMPTY) {
            break;
        }
    }
    // The message is put together before RemoveIncoming runs, since the removals could replace the
    // last error. After 9999 taken names it reports the last refusal.
    strError = "Cannot name the new entry in the archive folder " + strAreaFolder + ": " + Reason();
    RemoveIncoming(strIncoming, vecFiles);
    return {};
}

// Gives the id of the new entry, in the form that Find takes apart, or an empty string with
// strError set. A path that is empty or has no file of the user's leaves that file out and is no
// error. If both are left out, an entry with the identity record alone is stored, and IsPending
// never counts it.
std::string CCaptureArchive::Store(const BackupIdentity& identity, const std::string& strCalibrationPath,
                                   const std::string& strMatrixPath, std::string& strError) {
    strError.clear();
    BackupIdentity kept = identity;
    std::string strCompact = kept.nTakenUnixSeconds == 0 ? "" : platform::FormatUtc(kept.nTakenUnixSeconds, true);
    // Empty for a time that is not known or cannot be formatted. The clock then supplies one, and
    // it goes into the kept identity as well, so that the folder's name and the record inside it
    // agree.
    if (strCompact.empty()) {
        kept.nTakenUnixSeconds = platform::GetCalendarSeconds();
        strCompact = platform::FormatUtc(kept.nTakenUnixSeconds, true);
    }
    std::optional<std::string> calibration;
    std::optional<std::string> matrix;
    // Both files are read before a folder is made, so a failed read leaves nothing behind in the
    // archive.
    if (!ReadCaptureFile(strCalibrationPath, calibration, strError) ||
        !ReadCaptureFile(strMatrixPath, matrix, strError)) {
        return {};
    }

    std::vector<ArchiveFile> vecFiles;
    if (calibration) {
        vecFiles.push_back({kCalibrationFileName, std::move(*calibration)});
    }
    if (matrix) {
        vecFiles.push_back({kTransformFileName, std::move(*matrix)});
    }
    vecFiles.push_back({kIdentityName, FormatIdentity(kept)});
    // A serial number that is not plain decimal text sends the entry to "unknown"; the identity
    // record keeps the number as given, and searches by serial go by the record.
    const std::string strInstrument = InstrumentFolderName(kept.strSerialNumber);
    const std::string strEntry = StoreArchiveEntry(m_strRoot, strInstrument, strCompact, vecFiles, strError);
    return strEntry.empty() ? std::string() : strInstrument + "-" + strEntry;
}

// Reads an entry whole or not at all: a part that is there but cannot be read makes it nullopt, so
// callers never see a half-known state. Names are joined to the root unchecked; List and Find test
// them first.
std::optional<ArchivedSet> CCaptureArchive::ReadEntry(const std::string& strInstrument,
                                                      const std::string& strEntry) const {
    const std::string strInstrumentFolder = m_strRoot + strInstrument;
    ArchivedSet set;
    set.strId = strInstrument + "-" + strEntry;
    set.strFolder = strInstrumentFolder + "/" + strEntry;
    // Checked from the root inward. The reads below accept files with a second name, and it is the
    // ownership of these three folders that vouches for them.
    if (!platform::IsOwnDirectory(m_strRoot) || !platform::IsOwnDirectory(strInstrumentFolder) ||
        !platform::IsOwnDirectory(set.strFolder)) {
        return std::nullopt;
    }
    // Read as the entry's other files are: entries taken in one second may
    // have identical records, which a tool may have folded into one file.
    std::string strIdentity;
    if (!platform::ReadSmallFile(set.strFolder + "/" + kIdentityName, kMaxIdentityBytes, strIdentity)) {
        return std::nullopt;
    }
    const std::optional<BackupIdentity> identity = ParseIdentity(strIdentity);
    if (!identity) {
        return std::nullopt;
    }
    set.identity = *identity;
    const std::string strCalibration = set.strFolder + "/" + kCalibrationFileName;
    // Something unreadable at a marker's name drops the entry. Taking it for an absent marker
    // would make a restored or retired capture look pending again.
    if (!Present(strCalibration, set.bHasCalibration) ||
        !Present(set.strFolder + "/" + kTransformFileName, set.bHasMatrix) ||
        !Present(set.strFolder + "/" + kRestoredName, set.bRestored) ||
        !Present(set.strFolder + "/" + kRetiredName, set.bRetired)) {
        return std::nullopt;
    }
    if (set.bRestored) {
        // The marker's presence alone makes the entry restored. If its time cannot be parsed it
        // becomes 0, and LastWrittenBack then prefers an entry with a known time.
        set.nRestoredUnixSeconds =
            platform::ParseUtc(MarkerValue(set.strFolder + "/" + kRestoredName, kRestoredKey)).value_or(0);
    }
    if (set.bRetired) {
        set.strRetiredReason = MarkerValue(set.strFolder + "/" + kRetiredName, kReasonKey);
    }
    if (set.bHasCalibration && !ReadItemIds(strCalibration, set.vecItemIds)) {
        return std::nullopt;
    }
    return set;
}

// Entries that ReadEntry refuses are left out without a message, as are names the archive would
// not give. An archive that does not exist yet, or is not the user's, gives an empty list.
std::vector<ArchivedSet> CCaptureArchive::List() const {
    std::vector<std::pair<std::tuple<int64_t, int, std::string>, ArchivedSet>> vecFound;
    if (!platform::IsOwnDirectory(m_strRoot)) {
        return {};
    }
    for (const std::string& strInstrument : platform::ListDirectory(m_strRoot)) {
        if (!IsInstrumentFolderName(strInstrument)) {
            continue;
        }
        for (const std::string& strEntry : platform::ListDirectory(m_strRoot + strInstrument)) {
            const std::optional<EntryName> name = ParseEntryName(strEntry);
            if (!name) {
                continue;
            }
            std::optional<ArchivedSet> set = ReadEntry(strInstrument, strEntry);
            if (set) {
                // The time and suffix come from the folder's name, not from the identity record.
                // The key holds its own copy of the id, so it does not depend on the set being
                // moved.
                vecFound.push_back({{name->nTakenUnixSeconds, name->nSuffix, set->strId}, std::move(*set)});
            }
        }
    }
    // Descending by time, then suffix, then id. The suffix is compared as a number, so "-10" comes
    // before "-2" as the newer entry; compared as text it would come after.
    std::sort(vecFound.begin(), vecFound.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<ArchivedSet> vecSets;
    for (auto& found : vecFound) {
        vecSets.push_back(std::move(found.second));
    }
    return vecSets;
}

std::optional<ArchivedSet> CCaptureArchive::Find(const std::string& strId) const {
    // The first dash ends the instrument's part, and a later one belongs to the entry:
    // "1234-20261224T214005Z-2" splits into "1234" and "20261224T214005Z-2".
    const size_t nDash = strId.find('-');
    if (nDash == std::string::npos) {
        return std::nullopt;
    }
    const std::string strInstrument = strId.substr(0, nDash);
    const std::string strEntry = strId.substr(nDash + 1);
    // Only names the archive gives reach the file system.
    if (!IsInstrumentFolderName(strInstrument) || !ParseEntryName(strEntry)) {
        return std::nullopt;
    }
    return ReadEntry(strInstrument, strEntry);
}

// Compares the serial number in the identity record and keeps List's order, newest first. Each
// call reads the archive from disk again, so markers added since the last call are seen.
std::vector<ArchivedSet> CCaptureArchive::ForSerial(const std::string& strSerial) const {
    std::vector<ArchivedSet> vecSets = List();
    std::erase_if(vecSets, [&strSerial](const ArchivedSet& set) { return set.identity.strSerialNumber != strSerial; });
    return vecSets;
}

std::optional<ArchivedSet> CCaptureArchive::Pending(const std::string& strSerial) const {
    // An empty serial number would match the captures of unknown instruments, which may belong to
    // different ones.
    if (strSerial.empty()) {
        return std::nullopt;
    }
    // The first hit is the newest pending capture. The vector lives only as long as the loop, so
    // the hit is moved out of it.
    for (ArchivedSet& set : ForSerial(strSerial)) {
        if (set.IsPending()) {
            return std::move(set);
        }
    }
    return std::nullopt;
}

// Goes by when a capture was written back, not by when it was taken: an older capture restored
// today wins over a newer one restored yesterday.
std::optional<ArchivedSet> CCaptureArchive::LastWrittenBack(const std::string& strSerial) const {
    if (strSerial.empty()) {
        return std::nullopt;
    }
    std::optional<ArchivedSet> last;
    for (ArchivedSet& set : ForSerial(strSerial)) {
        // Newest first: a later capture wins a tie.
        if (set.bRestored && (!last || set.nRestoredUnixSeconds > last->nRestoredUnixSeconds)) {
            last = std::move(set);
        }
    }
    return last;
}

// Copies the files that the entry has and the caller gives a path for, each with an identity
// record beside it. It is all or nothing: after a failure the files this call has finished are
// removed again. Nothing to copy counts as success.
bool CCaptureArchive::CopyOut(const ArchivedSet& set, const std::string& strCalibrationPath,
                              const std::string& strMatrixPath, std::string& strError) const {
    strError.clear();
    // The entry as it is now, not as the caller last saw it.
    const std::optional<ArchivedSet> entry = Find(set.strId);
    if (!entry) {
        strError = "The capture " + set.strId + " is not in the archive " + m_strRoot + ".";
        return false;
    }
    const std::pair<const char*, const std::string*> copies[] = {
        {entry->bHasCalibration ? kCalibrationFileName : nullptr, &strCalibrationPath},
        {entry->bHasMatrix ? kTransformFileName : nullptr, &strMatrixPath},
    };
    std::vector<std::string> vecCreated;
    for (const auto& [pszName, pstrPath] : copies) {
        if (pszName == nullptr || pstrPath->empty()) {
            continue;
        }
        const std::string strSource = entry->strFolder + "/" + pszName;
        std::string strBytes;
        if (!platform::ReadSmallFile(strSource, kMaxCaptureBytes, strBytes)) {
            strError = "Cannot read " + strSource + ": " + Reason();
        } else if (!platform::WriteNewFileDurably(*pstrPath, strBytes)) {
            // A target that was there before is not in vecCreated, so the clean-up below leaves it
            // alone.
            strError = platform::GetLastError() == EEXIST ? *pstrPath + " exists already; it is not replaced."
                                                          : "Cannot write " + *pstrPath + ": " + Reason();
        } else {
            vecCreated.push_back(*pstrPath);
            const std::string strIdentityPath = IdentityPathFor(*pstrPath);
            if (WriteIdentityFile(strIdentityPath, entry->identity)) {
                vecCreated.push_back(strIdentityPath);
                continue;
            }
            strError = "Cannot write " + strIdentityPath + ": " + Reason();
        }
        // Reached only after a failed step, since a finished copy goes on with the next one above.
        // strError is complete by now, so the removals cannot spoil its text.
        for (const std::string& strPath : vecCreated) {
            platform::RemoveFile(strPath);
        }
        return false;
    }
    return true;
}

// May be repeated: an entry marked already gives true and keeps its first time. A retired entry is
// accepted too and then carries both markers.
bool CCaptureArchive::MarkRestored(const ArchivedSet& set, std::string& strError) const {
    strError.clear();
    const std::optional<ArchivedSet> entry = Find(set.strId);
    if (!entry) {
        strError = "The capture " + set.strId + " is not in the archive " + m_strRoot + ".";
        return false;
    }
    if (entry->bRestored) {
        return true;
    }
    const std::string strMarker = entry->strFolder + "/" + kRestoredName;
    const std::string strText =
        std::string(kRestoredKey) + platform::FormatUtc(platform::GetCalendarSeconds(), false) + "\n";
    // A run that marked it meanwhile has said the same.
    if (!platform::WriteNewFileDurably(strMarker, strText) && platform::GetLastError() != EEXIST) {
        strError = "Cannot write " + strMarker + ": " + Reason();
        return false;
    }
    return true;
}

// Adds a file to the entry's folder without looking the entry up again. strName must be a plain
// file name and new in the folder, since an existing file is not replaced. It must not be one of
// the marker names, because ReadEntry would take the record for that marker.
bool CCaptureArchive::AddRunRecord(const ArchivedSet& set, const std::string& strName, const std::string& strText,
                                   std::string& strError) const {
    strError.clear();
    const std::string strPath = set.strFolder + "/" + strName;
    if (!platform::WriteNewFileDurably(strPath, strText)) {
        strError = "Cannot write " + strPath + ": " + Reason();
        return false;
    }
    return true;
}

std::vector<std::string> CCaptureArchive::RunRecords(const ArchivedSet& set, const std::string& strPrefix) const {
    std::vector<std::string> vecNames;
    for (const std::string& strName : platform::ListDirectory(set.strFolder)) {
        if (strName.starts_with(strPrefix)) {
            vecNames.push_back(strName);
        }
    }
    // Byte order, whatever order the directory gives. Numbers in names are not compared by value,
    // so "run-10" comes before "run-2". An empty prefix would let the capture's own files through
    // as well.
    std::sort(vecNames.begin(), vecNames.end());
    return vecNames;
}

// Takes a capture out of the pending ones without writing it back. Only the two markers are
// tested, so a capture that was taken while another was pending can be retired too.
bool CCaptureArchive::Retire(const ArchivedSet& set, const std::string& strReason, std::string& strError) const {
    strError.clear();
    const std::optional<ArchivedSet> entry = Find(set.strId);
    if (!entry) {
        strError = "The capture " + set.strId + " is not in the archive " + m_strRoot + ".";
        return false;
    }
    if (entry->bRestored || entry->bRetired) {
        strError = "The capture " + set.strId + " is not pending: it was " +
                   (entry->bRestored ? "written back already." : "retired already (" + entry->strRetiredReason + ").");
        return false;
    }
    std::string strLine = strReason.substr(0, kMaxReasonBytes);
    // The reason has to stay on one line, because MarkerValue reads it back only up to the next
    // line end. The cast matters where char is signed: bytes from 0x80 up would be negative there,
    // and so below 0x20.
    for (char& c : strLine) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = ' ';
        }
    }
    const std::string strMarker = entry->strFolder + "/" + kRetiredName;
    const std::string strText = "retired-utc: " + platform::FormatUtc(platform::GetCalendarSeconds(), false) + "\n" +
                                kReasonKey + strLine + "\n";
    // Unlike in MarkRestored, a marker that another run wrote meanwhile is an error, because its
    // reason need not be this one.
    if (!platform::WriteNewFileDurably(strMarker, strText)) {
        strError = "Cannot write " + strMarker + ": " + Reason();
        return false;
    }
    return true;
}

std::string DescribeArchivedSet(const ArchivedSet& set) {
    const std::string strLine = DescribeLineSettings(set.identity);
    return set.strId + " (" + DescribeIdentity(set.identity) + (strLine.empty() ? "" : ", line " + strLine) + ")";
}

// Works from the given sets alone and does not read the archive. They must be in List's order,
// newest first, for the heading to be true and for the right capture to be named as pending.
std::string FormatArchiveListing(const std::vector<ArchivedSet>& sets, const std::string& strRoot) {
    if (sets.empty()) {
        return "No captures are kept in " + strRoot + ".\n";
    }
    CNvramItemTable items;
    std::string strText = "Captures kept in " + strRoot + ", newest first:\n";
    // Per instrument, what a run would write back and what it last did.
    std::vector<std::string> vecSerials;
    // Serial numbers are kept in order of first appearance, so the instrument with the newest
    // capture leads. Captures without one get no summary but are still listed below.
    for (const ArchivedSet& set : sets) {
        const std::string& strSerial = set.identity.strSerialNumber;
        if (!strSerial.empty() && std::find(vecSerials.begin(), vecSerials.end(), strSerial) == vecSerials.end()) {
            vecSerials.push_back(strSerial);
        }
    }
    for (const std::string& strSerial : vecSerials) {
        const ArchivedSet* pPending = nullptr;
        const ArchivedSet* pWrittenBack = nullptr;
        for (const ArchivedSet& set : sets) {
            if (set.identity.strSerialNumber != strSerial) {
                continue;
            }
            // The same choices as in Pending and LastWrittenBack, made on the sets at hand. A
            // change to the rules there has to be made here too, or the listing would name another
            // capture than a run picks. The pointers stay valid because sets is not changed.
            if (!pPending && set.IsPending()) {
                pPending = &set;
            }
            if (set.bRestored && (!pWrittenBack || set.nRestoredUnixSeconds > pWrittenBack->nRestoredUnixSeconds)) {
                pWrittenBack = &set;
            }
        }
        strText += "\nS/N " + strSerial + "\n";
        strText += "  pending:           " + (pPending ? pPending->strId : std::string("none")) + "\n";
        strText += "  last written back: " + (pWrittenBack ? pWrittenBack->strId : std::string("none")) + "\n";
    }
    for (const ArchivedSet& set : sets) {
        const BackupIdentity& identity = set.identity;
        std::vector<std::string> vecVersions;
        const std::pair<const char*, const std::string*> versions[] = {
            {"firmware ", &identity.strFirmware},
            {"boot code ", &identity.strBootCode},
            {"package ", &identity.strPackage},
        };
        for (const auto& [pszLabel, pstrValue] : versions) {
            if (!pstrValue->empty()) {
                vecVersions.push_back(pszLabel + *pstrValue);
            }
        }
        std::vector<std::string> vecContents;
        for (uint8_t nId : set.vecItemIds) {
            const NvramItem* pItem = items.FindById(nId);
            // The number stands in for an id that the item table does not know, so that the item
            // still shows in the contents.
            vecContents.push_back(pItem ? pItem->name : "item " + std::to_string(nId));
        }
        if (set.bHasMatrix) {
            vecContents.push_back("transformation matrix");
        }
        const std::string strInstrument = DescribeInstrument(identity);
        strText += "\n" + set.strId + "\n";
        strText += "  instrument: " + (strInstrument.empty() ? std::string("unknown") : strInstrument) + "\n";
        strText += "  taken:      " + ListingTime(identity.nTakenUnixSeconds) + "\n";
        strText += "  versions:   " + Joined(vecVersions, "unknown") + "\n";
        const std::string strLine = DescribeLineSettings(identity);
        strText += "  line:       " + (strLine.empty() ? std::string("unknown") : strLine) + "\n";
        strText += "  capture:    " + CaptureText(identity.strCapture) + "\n";
        strText += "  contents:   " + Joined(vecContents, "nothing") + "\n";
        strText += "  restored:   " + std::string(set.bRestored ? "yes" : "no") + "\n";
        // A retired capture shows its reason and is never offered for a restore. One that is
        // neither retired nor pending gets no line here.
        if (set.bRetired) {
            strText += "  retired:    " + set.strRetiredReason + "\n";
        } else if (set.IsPending()) {
            strText += "  pending:    yes (sondrel --restore " + set.strId + ")\n";
        }
        if (!identity.strTakenWhilePending.empty()) {
            strText += "  taken while " + identity.strTakenWhilePending + " was pending\n";
        }
    }
    return strText;
}
