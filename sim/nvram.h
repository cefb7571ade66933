#pragma once
// The instrument's NVRAM: a 64 KiB memory holding the parameter blocks with
// their tagged items, and the record items kept apart from the blocks.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "sim/item_layout.h"
#include "sim/profiles.h"

class CSimNvram {
public:
    static constexpr uint32_t kSize = 0x10000;

    CSimNvram();
    // A memory put back together from what it held (a state read back from
    // its text).
    CSimNvram(std::vector<uint8_t> vecMemory, std::vector<SimBlockItem> vecLayout,
              std::map<uint8_t, std::vector<uint8_t>> mapRecords);
    // The unit as calibrated: every item holds the unit's own values.
    void Build(const SimProfile& profile);
    // What a fresh firmware leaves: items back to the factory's values, the
    // tags and the firmware's own bytes in place; the records too where the
    // family keeps them with the items.
    void FactoryReset(const SimProfile& profile);

    // Memory from an address on, wrapping at the end.
    std::vector<uint8_t> Read(uint32_t nAddress, uint32_t nCount) const;
    void Poke(uint32_t nAddress, uint8_t nByte) { m_vecMemory[nAddress % kSize] = nByte; }

    // The number of bytes a write of the item takes, as the firmware knows
    // it; nothing for an item this unit does not have.
    std::optional<uint32_t> ItemLength(uint8_t nId) const;
    std::optional<std::vector<uint8_t>> ItemData(uint8_t nId) const;
    // False when the unit has no such item or the length is not its own.
    bool WriteItem(uint8_t nId, const std::vector<uint8_t>& vecData);

    const std::vector<uint8_t>& Memory() const { return m_vecMemory; }
    const std::map<uint8_t, std::vector<uint8_t>>& Records() const { return m_mapRecords; }
    const std::vector<SimBlockItem>& Layout() const { return m_vecLayout; }

    bool operator==(const CSimNvram&) const = default;

private:
    const SimBlockItem* FindBlockItem(uint8_t nId) const;
    void FillItems(uint64_t nSeed);
    void StampTags();

    std::vector<uint8_t> m_vecMemory;
    std::vector<SimBlockItem> m_vecLayout;
    std::map<uint8_t, std::vector<uint8_t>> m_mapRecords;
};
