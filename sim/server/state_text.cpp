/*
 * Writes a SimState as text that can be read back in full, and reads it. SimStateText takes the
 * snapshot's lines, adds the image details they lack or only show, and closes with "end".
 * ParseSimStateText hands the lines one by one to TakeLine, which gathers them in a StateParts;
 * once they are read it checks that nothing required is missing, builds the nvram from the
 * gathered memory, layout and records, and compares the item lines with it. One bad line refuses
 * the whole text, so a caller never gets half a state.
 */
#include "sim/server/state_text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <span>
#include <sstream>
#include <utility>
#include <vector>

#include "sim/item_layout.h"
#include "sim/server/snapshot_text.h"

namespace {

// Takes a pointer and a count, so that the image header, a string, goes through it as well as the
// flash bytes. A count of 0 gives an empty text.
std::string Hex(const uint8_t* pBytes, size_t nCount) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string str;
    str.reserve(nCount * 2);
    for (size_t i = 0; i < nCount; ++i) {
        str += kDigits[pBytes[i] >> 4];
        str += kDigits[pBytes[i] & 0x0F];
    }
    return str;
}

// No leading zeros, unlike the snapshot's addresses: 0x20 gives "20". Both forms read back alike,
// as ParseNumber takes either width.
std::string HexNumber(uint32_t nValue) {
    char sz[16];
    std::snprintf(sz, sizeof sz, "%X", nValue);
    return sz;
}

// Runs of white space count as one gap and those at the ends are dropped, so "image-header " is
// one word and a blank line none. Values that may hold spaces of their own have to be cut from the
// line itself.
std::vector<std::string> Words(const std::string& strLine) {
    std::vector<std::string> vecWords;
    std::istringstream in(strLine);
    for (std::string strWord; in >> strWord;) {
        vecWords.push_back(strWord);
    }
    return vecWords;
}

