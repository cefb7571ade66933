/*
 * Fills and serves a 64 KiB memory whose items overlap, plus a map of records stored outside it.
 * Build picks the unit's items, fills the firmware's bytes, then the item values, and stamps the
 * tags last; FactoryReset repeats only the last two steps with a fixed seed. Lookups by id try the
 * block layout first and the records second, so callers need not know where an item lives.
 */
#include "sim/nvram.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "sim/random.h"

namespace {

constexpr uint64_t kFactorySeed = 0xFAC70;

// Inside the scanned windows a data byte must never read as a tag or as the
// end of a block; the instrument keeps its values below 0x7F there.
uint8_t DataByte(CSimRandom& random) { return static_cast<uint8_t>(1 + random.Below(0x7E)); }

// Six ASCII digits without a terminator: 42 gives "000042", and 1234567 keeps only "234567".
std::vector<uint8_t> SerialNumberBytes(int nSerial) {
    char szDigits[16];
    std::snprintf(szDigits, sizeof szDigits, "%06d", nSerial % 1000000);
    return {szDigits, szDigits + kSerialNumberLength};
}

}  // namespace

CSimNvram::CSimNvram() : m_vecMemory(kSize, 0xFF) {}

CSimNvram::CSimNvram(std::vector<uint8_t> vecMemory, std::vector<SimBlockItem> vecLayout,
                     std::map<uint8_t, std::vector<uint8_t>> mapRecords)
    : m_vecMemory(std::move(vecMemory)), m_vecLayout(std::move(vecLayout)), m_mapRecords(std::move(mapRecords)) {
    // Memory access reduces addresses modulo kSize, which stays in bounds only while the vector
    // has exactly that size.
    m_vecMemory.resize(kSize, 0xFF);
}

void CSimNvram::Build(const SimProfile& profile) {
    m_vecMemory.assign(kSize, 0xFF);
    m_vecLayout.clear();
    for (const SimBlockItem& item : StandardBlockLayout()) {
        const bool bMissing = std::find(profile.vecMissingItems.begin(), profile.vecMissingItems.end(), item.nId) !=
                              profile.vecMissingItems.end();
        const bool bFeatureElsewhere = item.nId == kItemFeatureData && profile.eFeatureForm == SimFeatureForm::Record;
        if (!bMissing && !bFeatureElsewhere) {
            m_vecLayout.push_back(item);
        }
    }
    // Each block starts with its marker; the firmware's bytes between and
    // inside the items are filled once and never change.
    CSimRandom random(profile.nSeed ^ 0xB10C);
    for (const uint16_t nBase : ParameterBlockAddresses()) {
        m_vecMemory[nBase] = kBlockMarker;
    }
    for (const uint16_t nRegion : {uint16_t{0x0000}, uint16_t{0x1000}}) {
        uint32_t nEnd = nRegion + 2 * kBlockSize;
        // Goes through the standard layout, not the unit's own, so a missing item changes none of
        // these bytes. The last item may run past the two blocks: item 14 at 0x01F5 has 120 bytes,
        // so the fill goes on up to 0x026E.
        for (const SimBlockItem& item : StandardBlockLayout()) {
            if (item.nAddress >= nRegion && item.nAddress < nRegion + 2 * kBlockSize) {
                nEnd = std::max(nEnd, item.nAddress + 1 + item.Length());
            }
        }
        for (uint32_t nAddress = nRegion + 1; nAddress < nEnd; ++nAddress) {
            if (nAddress != nRegion + kBlockSize) {
                m_vecMemory[nAddress] = DataByte(random);
            }
        }
    }
    FillItems(profile.nSeed);
    // Must follow FillItems, whose values run over the tags of later items. Item 2 fills 0x0066 to
    // 0x00E2 and so overwrites the tag of item 3 at 0x00C9.
    StampTags();

    m_mapRecords.clear();
    if (profile.eFeatureForm == SimFeatureForm::Record) {
        std::vector<uint8_t> vecFeature(kFeatureDataRecordLength);
        CSimRandom feature(profile.nSeed ^ 0xFEA7);
        for (uint8_t& nByte : vecFeature) {
            nByte = feature.Byte();
        }
        m_mapRecords[kItemFeatureData] = vecFeature;
    }
    if (profile.bHasSerialNumberItem) {
        m_mapRecords[kItemSerialNumber] = SerialNumberBytes(profile.nSerialNumber);
    }
}

