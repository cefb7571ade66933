/*
 * Turns simulator states into text for tests: one path compares two states and lists what differs,
 * the other prints a single state in short. DescribeDifference builds up one string, ending each
 * finding with a newline, and hands it to DescribeNvram, which appends its own findings in
 * between. PrintTo for a state writes its fields and leaves the NVRAM to the other PrintTo. Both
 * paths share the small formatters for modes, hex numbers and versions.
 */
#include "sim/state.h"

#include <cstdio>
#include <ostream>

const char* SimModeName(SimMode eMode) {
    switch (eMode) {
        case SimMode::Firmware: return "firmware";
        case SimMode::MemoryMode: return "memory mode";
        case SimMode::BootCode: return "boot code";
        case SimMode::Receiving: return "receiving";
        case SimMode::Asleep: return "asleep";
        case SimMode::PoweredOff: return "powered off";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer. With no
    // default label above, a compiler that warns about unhandled enumerators can point here when a
    // mode is added.
    return "?";
}

namespace {

// nDigits is a minimum width, not a limit: Hex(0x1A, 4) gives "001A", but Hex(0x12345, 4) keeps
// all five digits.
std::string Hex(uint32_t nValue, int nDigits) {
    char szHex[16];
    std::snprintf(szHex, sizeof szHex, "%0*X", nDigits, nValue);
    return szHex;
}

std::string VersionText(const SimVersion& version) {
    return std::to_string(version.nMajor) + "." + std::to_string(version.nMinor);
}

void DescribeNvram(const CSimNvram& actual, const CSimNvram& expected, std::string& strOut) {
    const auto& vecA = actual.Memory();
    const auto& vecB = expected.Memory();
    for (size_t i = 0; i < vecA.size() && i < vecB.size(); ++i) {
        if (vecA[i] != vecB[i]) {
            strOut += "nvram at 0x" + Hex(static_cast<uint32_t>(i), 4) + ": 0x" + Hex(vecA[i], 2) + " instead of 0x" +
                      Hex(vecB[i], 2) + "\n";
            // Only the first differing address is told, so a wholly different memory still adds
            // one line and not thousands.
            break;
        }
    }
    // Walks the expected records, so a missing and a changed one read the same. A record found
    // only in actual shows up in the count below: with 1 and 2 expected and 1, 2 and 3 present,
    // that line says 3 instead of 2.
    for (const auto& [nId, vecData] : expected.Records()) {
        const auto it = actual.Records().find(nId);
        if (it == actual.Records().end() || it->second != vecData) {
            strOut += "record " + std::to_string(nId) + " differs\n";
        }
    }
    if (actual.Records().size() != expected.Records().size()) {
        strOut += "records: " + std::to_string(actual.Records().size()) + " instead of " +
                  std::to_string(expected.Records().size()) + "\n";
    }
    if (actual.Layout() != expected.Layout()) {
        strOut += "block layout differs\n";
    }
}

}  // namespace

std::string DescribeDifference(const SimState& actual, const SimState& expected) {
    std::string strOut;
    if (actual.eMode != expected.eMode) {
        strOut +=
            std::string("mode ") + SimModeName(actual.eMode) + " instead of " + SimModeName(expected.eMode) + "\n";
    }
    if (actual.bEngineering != expected.bEngineering) strOut += "engineering mode differs\n";
    if (!(actual.settings == expected.settings)) {
        strOut += "settings " + DescribeSettings(actual.settings) + " instead of " +
                  DescribeSettings(expected.settings) + "\n";
    }
    if (!(actual.kept == expected.kept)) {
        strOut +=
            "kept settings " + DescribeSettings(actual.kept) + " instead of " + DescribeSettings(expected.kept) + "\n";
    }
    DescribeNvram(actual.nvram, expected.nvram, strOut);
    if (actual.matrix != expected.matrix) strOut += "matrix differs\n";
    if (!(actual.installed == expected.installed)) {
        strOut += "firmware " + VersionText(actual.installed) + " instead of " + VersionText(expected.installed) + "\n";
    }
    if (actual.bFirmwareValid != expected.bFirmwareValid) strOut += "firmware validity differs\n";
    if (!(actual.image == expected.image)) {
        strOut += "image of " + std::to_string(actual.image.nPackets) + " packets, sum 0x" +
                  Hex(actual.image.nChecksum, 8) + " instead of " + std::to_string(expected.image.nPackets) +
                  " packets, sum 0x" + Hex(expected.image.nChecksum, 8) + "\n";
    }
    // One message covers both the flag and the text, so it does not tell which of them differs.
    if (actual.bTempOffsetFault != expected.bTempOffsetFault || actual.strTempOffset != expected.strTempOffset) {
        strOut += "temperature offset differs\n";
    }
    if (actual.bCalibrationAccepted != expected.bCalibrationAccepted) strOut += "calibration acceptance differs\n";
    return strOut;
}

void PrintTo(const CSimNvram& nvram, std::ostream* pStream) {
    uint32_t nSum = 0;
    for (const uint8_t nByte : nvram.Memory()) {
        // The order of the bytes counts: 1, 2 gives 33 and 2, 1 gives 63. The unsigned sum wraps
        // at 32 bits, so equal hashes hint at equal memories but do not prove it.
        nSum = nSum * 31 + nByte;
    }
    *pStream << "nvram{" << nvram.Layout().size() << " block items, " << nvram.Records().size() << " records, hash 0x"
             << Hex(nSum, 8) << "}";
}

// GoogleTest finds PrintTo through the argument's namespace, so it has to stay in the namespace of
// SimState and out of the unnamed one above.
void PrintTo(const SimState& state, std::ostream* pStream) {
    *pStream << "{" << SimModeName(state.eMode) << ", " << DescribeSettings(state.settings) << " (kept "
             << DescribeSettings(state.kept) << "), firmware " << VersionText(state.installed)
             << (state.bFirmwareValid ? "" : " (erased)") << ", image " << state.image.nPackets << " packets, ";
    PrintTo(state.nvram, pStream);
    *pStream << "}";
}
