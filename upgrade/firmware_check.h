#pragma once
// The firmware file is read through before the instrument is touched: a
// fault found only during the download would leave the instrument in its
// boot code with half an image. It is read a line at a time, as the download
// reads it, so neither holds more of it than a record, whatever its size.
#include <string>
#include <string_view>

class CBackupFile;

// Whether the download can send the line as it stands: an S-record of type 0
// to 9 whose own checksum matches its bytes and whose packet goes out in
// one write.
bool IsSendableRecord(std::string_view line);

enum class FirmwareCheck {
    Sound,
    NotSRecords,  // the first line is not a sendable record
    InvalidData,  // a later line is not, or no end record follows the first line
};

// Reads the file from its position up to the first end record (type 5, 8 or
// 9) after the first line, as the download will send it. A line that does
// not fit the record line buffer is not a sendable record.
FirmwareCheck CheckFirmwareFile(CBackupFile& file);

// A firmware file that does not open, named with the package folder it was
// looked for in (the last error gives the reason).
std::string FirmwareOpenErrorText(const std::string& strPath, const std::string& strPackageDir);
