/*
 * Keeps a firmware image as it arrives record by record. Add splits a record body into address and
 * data, passes the data of types 1 to 3 to WriteFlash and updates the checksum, header text and
 * last-packet facts, which the const methods then read. WriteFlash leaves no two runs overlapping
 * or touching, and FlashAt depends on that when it looks in a single run.
 */
#include "sim/received_image.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <utility>

uint32_t AddressBytesOfType(uint8_t nType) {
    switch (nType) {
        case 2:
        case 8: return 3;
        case 3:
        case 7: return 4;
        default: return 2;
    }
}

namespace {

// Writes the bytes at the address into the runs, joining the runs they
// touch or overlap into one.
void WriteFlash(std::map<uint32_t, std::vector<uint8_t>>& mapFlash, uint64_t nAddress, const uint8_t* pData,
                size_t nCount) {
    // An empty write would otherwise leave a run of no bytes in the map.
    if (nCount == 0) {
        return;
    }
    // A record behind the last one, the common case, grows that run.
    auto it = mapFlash.upper_bound(static_cast<uint32_t>(nAddress));
    if (it != mapFlash.begin()) {
        auto before = std::prev(it);
        // Equality counts as touching: a run of 16 bytes at 0x100 ends at 0x110, so a record at
        // 0x110 extends it. The sum is 64 bits wide because a run may end at 2^32.
        if (before->first + uint64_t{before->second.size()} >= nAddress) {
            it = before;
        }
    }
    uint64_t nStart = nAddress;
    uint64_t nEnd = nAddress + nCount;
    std::vector<uint8_t> vecJoined;
    // True only after the step back above, as upper_bound itself gives a run that starts behind
    // the address.
    if (it != mapFlash.end() && it->first <= nAddress) {
        nStart = it->first;
        vecJoined = std::move(it->second);
        it = mapFlash.erase(it);
    }
    while (it != mapFlash.end() && it->first <= nEnd) {
        const uint64_t nRunEnd = it->first + uint64_t{it->second.size()};
        // Only the part of the later run beyond the new data survives. Writing 0x100 to 0x10F over
        // a run from 0x108 to 0x11F keeps its last 16 bytes, placed after the 16 bytes the resize
        // makes room for.
        if (nRunEnd > nEnd) {
            vecJoined.resize(static_cast<size_t>(nEnd - nStart));
            vecJoined.insert(vecJoined.end(), it->second.end() - static_cast<ptrdiff_t>(nRunEnd - nEnd),
                             it->second.end());
            nEnd = nRunEnd;
        }
        it = mapFlash.erase(it);
    }
    // The max protects a long run that is rewritten in its middle: four new bytes inside 256 must
    // not cut off the rest.
    vecJoined.resize(std::max<size_t>(vecJoined.size(), static_cast<size_t>(nEnd - nStart)));
    std::copy(pData, pData + nCount, vecJoined.begin() + static_cast<ptrdiff_t>(nAddress - nStart));
    mapFlash[static_cast<uint32_t>(nStart)] = std::move(vecJoined);
}

}  // namespace

void SimFirmwareImage::Add(uint8_t nType, const std::vector<uint8_t>& vecAddressAndData) {
    // A body shorter than its address field gives an address from the bytes there are, and no
    // data.
    const uint32_t nAddressBytes =
        std::min<uint32_t>(AddressBytesOfType(nType), static_cast<uint32_t>(vecAddressAndData.size()));
    uint32_t nAddress = 0;
    for (uint32_t i = 0; i < nAddressBytes; ++i) {
        nAddress = nAddress << 8 | vecAddressAndData[i];
    }
    const uint8_t* pData = vecAddressAndData.data() + nAddressBytes;
    const size_t nCount = vecAddressAndData.size() - nAddressBytes;
    if (nType >= 1 && nType <= 3) {
        for (size_t i = 0; i < nCount; ++i) {
            // Counts bytes as received, so data sent twice for the same address is added twice.
            nChecksum += pData[i];
        }
        WriteFlash(mapFlash, nAddress, pData, nCount);
    }
    if (nType == 0) {
        strHeader.assign(pData, pData + nCount);
    }
    if (IsLastType(nType)) {
        bComplete = true;
    }
    nLastType = nType;
    nLastAddress = nAddress;
    ++nPackets;
}

std::vector<uint8_t> SimFirmwareImage::FlashAt(uint32_t nAddress, size_t nCount) const {
    auto it = mapFlash.upper_bound(nAddress);
    if (it == mapFlash.begin()) {
        return {};
    }
    // The last run starting at or before the address is the only one that can hold it.
    --it;
    const uint64_t nOffset = nAddress - it->first;
    if (nOffset >= it->second.size()) {
        return {};
    }
    const size_t nTaken = std::min<size_t>(nCount, it->second.size() - static_cast<size_t>(nOffset));
    const auto begin = it->second.begin() + static_cast<ptrdiff_t>(nOffset);
    return {begin, begin + static_cast<ptrdiff_t>(nTaken)};
}

size_t SimFirmwareImage::FlashSize() const {
    size_t nSize = 0;
    for (const auto& [nStart, vecRun] : mapFlash) {
        nSize += vecRun.size();
    }
    return nSize;
}

std::optional<SimVersion> SimFirmwareImage::HeaderVersion() const {
    // The last "digits.digits" of the header text.
    std::optional<SimVersion> found;
    for (size_t i = 0; i < strHeader.size(); ++i) {
        // Starts only at the first digit of a number. In "FW 16.30 R2", 16 is followed by ".30"
        // and gives 16.30; 30 and 2 are tried next but have no ".digit" behind them.
        if (!std::isdigit(static_cast<unsigned char>(strHeader[i])) ||
            (i > 0 && std::isdigit(static_cast<unsigned char>(strHeader[i - 1])))) {
            continue;
        }
        size_t j = i;
        unsigned nMajor = 0;
        // Stopping once the value reaches 1000 prevents overflow on long digit strings; the check
        // against 256 below rejects such numbers.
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
