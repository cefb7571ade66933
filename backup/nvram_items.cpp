#include "backup/nvram_items.h"

#include <algorithm>

namespace {

// clang-format off
constexpr NvramItem kItemTable[kNvramItemCount + 1] = {
    {1,  0x81, 1, "Beam Data"},
    {2,  0x82, 1, "Tilt Data"},
    {3,  0x83, 1, "Active Fluxgate Data"},
    {4,  0x85, 1, "Factory Fluxgate Data"},
    {5,  0x91, 0, "User Configuration"},
    {6,  0x88, 0, "Serial Parameters"},
    {7,  0,    0, "Active Bit (Already in NVRAM)"},
    {8,  0,    0, "Error Log Header (Already in NVRAM)"},
    {9,  0,    0, "Error Log Entries (Already in NVRAM)"},
    {10, 0x89, 0, "System Mode"},
    {11, 0x8A, 0, "First Ping Time"},
    {12, 0x84, 0, "Frequency Data"},
    {13, 0x86, 1, "Temperature Offset"},
    {14, 0x87, 1, "Pressure Offset"},
    {15, 0x8B, 1, "Feature Data"},
    {16, 0x8C, 0, "ExpertMode"},
    {17, 0,    0, "Serial Number"},
    {0,  0,    0, ""},
};
// clang-format on

}  // namespace

// Slot 4 holds the block end byte rather than User Configuration's tag, and the
// items kept outside the blocks hold 0, which the scan passes over: neither
// kind is ever taken from a block.
const std::array<uint8_t, 16> kScanSlotTags = {0x81, 0x82, 0x83, 0x85, 0xFF, 0x88, 0x00, 0x00,
                                               0x00, 0x89, 0x8A, 0x84, 0x86, 0x87, 0x8B, 0x8C};

CNvramItemTable::CNvramItemTable() { std::copy(std::begin(kItemTable), std::end(kItemTable), m_rows.begin()); }

NvramItem* CNvramItemTable::FindById(uint8_t nId) {
    for (NvramItem& item : m_rows) {
        if (item.id == 0) {
            break;
        }
        if (item.id == nId) {
            return &item;
        }
    }
    return nullptr;
}

NvramItem* CNvramItemTable::FindByTag(uint8_t nTag) {
    for (NvramItem& item : m_rows) {
        if (item.id == 0) {
            break;
        }
        if (item.tag == nTag) {
            return &item;
        }
    }
    return nullptr;
}
