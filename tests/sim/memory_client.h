#pragma once
// The host's side of the memory mode, written down here from the protocol
// (block dumps, the tag scan, item writes), to check the instrument against.
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "sim_fixture.h"

class SimMemoryTest : public SimTest {
protected:
    using Records = std::map<uint8_t, std::vector<uint8_t>>;

    std::vector<uint8_t> ReadBlock(uint32_t nAddress) {
        Write("G");
        EXPECT_EQ(ReadUntil(":"), ":");
        char szAddress[16];
        std::snprintf(szAddress, sizeof szAddress, "%04X\r", nAddress);
        const std::string strAnswer = Command(szAddress, "%");
        std::vector<uint8_t> vecBlock;
        size_t nPos = strAnswer.find('\n');
        for (int nLine = 0; nLine < 16 && nPos != std::string::npos; ++nLine) {
            const size_t nEnd = strAnswer.find('\r', nPos + 1);
            std::string strLine = strAnswer.substr(nPos + 1, nEnd - nPos - 1);
            unsigned nValue = 0;
            int nUsed = 0;
            const char* p = strLine.c_str();
            while (std::sscanf(p, "%x%n", &nValue, &nUsed) == 1) {
                vecBlock.push_back(static_cast<uint8_t>(nValue));
                p += nUsed;
            }
            nPos = strAnswer.find('\n', nEnd);
        }
        EXPECT_EQ(vecBlock.size(), 256u);
        return vecBlock;
    }

    // The tags by item id 1..16 as the host scans for them (item 5 never).
    static constexpr uint8_t kSlotTags[16] = {0x81, 0x82, 0x83, 0x85, 0xFF, 0x88, 0,    0,
                                              0,    0x89, 0x8A, 0x84, 0x86, 0x87, 0x8B, 0x8C};

    // Reads the four blocks, finds the tags and takes each item as the host
    // keeps it: Beam Data from position 35, the others from position 1.
    Records Capture() {
        Records records;
        std::vector<bool> vecFound(256, false);
        for (const uint32_t nBase : {0x0000u, 0x1000u, 0x0100u, 0x1100u}) {
            const std::vector<uint8_t> vecBlock = ReadBlock(nBase);
            uint8_t offsets[16] = {};
            for (int nPos = 0; nPos < 256 && vecBlock[nPos] != 0xFF; ++nPos) {
                const uint8_t nByte = vecBlock[nPos];
                if (nByte == 0 || nByte == 0xAA) continue;
                for (int nSlot = 0; nSlot < 16; ++nSlot) {
                    if (kSlotTags[nSlot] == nByte) {
                        offsets[nSlot] = static_cast<uint8_t>(nPos);
                        if (vecFound[nByte]) offsets[nSlot] = 0;
                        vecFound[nByte] = true;
                        break;
                    }
                }
            }
            for (int nSlot = 0; nSlot < 16; ++nSlot) {
                if (offsets[nSlot] == 0) continue;
                const std::vector<uint8_t> vecItem = ReadBlock(nBase + offsets[nSlot]);
                const uint8_t nLength = static_cast<uint8_t>(255 - vecItem[0]);
                const int nFrom = nSlot == 0 ? 35 : 1;
                const int nCount = nSlot == 0 ? nLength - 34 : nLength;
                records[static_cast<uint8_t>(nSlot + 1)] =
                    std::vector<uint8_t>(vecItem.begin() + nFrom, vecItem.begin() + nFrom + nCount);
            }
        }
        return records;
    }

    // "W", the id, the data and the sum; true when both steps were acknowledged.
    bool WriteItem(uint8_t nId, const std::vector<uint8_t>& vecData, uint16_t nSumAdjust = 0) {
        Write("W");
        EXPECT_EQ(ReadUntil("\n"), "\r\n");
        Write(std::string(1, static_cast<char>(nId)));
        if (ReadUntil("\x06", 500) != "\x06") {
            return false;
        }
        uint16_t nSum = nSumAdjust;
        for (const uint8_t nByte : vecData) {
            nSum = static_cast<uint16_t>(nSum + nByte);
            Write(std::string(1, static_cast<char>(nByte)));
        }
        Write(std::string{static_cast<char>(nSum >> 8), static_cast<char>(nSum & 0xFF)});
        const bool bAcked = ReadUntil("\x06", 500) == "\x06";
        EXPECT_EQ(Command("\r", "%").back(), '%');
        return bAcked;
    }

    void Restore(const Records& records) {
        Write("Y");
        ReadUntil("%");
        for (const auto& [nId, vecData] : records) {
            EXPECT_TRUE(WriteItem(nId, vecData)) << "item " << int(nId);
        }
    }
};
