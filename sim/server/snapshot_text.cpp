/*
 * Writes a SimState as lines of a leading word and its values, and picks lines out of such a text
 * by that word. SimSnapshotText goes through the state in one pass, from the mode down to the
 * nvram rows, and keeps nothing between calls. ParseSimStateText reads these same lines back, so a
 * change of wording, order within a line or number base here has to be made there too.
 */
#include "sim/server/snapshot_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <sstream>

#include "sim/exchange_log.h"

namespace {

constexpr uint32_t kRowBytes = 32;
constexpr uint8_t kErased = 0xFF;

std::string Hex(const std::vector<uint8_t>& vecBytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string str;
    str.reserve(vecBytes.size() * 2);
    for (const uint8_t nByte : vecBytes) {
        str += kDigits[nByte >> 4];
        str += kDigits[nByte & 0x0F];
    }
    return str;
}

// nDigits is a least width, filled with zeros: 0x20 at 4 digits gives "0020". The longest 32-bit
// value takes 8 digits, so the buffer holds it and its end.
std::string HexNumber(uint32_t nValue, int nDigits) {
    char sz[16];
    std::snprintf(sz, sizeof sz, "%0*X", nDigits, nValue);
    return sz;
}

const char* YesNo(bool b) { return b ? "yes" : "no"; }

}  // namespace

std::string SimSnapshotText(const SimState& state) {
    std::ostringstream out;
    out << "mode " << SimModeName(state.eMode) << "\n";
    out << "engineering " << YesNo(state.bEngineering) << "\n";
    out << "settings " << DescribeSettings(state.settings) << "\n";
    out << "kept " << DescribeSettings(state.kept) << "\n";
    out << "firmware " << int{state.installed.nMajor} << "." << int{state.installed.nMinor}
        << (state.bFirmwareValid ? " valid" : " erased") << "\n";
    // VisibleText makes the header fit to show between the quotes, which may still hold spaces;
    // the reader therefore takes nothing from it.
    out << "image packets " << state.image.nPackets << " sum " << HexNumber(state.image.nChecksum, 8)
        << (state.image.bComplete ? " complete" : " incomplete") << " header \"" << VisibleText(state.image.strHeader)
        << "\"\n";
    out << "temperature-offset " << state.strTempOffset << (state.bTempOffsetFault ? " fault" : " good") << "\n";
    out << "calibration-accepted " << YesNo(state.bCalibrationAccepted) << "\n";
    for (size_t nRow = 0; nRow < state.matrix.size(); ++nRow) {
        out << "matrix " << nRow;
        for (const int32_t nValue : state.matrix[nRow]) {
            out << " " << nValue;
        }
        out << "\n";
    }
    for (const SimBlockItem& item : state.nvram.Layout()) {
        // An item for which ItemData gives nothing keeps its line, with no digits after the id.
        out << "item " << int{item.nId} << " " << Hex(state.nvram.ItemData(item.nId).value_or(std::vector<uint8_t>{}))
            << "\n";
    }
    for (const auto& [nId, vecData] : state.nvram.Records()) {
        out << "record " << int{nId} << " " << Hex(vecData) << "\n";
    }
    const std::vector<uint8_t>& vecMemory = state.nvram.Memory();
    for (uint32_t nAddress = 0; nAddress < vecMemory.size(); nAddress += kRowBytes) {
        const auto itBegin = vecMemory.begin() + nAddress;
        // The last row stops at the end of the memory: 100 bytes would give rows at 0, 32, 64 and
        // a last one of 4 bytes at 96.
        const auto itEnd = itBegin + std::min<size_t>(kRowBytes, vecMemory.size() - nAddress);
        const std::vector<uint8_t> vecRow(itBegin, itEnd);
        bool bErased = true;
        for (const uint8_t nByte : vecRow) {
            bErased = bErased && nByte == kErased;
        }
        // A row left out means 32 bytes of 0xFF, which is what the reader starts its memory with.
        if (!bErased) {
            out << "nvram " << HexNumber(nAddress, 4) << " " << Hex(vecRow) << "\n";
        }
    }
    return out.str();
}

std::vector<std::string> SnapshotLines(const std::string& strSnapshot, const std::string& strWord) {
    std::vector<std::string> vecLines;
    std::istringstream in(strSnapshot);
    std::string strLine;
    while (std::getline(in, strLine)) {
        // The space keeps a longer word out: "image" finds "image packets 3" but not "image-header
        // 41". Searching back from position 0 matches at the start of the line or nowhere.
        if (strLine.rfind(strWord + " ", 0) == 0) {
            vecLines.push_back(strLine);
        }
    }
    return vecLines;
}
