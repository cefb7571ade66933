#include "sim/received_image.h"

#include <algorithm>
#include <cctype>

uint32_t AddressBytesOfType(uint8_t nType) {
    switch (nType) {
        case 2: case 8: return 3;
        case 3: case 7: return 4;
        default: return 2;
    }
}

void SimFirmwareImage::Add(uint8_t nType, const std::vector<uint8_t>& vecAddressAndData) {
    const uint32_t nAddressBytes = std::min<uint32_t>(AddressBytesOfType(nType),
                                                      static_cast<uint32_t>(vecAddressAndData.size()));
    SimImageRecord record;
    record.nType = nType;
    for (uint32_t i = 0; i < nAddressBytes; ++i) {
        record.nAddress = record.nAddress << 8 | vecAddressAndData[i];
    }
    record.vecData.assign(vecAddressAndData.begin() + nAddressBytes, vecAddressAndData.end());
    if (nType >= 1 && nType <= 3) {
        for (const uint8_t nByte : record.vecData) {
            nChecksum += nByte;
        }
    }
    if (nType == 0) {
        strHeader.assign(record.vecData.begin(), record.vecData.end());
    }
    if (IsLastType(nType)) {
        bComplete = true;
    }
    vecRecords.push_back(std::move(record));
    ++nPackets;
}

std::optional<SimVersion> SimFirmwareImage::HeaderVersion() const {
    // The last "digits.digits" of the header text.
    std::optional<SimVersion> found;
    for (size_t i = 0; i < strHeader.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(strHeader[i])) ||
            (i > 0 && std::isdigit(static_cast<unsigned char>(strHeader[i - 1])))) {
            continue;
        }
        size_t j = i;
        unsigned nMajor = 0;
        while (j < strHeader.size() && std::isdigit(static_cast<unsigned char>(strHeader[j])) && nMajor < 1000) {
            nMajor = nMajor * 10 + (strHeader[j++] - '0');
        }
        if (j + 1 >= strHeader.size() || strHeader[j] != '.' ||
            !std::isdigit(static_cast<unsigned char>(strHeader[j + 1]))) {
            continue;
        }
        ++j;
        unsigned nMinor = 0;
        while (j < strHeader.size() && std::isdigit(static_cast<unsigned char>(strHeader[j])) && nMinor < 1000) {
            nMinor = nMinor * 10 + (strHeader[j++] - '0');
        }
        if (nMajor < 256 && nMinor < 256) {
            found = SimVersion{static_cast<uint8_t>(nMajor), static_cast<uint8_t>(nMinor)};
        }
    }
    return found;
}
