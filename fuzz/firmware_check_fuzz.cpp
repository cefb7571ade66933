// The firmware file check over any file, and the download's view of a file
// it passed: every line up to the end record makes a packet that goes out in
// one write, and the check's verdict does not change on a second read.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "backup/backup_file.h"
#include "platform/last_error.h"
#include "upgrade/firmware_check.h"
#include "upgrade/srecord_packet.h"

namespace {

// The file is the input's alone: an exclusive open that fails is a
// descriptor or a lock that an earlier check left behind.
void OpenExclusive(CBackupFile& file, const std::string& strPath) {
    fuzz::Require(file.Open(strPath, platform::FileOpenMode::ReadExclusive),
                  "cannot open " + strPath + ": " + platform::SystemMessageText(platform::GetLastError()));
}

FirmwareCheck CheckFile(const std::string& strPath) {
    CBackupFile file;
    OpenExclusive(file, strPath);
    return CheckFirmwareFile(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    const std::string strPath = fuzz::WriteInputFile("os.a0", pData, nSize);
    const FirmwareCheck check = CheckFile(strPath);
    fuzz::Require(CheckFile(strPath) == check);
    if (check != FirmwareCheck::Sound) {
        return 0;
    }
    CBackupFile file;
    OpenExclusive(file, strPath);
    char szLine[kRecordLineSize];
    uint8_t packet[kPacketBufferSize];
    for (bool bFirst = true;; bFirst = false) {
        fuzz::Require(ReadRecordLine(file, szLine, sizeof szLine));
        const std::string_view line(szLine);
        const size_t nLength = BuildSRecordPacket(line, packet, sizeof packet);
        fuzz::Require(nLength >= 4 && nLength <= kMaxPacketWrite);
        fuzz::Require(packet[0] == kPacketStart && packet[2] + 3u == nLength);
        if (!bFirst && IsEndRecordType(packet[1])) {
            return 0;
        }
    }
}
