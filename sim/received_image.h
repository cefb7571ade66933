#pragma once
// What the boot code has received of a firmware image, packet by packet.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct SimImageRecord {
    uint8_t nType = 0;
    uint32_t nAddress = 0;
    std::vector<uint8_t> vecData;
    bool operator==(const SimImageRecord&) const = default;
};

struct SimVersion {
    uint8_t nMajor = 0;
    uint8_t nMinor = 0;
    bool operator==(const SimVersion&) const = default;
};

struct SimFirmwareImage {
    std::vector<SimImageRecord> vecRecords;  // every good packet, in order
    uint32_t nPackets = 0;
    // 32-bit sum of the data bytes of the data records (types 1 to 3).
    uint32_t nChecksum = 0;
    bool bComplete = false;  // its last record (type 5, 8 or 9) came
    std::string strHeader;   // the text of its S0 record

    void Clear() { *this = {}; }
    // Takes one good packet body: type, count, address and data bytes.
    void Add(uint8_t nType, const std::vector<uint8_t>& vecAddressAndData);
    // A version "major.minor" named in the header, if any.
    std::optional<SimVersion> HeaderVersion() const;
    static bool IsLastType(uint8_t nType) { return nType == 5 || nType == 8 || nType == 9; }

    bool operator==(const SimFirmwareImage&) const = default;
};

// Bytes of the address field of a record type (S0..S9).
uint32_t AddressBytesOfType(uint8_t nType);
