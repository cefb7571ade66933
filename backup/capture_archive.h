#pragma once
// Every capture of an instrument's calibration records and matrix, kept for
// good in a per-user archive: root/<serial or "unknown">/<compact UTC>[-n]/
// with the files "identity", "halvard_flash.tmp", "halvard_xform.tmp" and,
// once a run has written the capture back and read it back equal,
// "restored"; or "retired" with the reason when a person ended its pending
// state without writing it; and the records of the runs that used it. An entry is built in a hidden folder beside its
// final name and renamed into place whole; after that nothing in it is
// changed or removed, only a marker added.
//
// The archive is the instruments' memory: the capture taken at the start of
// an upgrade is pending until it has been written back and read back equal.
// One taken while another is pending records that one and never stands in
// for it. Simulated instruments keep their captures in an area of their own,
// so no simulated capture is ever offered to a real instrument.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backup/backup_identity.h"
#include "backup/backup_record.h"

// Far above any capture (17 records of at most 258 bytes, four short lines),
// so a larger file is not one, and no file is read whole past it.
inline constexpr size_t kMaxCaptureBytes = 64 * 1024;

struct ArchivedSet {
    // "1234-20261224T214005Z", "unknown-..." without a serial number; "-2",
    // "-3" appended for more captures taken in one second
    std::string strId;
    std::string strFolder;  // full path of the entry
    BackupIdentity identity;
    bool bHasCalibration = false;      // the entry holds the calibration records, byte for byte
    bool bHasMatrix = false;           // the entry holds the matrix file, byte for byte
    std::vector<uint8_t> vecItemIds;   // ids of the calibration records, in file order
    bool bRestored = false;            // a run wrote it back and read it back equal
    int64_t nRestoredUnixSeconds = 0;  // when, as its marker says; 0 when not known
    bool bRetired = false;             // its pending state ended without a write
    std::string strRetiredReason;

    // Taken at the start of an upgrade and not yet back in the instrument.
    bool IsPending() const;
};

class CCaptureArchive {
public:
    explicit CCaptureArchive(std::string strRoot = DefaultRoot());
    // The user's data home + "sondrel/archive/".
    static std::string DefaultRoot();
    // The area of simulated instruments: the data home + "sondrel/archive-simulated/".
    static std::string SimulatedRoot();
    // The archive of a run against a simulated instrument, or a real one.
    static CCaptureArchive For(bool bSimulated);
    bool IsSimulated() const { return m_strRoot == SimulatedRoot(); }
    // Always with a trailing separator.
    const std::string& Root() const { return m_strRoot; }

    // A new entry holding copies of the files at these paths (an empty path or
    // a missing file: not in the entry) and the identity; a time not known is
    // taken from the clock. Returns the new entry's ID, or empty with strError
    // naming the folder and the system's reason.
    std::string Store(const BackupIdentity& identity, const std::string& strCalibrationPath,
                      const std::string& strMatrixPath, std::string& strError);

    // Newest first; entries that cannot be read, or are not this user's, are
    // passed over.
    std::vector<ArchivedSet> List() const;
    std::optional<ArchivedSet> Find(const std::string& strId) const;
    // Newest first.
    std::vector<ArchivedSet> ForSerial(const std::string& strSerial) const;
    // The instrument's pending capture, or nothing.
    std::optional<ArchivedSet> Pending(const std::string& strSerial) const;
    // The capture of the instrument that was written back last (an older
    // one restored by hand after a newer one is what the instrument holds).
    std::optional<ArchivedSet> LastWrittenBack(const std::string& strSerial) const;

    // The entry's files to these paths (an empty path, or a file the entry
    // does not hold: not copied), each
    // created owner-only and only where nothing is at the name yet, with the
    // identity record beside each (IdentityPathFor). When anything fails,
    // what this call created is removed again and strError says why.
    bool CopyOut(const ArchivedSet& set, const std::string& strCalibrationPath, const std::string& strMatrixPath,
                 std::string& strError) const;

    // Adds the "restored" marker to the entry; nothing in it is changed. An
    // entry marked already stays as it is.
    bool MarkRestored(const ArchivedSet& set, std::string& strError) const;
    // Ends the entry's pending state without writing anything: the reason is
    // kept beside it. An entry written back or retired already is refused.
    bool Retire(const ArchivedSet& set, const std::string& strReason, std::string& strError) const;

    // Adds a record of a run's own to the entry (what a run read back, say),
    // once: a name there already is refused. Nothing else in it changes.
    bool AddRunRecord(const ArchivedSet& set, const std::string& strName, const std::string& strText,
                      std::string& strError) const;
    // The names of the entry's run records that start with strPrefix, sorted.
    std::vector<std::string> RunRecords(const ArchivedSet& set, const std::string& strPrefix) const;

private:
    std::optional<ArchivedSet> ReadEntry(const std::string& strInstrument, const std::string& strEntry) const;

    std::string m_strRoot;
};

// The text of `sondrel --archive`: per instrument its pending capture and the
// last one written back, then one block per set as given (newest first): ID,
// instrument, time, versions, line settings, the items by name and the
// transformation matrix, and its state; "No captures are kept in <root>."
// when there are none.
std::string FormatArchiveListing(const std::vector<ArchivedSet>& sets, const std::string& strRoot);

// One line for questions and outcomes: "1234-20261224T214005Z (Stalwart S/N
// 1234, firmware 16.05, taken ..., line 19200 baud, parity Even, stop bits 1)".
std::string DescribeArchivedSet(const ArchivedSet& set);

// The records of an entry's calibration file, in file order; false when it
// cannot be read.
bool ReadArchivedRecords(const std::string& strPath, std::vector<BackupRecord>& vecRecords);

struct ArchiveFile {
    const char* pszName;
    std::string strBytes;
};

// What every entry of the archive is made by: root/area/<strCompact>[-n]/
// with these files, written in a hidden folder beside it and renamed into
// place whole, all folders owner-only. Returns the entry's name, or empty
// with strError naming the folder and the system's reason.
std::string StoreArchiveEntry(const std::string& strRoot, const std::string& strArea, const std::string& strCompact,
                              const std::vector<ArchiveFile>& vecFiles, std::string& strError);
