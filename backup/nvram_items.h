#pragma once
// The NVRAM items the upgrade carries across: their ids (the keys of the
// calibration backup file's records and what the restore sends), the tags that
// mark them in a parameter block, and whether they must survive.
#include <array>
#include <cstdint>

struct NvramItem {
    uint8_t id = 0;
    uint8_t tag = 0;       // 0: never taken from a parameter block
    uint8_t required = 0;  // 1: a missing one is reported, a failed restore is fatal
    const char* name = "";
    bool found = false;  // located by a block scan in this run
};

inline constexpr int kNvramItemCount = 17;

// The items that the setup recovery reads one by one, with its lengths.
inline constexpr uint8_t kFeatureDataId = 15;
inline constexpr uint8_t kFeatureDataRecordBytes = 16;
inline constexpr uint8_t kSerialNumberId = 17;
inline constexpr uint8_t kSerialNumberRecordBytes = 6;

// One run's copy of the table: the rows and their found flags. Look-ups start
// at the first row and stop at the end row (id 0).
class CNvramItemTable {
public:
    CNvramItemTable();

    NvramItem* FindById(uint8_t nId);
    NvramItem* FindByTag(uint8_t nTag);
    // The rows in table order, without the end row.
    NvramItem* begin() { return m_rows.data(); }
    NvramItem* end() { return m_rows.data() + kNvramItemCount; }

private:
    std::array<NvramItem, kNvramItemCount + 1> m_rows;
};

// The block scan's tag of each of the 16 slots; slot i belongs to item id i + 1.
extern const std::array<uint8_t, 16> kScanSlotTags;
