#pragma once
// Where the instrument keeps its calibration items. Block items sit in the
// four parameter blocks, each marked by a tag byte whose value gives the
// item's length (255 minus the tag); record items are kept apart and reached
// only by their id.
#include <cstdint>
#include <span>

struct SimBlockItem {
    uint8_t nId = 0;
    uint8_t nTag = 0;
    uint16_t nAddress = 0;  // of the tag
    // Leading bytes of the item that belong to the firmware, not to the
    // calibration: a restore by id neither sends nor overwrites them.
    uint8_t nHeaderBytes = 0;

    uint32_t Length() const { return 255u - nTag; }
    uint32_t WritableLength() const { return Length() - nHeaderBytes; }
    uint32_t WritableAddress() const { return nAddress + 1u + nHeaderBytes; }
    bool operator==(const SimBlockItem&) const = default;
};

constexpr uint8_t kItemFeatureData = 15;
constexpr uint8_t kItemSerialNumber = 17;
constexpr uint32_t kFeatureDataRecordLength = 16;
constexpr uint32_t kSerialNumberLength = 6;

// The layout of the parameter blocks of this instrument family: twelve items
// whose tags all lie inside the four scanned windows, so each item's last
// bytes hold the next item's tag and first bytes.
std::span<const SimBlockItem> StandardBlockLayout();
// The parameter blocks, in the order the instrument documents them.
std::span<const uint16_t> ParameterBlockAddresses();
constexpr uint32_t kBlockSize = 256;
// The byte at the start of each block (passed over by a scan).
constexpr uint8_t kBlockMarker = 0xAA;
