#pragma once
// What a backup file holds the calibration of: the instrument, its versions,
// when it was taken and with which package. Kept as a small text record beside
// each backup file and in each archived capture, so a later run can tell a
// person whose calibration a leftover file is before it is written to an
// instrument.
#include <cstdint>
#include <optional>
#include <string>

struct BackupIdentity {
    std::string strSerialNumber;    // decimal text; empty when not known (instrument in its boot code)
    std::string strModel;           // "Stalwart"; empty when not known
    std::string strFirmware;        // "16.05"; empty when not known
    std::string strBootCode;        // empty when not read
    std::string strCapture;         // "blocks" (parameter-block capture), "items" (setup recovery) or "" (matrix only)
    int64_t nTakenUnixSeconds = 0;  // from platform::GetTimeOfDay(); 0 when not known
    std::string strPackage;         // "Stalwart 16.30": the package's unit and version
    // The settings the user connected with, which a recovery returns the
    // instrument to; a rate of 0 when not known (found in its boot code).
    int32_t nBaudRate = 0;
    int32_t nParity = 0;    // 0 none .. 4 space
    int32_t nStopBits = 0;  // 0 one, 1 one and a half, 2 two
    // In the archive: the pending capture of the instrument when this one was
    // taken, so this one never stands in for it; empty when none was.
    std::string strTakenWhilePending;
    bool operator==(const BackupIdentity&) const = default;
};

// "19200 baud, parity Even, stop bits 1"; empty when the rate is not known.
std::string DescribeLineSettings(const BackupIdentity& identity);

// The largest identity record that is read.
inline constexpr size_t kMaxIdentityBytes = 4096;

// "/tmp/halvard_flash.tmp" -> "/tmp/halvard_flash.id": the name beside the
// backup file (".id" appended to a name without an extension).
std::string IdentityPathFor(const std::string& strBackupPath);

// The record's text. Control characters in a value become '?', so a value can
// never make a line of its own; values are trimmed and cut to 256 bytes.
std::string FormatIdentity(const BackupIdentity& identity);
// nullopt for anything that is not an identity record: another first line, a
// line that is not "key: value", a known key twice, a control character, a
// time that is not ISO 8601 UTC, more than kMaxIdentityBytes. Unknown keys are
// passed over.
std::optional<BackupIdentity> ParseIdentity(const std::string& strText);

// Written durably, owner-only, never through a link; false with the last
// error set.
bool WriteIdentityFile(const std::string& strPath, const BackupIdentity& identity);
// nullopt: absent, not ours (another user's, a link, not a plain file), too
// long or not an identity record.
std::optional<BackupIdentity> ReadIdentityFile(const std::string& strPath);

// "Stalwart S/N 1234", "Stalwart", "S/N 1234"; empty when neither is known.
std::string DescribeInstrument(const BackupIdentity& identity);

// One line for questions and listings: "Stalwart S/N 1234, firmware 16.05,
// taken 2026-12-24 21:40 UTC with package Stalwart 16.30". Parts not known are
// left out; a record that knows nothing gives "of unknown origin".
std::string DescribeIdentity(const BackupIdentity& identity);
