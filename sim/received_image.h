#pragma once
// What the boot code has received of a firmware image: its data as it sits
// in flash and the facts of its packets, not the packets themselves, so it
// takes no more room than the image does.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct SimVersion {
    uint8_t nMajor = 0;
    uint8_t nMinor = 0;
    bool operator==(const SimVersion&) const = default;
};

struct SimFirmwareImage {
    // The data records' bytes (types 1 to 3) by address, in runs of
    // consecutive addresses keyed by their first; a later record over the
    // same addresses overwrites them, as flash programming would.
    std::map<uint32_t, std::vector<uint8_t>> mapFlash;
    uint32_t nPackets = 0;
    // 32-bit sum of the data bytes of the data records (types 1 to 3).
    uint32_t nChecksum = 0;
    bool bComplete = false;     // its last record (type 5, 8 or 9) came
    std::string strHeader;      // the text of its S0 record
    uint8_t nLastType = 0;      // of the last good packet
    uint32_t nLastAddress = 0;  // its address field: of an end record, the entry point

    void Clear() { *this = {}; }
    // Takes one good packet body: type, count, address and data bytes.
    void Add(uint8_t nType, const std::vector<uint8_t>& vecAddressAndData);
    // The bytes in flash from the address on, as far as they go without a
    // gap, at most nCount.
    std::vector<uint8_t> FlashAt(uint32_t nAddress, size_t nCount) const;
    size_t FlashSize() const;
    // A version "major.minor" named in the header, if any.
    std::optional<SimVersion> HeaderVersion() const;
    static bool IsLastType(uint8_t nType) { return nType == 5 || nType == 8 || nType == 9; }

    bool operator==(const SimFirmwareImage&) const = default;
};

// Bytes of the address field of a record type (S0..S9).
uint32_t AddressBytesOfType(uint8_t nType);