// Two digits a byte, the high one first: "0AFF" gives 0x0A and 0xFF. An odd length is refused, and
// an empty text gives no bytes rather than a failure.
std::optional<std::vector<uint8_t>> ParseHexBytes(const std::string& strText) {
    if (strText.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<uint8_t> vecBytes(strText.size() / 2);
    for (size_t i = 0; i < vecBytes.size(); ++i) {
        const char* pBegin = strText.data() + 2 * i;
        const auto result = std::from_chars(pBegin, pBegin + 2, vecBytes[i], 16);
        // from_chars stops quietly at the first character that is no digit: "1G" would pass as 1
        // if the end were not compared.
        if (result.ec != std::errc() || result.ptr != pBegin + 2) {
            return std::nullopt;
        }
    }
    return vecBytes;
}

// The whole text has to be the number, in the range of T: "256" fails as a uint8_t, "12x" at its
// last character, and "-1" for an unsigned type. There is no prefix for base 16: "0x10" stops at
// the x and is refused.
template <typename T>
std::optional<T> ParseNumber(const std::string& strText, int nBase = 10) {
    T value{};
    const char* pEnd = strText.data() + strText.size();
    const auto result = std::from_chars(strText.data(), pEnd, value, nBase);
    if (strText.empty() || result.ec != std::errc() || result.ptr != pEnd) {
        return std::nullopt;
    }
    return value;
}

std::optional<bool> ParseYesNo(const std::string& strText) {
    if (strText == "yes" || strText == "no") {
        return strText == "yes";
    }
    return std::nullopt;
}

// Compares with the names SimModeName writes, so the spelling is kept in one place. A mode added
// to SimMode has to be added to this list, or its snapshot line cannot be read back.
std::optional<SimMode> ParseMode(const std::string& strText) {
    for (const SimMode eMode : {SimMode::Firmware, SimMode::MemoryMode, SimMode::BootCode, SimMode::Receiving,
                                SimMode::Asleep, SimMode::PoweredOff}) {
        if (strText == SimModeName(eMode)) {
            return eMode;
        }
    }
    return std::nullopt;
}

// The text of DescribeSettings, "9600 8N1", back.
std::optional<SimLineSettings> ParseSettings(const std::vector<std::string>& vecWords) {
    struct ParityLetter {
        char chLetter;
        uint8_t nParity;
    };
    static constexpr ParityLetter kLetters[] = {{'N', platform::NOPARITY},
                                                {'O', platform::ODDPARITY},
                                                {'E', platform::EVENPARITY},
                                                {'M', platform::MARKPARITY},
                                                {'S', platform::SPACEPARITY}};
    // The fact's own word comes first: "settings 9600 8N1" is three words. In the last, the first
    // character is the data bits, the second the parity and the rest the stop bits, so "8N1.5"
    // splits into 8, N and 1.5.
    if (vecWords.size() != 3 || vecWords[2].size() < 3) {
        return std::nullopt;
    }
    const std::optional<uint32_t> nBaud = ParseNumber<uint32_t>(vecWords[1]);
    const std::optional<uint8_t> nByteSize = ParseNumber<uint8_t>(vecWords[2].substr(0, 1));
    const auto itParity =
        std::find_if(std::begin(kLetters), std::end(kLetters),
                     [&vecWords](const ParityLetter& letter) { return letter.chLetter == vecWords[2][1]; });
    const std::string strStop = vecWords[2].substr(2);
    if (!nBaud || !nByteSize || itParity == std::end(kLetters) ||
        (strStop != "1" && strStop != "1.5" && strStop != "2")) {
        return std::nullopt;
    }
    SimLineSettings settings;
    settings.nBaudRate = *nBaud;
    settings.nByteSize = *nByteSize;
    settings.nParity = itParity->nParity;
    // The text was checked above, so what is neither "2" nor "1.5" here is "1".
    settings.nStopBits = strStop == "2"     ? platform::TWOSTOPBITS
                         : strStop == "1.5" ? platform::ONE5STOPBITS
                                            : platform::ONESTOPBIT;
    return settings;
}

// The parts of the state that its text spreads over many lines, until every
// line is read.
struct StateParts {
    // Takes the facts that fit in one place as they come; its nvram is set only after the last
    // line.
    SimState state;
    // Erased to begin with, because the snapshot leaves out rows that are all 0xFF.
    std::vector<uint8_t> vecMemory = std::vector<uint8_t>(CSimNvram::kSize, 0xFF);
    // In the order of the item lines, which becomes the order of the layout given to CSimNvram.
    std::vector<SimBlockItem> vecLayout;
    std::map<uint8_t, std::vector<uint8_t>> mapItems;  // the item lines' data, checked against the memory
    std::map<uint8_t, std::vector<uint8_t>> mapRecords;
    std::set<std::string> setSeen;  // the facts given once
    // Set by the "end" line; a line after it is refused.
    bool bEnded = false;
};

// One line into the parts; false for a line that is not one of the text's.
bool TakeLine(const std::string& strLine, StateParts& parts) {
    const std::vector<std::string> vecWords = Words(strLine);
    if (vecWords.empty() || parts.bEnded) {
        return false;
    }
    const std::string& strWord = vecWords[0];
    SimState& state = parts.state;
    // True the first time a fact is named. The key is as fine as the fact: a second "mode" is
    // refused, while "matrix 1" and "matrix 2" stand side by side. The final check for missing
    // lines looks up the same keys.
    const auto Once = [&parts](const std::string& strFact) { return parts.setSeen.insert(strFact).second; };
    if (strWord == "mode") {
        // The name is the rest of the line, not the second word, so it may hold spaces. The count
        // of words comes first because substr throws when a bare "mode" leaves nothing to start
        // at.
        const std::optional<SimMode> eMode =
            vecWords.size() > 1 ? ParseMode(strLine.substr(strWord.size() + 1)) : std::nullopt;
        if (!eMode || !Once(strWord)) return false;
        state.eMode = *eMode;
        return true;
    }
    if (strWord == "engineering" || strWord == "calibration-accepted") {
        const std::optional<bool> bValue = vecWords.size() == 2 ? ParseYesNo(vecWords[1]) : std::nullopt;
        if (!bValue || !Once(strWord)) return false;
        (strWord == "engineering" ? state.bEngineering : state.bCalibrationAccepted) = *bValue;
        return true;
    }
    if (strWord == "settings" || strWord == "kept") {
        const std::optional<SimLineSettings> settings = ParseSettings(vecWords);
        if (!settings || !Once(strWord)) return false;
        (strWord == "settings" ? state.settings : state.kept) = *settings;
        return true;
    }
    if (strWord == "firmware") {
        if (vecWords.size() != 3 || (vecWords[2] != "valid" && vecWords[2] != "erased") || !Once(strWord)) {
            return false;
        }
        const size_t nDot = vecWords[1].find('.');
        const std::optional<uint8_t> nMajor = ParseNumber<uint8_t>(vecWords[1].substr(0, nDot));
        // Without a dot, npos + 1 wraps to 0 and the minor number would be read from the start
        // again: "16" would pass as 16.16.
        const std::optional<uint8_t> nMinor =
            nDot == std::string::npos ? std::nullopt : ParseNumber<uint8_t>(vecWords[1].substr(nDot + 1));
        if (!nMajor || !nMinor) return false;
        state.installed = {*nMajor, *nMinor};
        state.bFirmwareValid = vecWords[2] == "valid";
        return true;
    }
    // The word count has only a lower bound, since spaces in the quoted header make more words.
    if (strWord == "image") {
        // The header is image-header's; the quoted text only shows it.
        if (vecWords.size() < 7 || vecWords[1] != "packets" || vecWords[3] != "sum" ||
            (vecWords[5] != "complete" && vecWords[5] != "incomplete") || !Once(strWord)) {
            return false;
        }
        const std::optional<uint32_t> nPackets = ParseNumber<uint32_t>(vecWords[2]);
        // The sum is hexadecimal, the packet count before it decimal, as the snapshot writes them.
        const std::optional<uint32_t> nSum = ParseNumber<uint32_t>(vecWords[4], 16);
        if (!nPackets || !nSum) return false;
        state.image.nPackets = *nPackets;
        state.image.nChecksum = *nSum;
        state.image.bComplete = vecWords[5] == "complete";
        return true;
    }
    if (strWord == "temperature-offset") {
        // The offset is the instrument's own text, whatever it holds.
        const size_t nLast = strLine.rfind(' ');
        // The health is what follows the last space and the offset what lies between it and the
        // first word. In "temperature-offset 12 34 good" the last space is at 24, so the offset is
        // the 5 characters from 19, "12 34". With no space at all, nLast + 1 wraps to 0, the
        // health is the whole line and the line is refused.
        const std::string strHealth = strLine.substr(nLast + 1);
        // A last space right after the word means that the offset is missing; two spaces in a row
        // give an empty offset, which is taken.
        if (nLast <= strWord.size() || (strHealth != "fault" && strHealth != "good") || !Once(strWord)) {
            return false;
        }
        state.strTempOffset = strLine.substr(strWord.size() + 1, nLast - strWord.size() - 1);
        state.bTempOffsetFault = strHealth == "fault";
        return true;
    }
    if (strWord == "matrix") {
        const std::optional<size_t> nRow = vecWords.size() == 6 ? ParseNumber<size_t>(vecWords[1]) : std::nullopt;
        // The row is checked before it is used as an index below. Six words are the fact, the row
        // and its four values.
        if (!nRow || *nRow >= state.matrix.size() || !Once("matrix " + vecWords[1])) return false;
        for (size_t i = 0; i < 4; ++i) {
            const std::optional<int32_t> nValue = ParseNumber<int32_t>(vecWords[2 + i]);
            // Values before a bad one are already stored, but false makes the caller drop the
            // parts altogether.
            if (!nValue) return false;
            state.matrix[*nRow][i] = *nValue;
        }
        return true;
    }
    if (strWord == "item" || strWord == "record") {
        const std::optional<uint8_t> nId = vecWords.size() == 3 ? ParseNumber<uint8_t>(vecWords[1]) : std::nullopt;
        const std::optional<std::vector<uint8_t>> vecData =
            vecWords.size() == 3 ? ParseHexBytes(vecWords[2]) : std::nullopt;
        if (!nId || !vecData || !Once(strWord + " " + vecWords[1])) return false;
        if (strWord == "record") {
            parts.mapRecords[*nId] = *vecData;
            return true;
        }
        // The line gives only the id and the data; where the item lies comes from the standard
        // layout, so an id unknown there is refused.
        const std::span<const SimBlockItem> layout = StandardBlockLayout();
        const auto it =
            std::find_if(layout.begin(), layout.end(), [nId](const SimBlockItem& item) { return item.nId == *nId; });
        if (it == layout.end()) return false;
        parts.vecLayout.push_back(*it);
        // Not copied into the memory, which the nvram lines fill: kept aside to be compared at the
        // end, when these lines may have come in any order.
        parts.mapItems[*nId] = *vecData;
        return true;
    }
    if (strWord == "nvram" || strWord == "flash") {
        const std::optional<uint32_t> nAddress =
            vecWords.size() == 3 ? ParseNumber<uint32_t>(vecWords[1], 16) : std::nullopt;
        const std::optional<std::vector<uint8_t>> vecBytes =
            vecWords.size() == 3 ? ParseHexBytes(vecWords[2]) : std::nullopt;
        if (!nAddress || !vecBytes || vecBytes->empty() || !Once(strWord + " " + vecWords[1])) return false;
        if (strWord == "flash") {
            // Flash pieces are kept by their start address as they were written, with no memory of
            // fixed size to fit in.
            state.image.mapFlash[*nAddress] = *vecBytes;
            return true;
        }
        // A piece may end exactly at the end of the memory but not beyond it, or the copy below
        // would write outside the vector.
        if (*nAddress + vecBytes->size() > parts.vecMemory.size()) return false;
        std::copy(vecBytes->begin(), vecBytes->end(), parts.vecMemory.begin() + *nAddress);
        return true;
    }
    if (strWord == "image-header") {
        // An empty header leaves the word alone on its line, and that is a valid empty value. More
        // than two words also give an empty value here, which is why the count is tested again
        // below.
        const std::optional<std::vector<uint8_t>> vecBytes =
            vecWords.size() == 2 ? ParseHexBytes(vecWords[1]) : std::vector<uint8_t>{};
        if (!vecBytes || vecWords.size() > 2 || !Once(strWord)) return false;
        state.image.strHeader.assign(vecBytes->begin(), vecBytes->end());
        return true;
    }
    if (strWord == "image-last") {
        const std::optional<uint8_t> nType = vecWords.size() == 3 ? ParseNumber<uint8_t>(vecWords[1]) : std::nullopt;
        const std::optional<uint32_t> nAddress =
            vecWords.size() == 3 ? ParseNumber<uint32_t>(vecWords[2], 16) : std::nullopt;
        if (!nType || !nAddress || !Once(strWord)) return false;
        state.image.nLastType = *nType;
        state.image.nLastAddress = *nAddress;
        return true;
    }
    if (strWord == "end" && vecWords.size() == 1) {
        parts.bEnded = true;
        return true;
    }
    // An unknown word is an error, not skipped: a new kind of line in SimSnapshotText or
    // SimStateText needs its branch above.
    return false;
}

}  // namespace

