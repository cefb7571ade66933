#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/profile.h"
#include "tools/sample_firmware.h"
#include "backup/backup_file.h"

namespace {

const std::string kPackageDir = SONDREL_PACKAGE_DIR;

// Reads two hex digits at nPos. A position past the end makes substr throw, so the length of a
// record must be checked before its bytes are read.
int HexValue(const std::string& strLine, size_t nPos) {
    return static_cast<int>(std::strtol(strLine.substr(nPos, 2).c_str(), nullptr, 16));
}

TEST(PackageFirmwareTest, EveryRecordIsSoundAndItsPacketFitsOneWrite) {
    CBackupFile file;
    ASSERT_TRUE(file.Open(kPackageDir + "/os.a0", platform::FileOpenMode::ReadShared));
    EXPECT_GT(file.GetLength(), 200u * 1024);

    std::vector<int> vecTypes;
    std::string strHeader;
    uint32_t nNextAddress = sample_firmware::kBaseAddress;
    char szLine[160];
    while (file.ReadLine(szLine, sizeof szLine) > 0) {
        const std::string strLine = szLine;
        SCOPED_TRACE(strLine);
        ASSERT_GE(strLine.size(), 2u) << "a line longer than the download's line buffer";
        ASSERT_EQ(strLine.substr(strLine.size() - 2), "\r\n");
        const std::string strRecord = strLine.substr(0, strLine.size() - 2);
        ASSERT_EQ(strRecord[0], 'S');
        ASSERT_EQ(strRecord.find_first_not_of("0123456789ABCDEF", 1), std::string::npos);
        const int nType = strRecord[1] - '0';
        const int nCount = HexValue(strRecord, 2);
        // The count covers every byte after itself: with a count of 19, four leading characters
        // and 38 digits make 42. The loop below relies on this to stay inside the record.
        ASSERT_EQ(strRecord.size(), 4u + 2u * nCount);
        int nSum = nCount;
        for (int i = 0; i < nCount - 1; ++i) {
            nSum += HexValue(strRecord, 4 + 2 * i);
        }
        // The last counted byte is the checksum, the complement of the low byte of the sum of the
        // count and the bytes before it.
        EXPECT_EQ(HexValue(strRecord, 2 + 2 * nCount), ~nSum & 0xFF) << "checksum";
        // The packet is the count plus three bytes, written in one go: a
        // write carries at most 127 bytes.
        EXPECT_LE(nCount + 3, 127);
        if (nType == 2) {
            const uint32_t nAddress = static_cast<uint32_t>(HexValue(strRecord, 4) << 16 | HexValue(strRecord, 6) << 8 |
                                                            HexValue(strRecord, 8));
            EXPECT_EQ(nAddress, nNextAddress);
            // Three address bytes and the checksum are not data, so a count of 20 advances the
            // address by 16. A gap or overlap shows at the next record.
            nNextAddress = nAddress + static_cast<uint32_t>(nCount - 4);
        }
        if (nType == 0) {
            // Starts at 2 to skip this record type's two address bytes.
            for (int i = 2; i < nCount - 1; ++i) {
                strHeader += static_cast<char>(HexValue(strRecord, 4 + 2 * i));
            }
        }
        vecTypes.push_back(nType);
    }
    EXPECT_TRUE(file.AtEnd());
    ASSERT_GT(vecTypes.size(), 2u);
    EXPECT_EQ(vecTypes.front(), 0);
    EXPECT_EQ(vecTypes.back(), 8);
    for (size_t i = 1; i + 1 < vecTypes.size(); ++i) {
        ASSERT_EQ(vecTypes[i], 2) << "record " << i << " would end the download early";
    }
    EXPECT_EQ(nNextAddress, sample_firmware::kBaseAddress + sample_firmware::kImageSize);

    // The header names the version the package's setup.ini announces.
    char szVersion[80];
    platform::GetPrivateProfileString("Setup", "Version", "", szVersion, sizeof szVersion, kPackageDir + "/setup.ini");
    EXPECT_EQ(strHeader, std::string("STALWART CPU ") + szVersion);
}

TEST(PackageFirmwareTest, TheCommittedFileIsTheGeneratorsOutput) {
    CBackupFile file;
    ASSERT_TRUE(file.Open(kPackageDir + "/os.a0", platform::FileOpenMode::ReadShared));
    std::string strCommitted(file.GetLength(), '\0');
    ASSERT_EQ(file.Read(strCommitted.data(), static_cast<uint32_t>(strCommitted.size())), strCommitted.size());
    EXPECT_TRUE(strCommitted == sample_firmware::SRecordFile("16.30"))
        << "package/os.a0 differs from what tools/make_firmware writes";
}

}  // namespace
