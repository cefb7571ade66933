#include "upgrade/firmware_check.h"

#include <cstdint>
#include <string>

#include "backup/backup_file.h"
#include "platform/last_error.h"
#include "upgrade/srecord_packet.h"

bool IsSendableRecord(std::string_view line) {
    if (line.size() < 2 || line[1] < '0' || line[1] > '9') {
        return false;
    }
    uint8_t packet[kPacketBufferSize];
    const size_t nLength = BuildSRecordPacket(line, packet, sizeof packet);
    // The packet's last byte is the checksum the record carries, so comparing it with the one
    // worked out from the line finds a damaged record.
    return nLength != 0 && nLength <= kMaxPacketWrite && RecordChecksum(line) == packet[nLength - 1];
}

FirmwareCheck CheckFirmwareFile(CBackupFile& file) {
    char szLine[kRecordLineSize];
    if (!ReadRecordLine(file, szLine, sizeof szLine) || !IsSendableRecord(szLine)) {
        return FirmwareCheck::NotSRecords;
    }
    // The download sends the first record whatever its type and stops at
    // the first end record after it.
    for (;;) {
        if (!ReadRecordLine(file, szLine, sizeof szLine) || !IsSendableRecord(szLine)) {
            return FirmwareCheck::InvalidData;
        }
        if (IsEndRecordType(static_cast<uint8_t>(szLine[1] - '0'))) {
            return FirmwareCheck::Sound;
        }
    }
}

std::string FirmwareOpenErrorText(const std::string& strPath, const std::string& strPackageDir) {
    return "There was an error opening " + strPath + " (" + platform::SystemMessageText(platform::GetLastError()) +
           ").  Please confirm that the firmware file " + strPath.substr(strPath.rfind('/') + 1) +
           " is in the package folder " + strPackageDir + ".";
}
