/*
 * Runs a one-letter command prompt fed one byte at a time, with m_eStage deciding whether the next
 * byte is a command, a character of a hex field, an item id or raw write data. Dumps and reads
 * gather a text field up to a line end, then answer in one piece. A write takes an id, the data
 * and a two-byte sum, and is stored only once the sum fits, unless a planned power loss cuts it
 * short. NVRAM, faults, log and timers belong to the instrument; little more than the progress of
 * the current command is kept here.
 */
#include "sim/memory_mode.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <utility>

#include "sim/instrument.h"

namespace {

constexpr const char* kPrompt = "\r\n%";
constexpr uint32_t kDumpBytes = 256;

// Accepts one to eight hex digits and nothing else, so a space or a "0x" prefix fails. Eight
// digits fill 32 bits exactly, so nValue cannot overflow: "1F" gives 1 * 16 + 15 = 31. After a
// failure nValue may hold a partial number, so test the result first.
bool ParseHex(const std::string& str, uint32_t nMax, uint32_t& nValue) {
    if (str.empty() || str.size() > 8) {
        return false;
    }
    nValue = 0;
    for (const char ch : str) {
        if (!std::isxdigit(static_cast<unsigned char>(ch))) {
            return false;
        }
        nValue = nValue * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(ch))
                                                         ? ch - '0'
                                                         : std::toupper(static_cast<unsigned char>(ch)) - 'A' + 10);
    }
    return nValue <= nMax;
}

std::string HexByte(uint8_t nByte) {
    char szHex[4];
    std::snprintf(szHex, sizeof szHex, "%02X", nByte);
    return szHex;
}

}  // namespace

void CSimMemoryMode::Enter(char chLetter) {
    Reset();
    m_chLetter = chLetter;
}

// Also the way out of Stage::Hung. m_nWritesTaken is left alone, so the numbering that nTornWrite
// refers to runs on when the mode is entered again.
void CSimMemoryMode::Reset() {
    m_eStage = Stage::Command;
    m_strField.clear();
    m_vecWrite.clear();
    m_bTimerPending = false;
}

void CSimMemoryMode::OnByte(uint8_t nByte) {
    switch (m_eStage) {
        case Stage::Command: OnCommand(nByte); return;
        case Stage::DumpAddress:
        case Stage::ReadId:
            // Either character ends the field. After "\r\n" the '\r' runs the command and the '\n'
            // then arrives as an empty command, which draws one more prompt.
            if (nByte == '\r' || nByte == '\n') {
                const std::string strField = std::exchange(m_strField, {});
                const Stage eStage = std::exchange(m_eStage, Stage::Command);
                if (eStage == Stage::DumpAddress) {
                    Dump(strField);
                } else {
                    ReadItem(strField);
                }
            } else if (nByte != 0 && m_strField.size() < 16) {
                // Characters past the 16th are dropped. Such a field is still refused, because
                // ParseHex takes no more than 8.
                m_strField += static_cast<char>(nByte);
            }
            return;
        case Stage::WriteId: TakeWriteId(nByte); return;
        case Stage::WriteData: TakeWriteByte(nByte); return;
        case Stage::Hung: return;
    }
}

void CSimMemoryMode::OnCommand(uint8_t nByte) {
    switch (std::toupper(nByte)) {
        case 'G':
            // When Step returns false the power has just failed, so neither the stage may change
            // nor an answer go out. The other commands follow the same pattern.
            if (m_instrument.Step("G", "G")) {
                m_eStage = Stage::DumpAddress;
                m_instrument.Answer(":");
            }
            return;
        case 'R':
            if (m_instrument.Step("R", "R")) {
                m_eStage = Stage::ReadId;
                m_instrument.Answer(":");
            }
            return;
        case 'W':
            if (m_instrument.Step("W", "W")) {
                // The id that follows is one raw byte, not hex text with a line end; a '\r' sent
                // here would select item 13.
                m_eStage = Stage::WriteId;
                m_instrument.Answer("\r\n");
            }
            return;
        case 'Y':
            if (m_instrument.Step("Y", "Y")) {
                m_instrument.Answer("\r\nWrite enabled\r\n%");
            }
            return;
        case 'X':
            if (m_instrument.Step("X", "X")) {
                m_instrument.LeaveMemoryMode();
            }
            return;
        case '\r':
        case '\n':
            if (m_instrument.Step("empty", "<line end>")) {
                m_instrument.Answer(kPrompt);
            }
            return;
        case 0:
        case ' ': return;
        default:
            if (m_instrument.Step("unknown", std::string(1, static_cast<char>(nByte)))) {
                m_instrument.Answer("?\r\n%");
            }
            return;
    }
}