std::string SimStateText(const SimState& state) {
    std::string strText = SimSnapshotText(state);
    const std::string& strHeader = state.image.strHeader;
    // In hex, so that quotes, line breaks or zero bytes in the header come back as they were.
    strText += "image-header " + Hex(reinterpret_cast<const uint8_t*>(strHeader.data()), strHeader.size()) + "\n";
    strText += "image-last " + std::to_string(state.image.nLastType) + " " + HexNumber(state.image.nLastAddress) + "\n";
    for (const auto& [nAddress, vecBytes] : state.image.mapFlash) {
        strText += "flash " + HexNumber(nAddress) + " " + Hex(vecBytes.data(), vecBytes.size()) + "\n";
    }
    // The flash lines vary in number, so without a closing line a text cut off between two of them
    // would look whole.
    return strText + "end\n";
}

// On failure strError says why and nothing is returned; on success strError is left as it was.
std::optional<SimState> ParseSimStateText(const std::string& strText, std::string& strError) {
    StateParts parts;
    std::istringstream in(strText);
    size_t nLine = 0;
    for (std::string strLine; std::getline(in, strLine);) {
        ++nLine;
        if (!TakeLine(strLine, parts)) {
            // Lines count from 1, and a long one, such as a flash line, is quoted by its first 80
            // characters.
            strError = "line " + std::to_string(nLine) + " is not one of a state's: \"" + strLine.substr(0, 80) + "\"";
            return std::nullopt;
        }
    }
    // The facts a state cannot do without. Items, records, nvram rows and flash pieces are not
    // asked for, as a state may have none; a new fact that is written once belongs in this list.
    for (const char* pszFact :
         {"mode", "engineering", "settings", "kept", "firmware", "image", "temperature-offset", "calibration-accepted",
          "matrix 0", "matrix 1", "matrix 2", "matrix 3", "image-header", "image-last"}) {
        if (!parts.setSeen.contains(pszFact)) {
            strError = std::string("no \"") + pszFact + "\" line";
            return std::nullopt;
        }
    }
    if (!parts.bEnded) {
        strError = "the text stops before its \"end\" line";
        return std::nullopt;
    }
    SimState state = std::move(parts.state);
    // Built only now, since the constructor takes memory, layout and records together and their
    // lines come mixed.
    state.nvram = CSimNvram(std::move(parts.vecMemory), std::move(parts.vecLayout), std::move(parts.mapRecords));
    for (const auto& [nId, vecData] : parts.mapItems) {
        // Item lines repeat what the nvram rows hold, so a text changed in one and not in the
        // other is refused. An item the memory cannot give at all differs too, as an empty
        // optional equals no vector.
        if (state.nvram.ItemData(nId) != vecData) {
            strError = "item " + std::to_string(nId) + " is not what the memory holds";
            return std::nullopt;
        }
    }
    return state;
}