void CSimNvram::FactoryReset(const SimProfile& profile) {
    FillItems(kFactorySeed);
    StampTags();
    // Only a family that keeps its Feature Data as a record keeps these
    // records where a download reaches them; the others hold the serial
    // number with the factory's own data.
    if (profile.eFeatureForm == SimFeatureForm::Record) {
        for (auto& [nId, vecData] : m_mapRecords) {
            // The records keep their length; the serial number becomes the text "000000", the
            // others zero bytes.
            std::fill(vecData.begin(), vecData.end(), nId == kItemSerialNumber ? '0' : 0);
        }
    }
}

void CSimNvram::FillItems(uint64_t nSeed) {
    for (const SimBlockItem& item : m_vecLayout) {
        // Each item has its own random sequence, so its values do not depend on which other items
        // exist. Where two items overlap, the later one in the layout wins.
        CSimRandom random(nSeed * 131 + item.nId);
        // Starts behind the header bytes, which keep the firmware's fill: for item 1 that is
        // 0x0024, with 92 bytes to write.
        for (uint32_t i = 0; i < item.WritableLength(); ++i) {
            m_vecMemory[(item.WritableAddress() + i) % kSize] = DataByte(random);
        }
    }
}

void CSimNvram::StampTags() {
    for (const SimBlockItem& item : m_vecLayout) {
        m_vecMemory[item.nAddress] = item.nTag;
    }
}

std::vector<uint8_t> CSimNvram::Read(uint32_t nAddress, uint32_t nCount) const {
    std::vector<uint8_t> vecBytes(nCount);
    for (uint32_t i = 0; i < nCount; ++i) {
        // 256 bytes read from 0xFFF0 are the last 16 of the memory, then the first 240.
        vecBytes[i] = m_vecMemory[(nAddress + i) % kSize];
    }
    return vecBytes;
}

// The pointer leads into m_vecLayout and is good only until Build changes the layout.
const SimBlockItem* CSimNvram::FindBlockItem(uint8_t nId) const {
    const auto it = std::find_if(m_vecLayout.begin(), m_vecLayout.end(),
                                 [nId](const SimBlockItem& item) { return item.nId == nId; });
    return it == m_vecLayout.end() ? nullptr : &*it;
}

std::optional<uint32_t> CSimNvram::ItemLength(uint8_t nId) const {
    if (const SimBlockItem* pItem = FindBlockItem(nId)) {
        return pItem->WritableLength();
    }
    const auto it = m_mapRecords.find(nId);
    if (it != m_mapRecords.end()) {
        return static_cast<uint32_t>(it->second.size());
    }
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> CSimNvram::ItemData(uint8_t nId) const {
    if (const SimBlockItem* pItem = FindBlockItem(nId)) {
        return Read(pItem->WritableAddress(), pItem->WritableLength());
    }
    const auto it = m_mapRecords.find(nId);
    if (it != m_mapRecords.end()) {
        return it->second;
    }
    return std::nullopt;
}

// Nothing is stored unless the length matches exactly.
bool CSimNvram::WriteItem(uint8_t nId, const std::vector<uint8_t>& vecData) {
    const std::optional<uint32_t> nLength = ItemLength(nId);
    if (!nLength || *nLength != vecData.size()) {
        return false;
    }
    if (const SimBlockItem* pItem = FindBlockItem(nId)) {
        for (uint32_t i = 0; i < vecData.size(); ++i) {
            // Tags are not stamped again here, so the data must carry those it covers: byte 99 of
            // item 2 lands on the tag of item 3. Data obtained from ItemData already includes
            // them.
            m_vecMemory[(pItem->WritableAddress() + i) % kSize] = vecData[i];
        }
        return true;
    }
    m_mapRecords[nId] = vecData;
    return true;
}