void CSimMemoryMode::Dump(const std::string& strAddress) {
    uint32_t nAddress = 0;
    if (!ParseHex(strAddress, 0xFFFF, nAddress)) {
        m_instrument.Answer("\r\nERR BAD ADDRESS\r\n%");
        return;
    }
    const std::vector<uint8_t> vecBytes = m_instrument.State().nvram.Read(nAddress, kDumpBytes);
    std::string strText = "\r\n";
    uint16_t nSum = 0;
    for (uint32_t nRow = 0; nRow < kDumpBytes / 16; ++nRow) {
        for (uint32_t nColumn = 0; nColumn < 16; ++nColumn) {
            const uint8_t nByte = vecBytes[nRow * 16 + nColumn];
            // 256 bytes of 0xFF add up to 0xFF00, so the sum of a dump fits 16 bits without
            // wrapping.
            nSum = static_cast<uint16_t>(nSum + nByte);
            strText += HexByte(nByte);
            strText += nColumn < 15 ? " " : "\r\n";
        }
    }
    char szSum[32];
    std::snprintf(szSum, sizeof szSum, "SUM %04X\r\n%%", nSum);
    m_instrument.Answer(strText + szSum);
}

void CSimMemoryMode::ReadItem(const std::string& strId) {
    uint32_t nId = 0;
    const bool bParsed = ParseHex(strId, 0xFF, nId);
    // The id is read as hex, so "11" asks for item 17. Text that does not parse and an id the unit
    // lacks both end in the same error answer.
    const auto data = bParsed ? m_instrument.State().nvram.ItemData(static_cast<uint8_t>(nId)) : std::nullopt;
    if (!data) {
        m_instrument.Answer(strId + "\r\nERROR: NO SUCH ITEM\r\n%");
        return;
    }
    std::string strText = strId + "\r\nITEM " + std::to_string(data->size()) + " BYTES\r\n";
    for (const uint8_t nByte : *data) {
        strText += HexByte(nByte);
    }
    m_instrument.Answer(strText + kPrompt);
}

// The length is fixed here from the NVRAM and decides how many bytes the write stage swallows
// before it looks for commands again.
void CSimMemoryMode::TakeWriteId(uint8_t nId) {
    const auto nLength = m_instrument.State().nvram.ItemLength(nId);
    if (!nLength) {
        m_instrument.LogEvent("write of unknown item " + std::to_string(nId) + " refused");
        m_eStage = Stage::Command;
        m_instrument.Answer(std::string(1, static_cast<char>(kNak)));
        return;
    }
    m_nWriteId = nId;
    m_nWriteLength = *nLength;
    m_vecWrite.clear();
    m_eStage = Stage::WriteData;
    m_instrument.Answer(std::string(1, static_cast<char>(kAck)));
    ArmWriteTimeout();
}

void CSimMemoryMode::TakeWriteByte(uint8_t nByte) {
    m_vecWrite.push_back(nByte);
    SimFaults& faults = m_instrument.Faults();
    // Counted at the first data byte, so a write refused at its id has no number.
    if (m_vecWrite.size() == 1) {
        ++m_nWritesTaken;
    }
    // nTornWrite is the number, from 1, of the write to cut; 0 never matches. For an item of 125
    // bytes the cut comes at byte 63, leaving 63 new bytes and 62 old ones, with the sum never
    // checked.
    if (faults.nTornWrite == m_nWritesTaken && m_vecWrite.size() == (m_nWriteLength + 1) / 2) {
        // What had reached the NVRAM stays; the rest is as it was.
        std::vector<uint8_t> vecItem = *m_instrument.State().nvram.ItemData(m_nWriteId);
        std::copy(m_vecWrite.begin(), m_vecWrite.end(), vecItem.begin());
        m_instrument.State().nvram.WriteItem(m_nWriteId, vecItem);
        faults.nTornWrite = 0;
        m_instrument.LogEvent("item " + std::to_string(m_nWriteId) + " torn by a power loss");
        m_eStage = Stage::Command;
        m_instrument.PowerOff();
        return;
    }
    // Two sum bytes follow the data, so 125 data bytes complete at 127. Until then each byte
    // renews the silence limit.
    if (m_vecWrite.size() < m_nWriteLength + 2) {
        ArmWriteTimeout();
        return;
    }
    m_eStage = Stage::Command;
    FinishWrite();
}

