#pragma once
// The sample package's firmware file: a Motorola S-record text of a made-up
// CPU image, the same bytes on every run. An S0 header names the version, S2
// records of 32 data bytes carry the image from 0x010000 on, and an S8 record
// gives the entry point. There is no S5 record: the boot code's download ends
// at the first record of type 5, 8 or 9.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace sample_firmware {

constexpr uint32_t kBaseAddress = 0x010000;
constexpr uint32_t kEntryAddress = 0x010400;
constexpr uint32_t kImageSize = 128 * 1024;
constexpr uint32_t kBytesPerRecord = 32;
// The tail of the flash is left erased.
constexpr uint32_t kErasedTail = 4 * 1024;

inline std::string Record(int nType, uint32_t nAddress, int nAddressBytes, const uint8_t* pData, size_t nLength) {
    std::vector<uint8_t> vecBytes;
    vecBytes.push_back(static_cast<uint8_t>(nAddressBytes + nLength + 1));
    for (int i = nAddressBytes - 1; i >= 0; --i) {
        vecBytes.push_back(static_cast<uint8_t>(nAddress >> (8 * i)));
    }
    vecBytes.insert(vecBytes.end(), pData, pData + nLength);
    uint8_t nSum = 0;
    for (uint8_t b : vecBytes) {
        nSum = static_cast<uint8_t>(nSum + b);
    }
    vecBytes.push_back(static_cast<uint8_t>(~nSum));
    std::string strLine = "S" + std::to_string(nType);
    char szHex[3];
    for (uint8_t b : vecBytes) {
        std::snprintf(szHex, sizeof szHex, "%02X", b);
        strLine += szHex;
    }
    return strLine + "\r\n";
}

inline std::vector<uint8_t> Image(const std::string& strVersion) {
    std::vector<uint8_t> vecImage(kImageSize, 0xFF);
    // Vector table: initial stack pointer, reset vector, then the handlers.
    auto put32 = [&](uint32_t nOffset, uint32_t nValue) {
        for (int i = 0; i < 4; ++i) {
            vecImage[nOffset + i] = static_cast<uint8_t>(nValue >> (24 - 8 * i));
        }
    };
    put32(0, 0x00008000);
    put32(4, kEntryAddress);
    for (uint32_t nVector = 2; nVector < 64; ++nVector) {
        put32(nVector * 4, kEntryAddress + 0x100 + nVector * 8);
    }
    // "Code": a fixed pseudo-random stream, with the identification texts
    // where a firmware keeps them.
    uint32_t nState = 0x5EA1F10Cu;
    for (uint32_t nOffset = 0x100; nOffset < kImageSize - kErasedTail; ++nOffset) {
        nState ^= nState << 13;
        nState ^= nState >> 17;
        nState ^= nState << 5;
        vecImage[nOffset] = static_cast<uint8_t>(nState >> 11);
    }
    const std::string strBanner = "Halvard Sonics Stalwart CPU firmware " + strVersion;
    const std::string strCopyright = "Copyright Halvard Sonics. All rights reserved.";
    auto putText = [&](uint32_t nOffset, const std::string& strText) {
        for (size_t i = 0; i <= strText.size(); ++i) {
            vecImage[nOffset + i] = i < strText.size() ? static_cast<uint8_t>(strText[i]) : 0;
        }
    };
    putText(0x100, strBanner);
    putText(0x100 + 64, strCopyright);
    return vecImage;
}

// The whole file, CR LF line ends.
inline std::string SRecordFile(const std::string& strVersion) {
    const std::string strHeader = "STALWART CPU " + strVersion;
    std::string strFile = Record(0, 0, 2, reinterpret_cast<const uint8_t*>(strHeader.data()), strHeader.size());
    const std::vector<uint8_t> vecImage = Image(strVersion);
    for (uint32_t nOffset = 0; nOffset < vecImage.size(); nOffset += kBytesPerRecord) {
        strFile += Record(2, kBaseAddress + nOffset, 3, vecImage.data() + nOffset, kBytesPerRecord);
    }
    strFile += Record(8, kEntryAddress, 3, nullptr, 0);
    return strFile;
}

}  // namespace sample_firmware