void CSimMemoryMode::FinishWrite() {
    // The sum comes high byte first: 0x01 0x2C means 300. It must be read before the resize cuts
    // it off.
    const uint16_t nSent = static_cast<uint16_t>(m_vecWrite[m_nWriteLength] << 8 | m_vecWrite[m_nWriteLength + 1]);
    m_vecWrite.resize(m_nWriteLength);
    uint16_t nSum = 0;
    for (const uint8_t nByte : m_vecWrite) {
        nSum = static_cast<uint16_t>(nSum + nByte);
    }
    const std::string strItem = "item " + std::to_string(m_nWriteId);
    SimFaults& faults = m_instrument.Faults();
    const auto itRefuse = faults.mapRefuseItem.find(m_nWriteId);
    // Tested ahead of the planned refusals, so a bad sum does not use one up.
    if (nSum != nSent) {
        m_instrument.LogEvent("write of " + strItem + " refused: sum");
        m_instrument.Answer(std::string(1, static_cast<char>(kNak)));
        return;
    }
    if (itRefuse != faults.mapRefuseItem.end() && itRefuse->second > 0) {
        --itRefuse->second;
        m_instrument.LogEvent("write of " + strItem + " refused");
        m_instrument.Answer(std::string(1, static_cast<char>(kNak)));
        return;
    }
    const auto itCorrupt = faults.mapCorruptItem.find(m_nWriteId);
    // The flip comes after the sum check and the write is still acknowledged, so the host can
    // notice it only by reading the item back.
    if (itCorrupt != faults.mapCorruptItem.end() && itCorrupt->second > 0 && !m_vecWrite.empty()) {
        --itCorrupt->second;
        m_vecWrite[0] ^= 0x01;
        m_instrument.LogEvent(strItem + " stored with a flipped byte");
    }
    m_instrument.State().nvram.WriteItem(m_nWriteId, m_vecWrite);
    m_instrument.LogEvent(strItem + " written");
    m_instrument.Answer(std::string(1, static_cast<char>(kAck)));
    // An nHangAfterItem of 0 matches whichever item was written. The acknowledgement is already on
    // its way; after it, incoming bytes are ignored.
    if (faults.nHangTimes > 0 && (faults.nHangAfterItem == 0 || faults.nHangAfterItem == m_nWriteId)) {
        --faults.nHangTimes;
        m_instrument.LogEvent("hung");
        m_eStage = Stage::Hung;
    }
}

// Moves the deadline on but keeps a single timer, instead of adding one for each byte.
void CSimMemoryMode::ArmWriteTimeout() {
    m_nWriteDeadline = m_instrument.NowNanos() + uint64_t{kWriteTimeoutMillis} * 1'000'000;
    if (!m_bTimerPending) {
        m_bTimerPending = true;
        m_instrument.AtNanos(m_nWriteDeadline, [this] { CheckWriteTimeout(); });
    }
}

void CSimMemoryMode::CheckWriteTimeout() {
    m_bTimerPending = false;
    if (m_eStage != Stage::WriteData) {
        return;
    }
    // Bytes have arrived since the timer was set, so it follows the new deadline. Armed at 0 ms
    // and renewed by a byte at 1000 ms, it fires at 3000, sees 4000 and waits again.
    if (m_instrument.NowNanos() < m_nWriteDeadline) {
        m_bTimerPending = true;
        m_instrument.AtNanos(m_nWriteDeadline, [this] { CheckWriteTimeout(); });
        return;
    }
    m_instrument.LogEvent("write of item " + std::to_string(m_nWriteId) + " timed out");
    m_eStage = Stage::Command;
    m_instrument.Answer(std::string(1, static_cast<char>(kNak)));
}
