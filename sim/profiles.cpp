#include "sim/profiles.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

struct ProfileRow {
    const char* pszName;
    const char* pszModelLine;
    uint8_t nMajor;
    uint8_t nMinor;
    int nSerial;
    uint32_t nBaud;
    uint8_t nParity;
    bool bBootCode;
    bool bEeprom;
    bool bSerialItem;
    SimFeatureForm eFeature;
    char chReceive;
};

using enum SimFeatureForm;
constexpr ProfileRow kProfiles[] = {
    // name                model line                       ver      s/n   baud  par boot  eeprom s/n-item feature rx
    {"stalwart-8.06", "Stalwart Broadband ADCP", 8, 6, 1211, 9600, 0, false, true, true, Block, '%'},
    {"stalwart-8.30", "Stalwart Broadband ADCP", 8, 30, 1388, 9600, 0, false, true, true, Block, '$'},
    {"corvane-9.10", "Corvane Broadband ADCP", 9, 10, 3120, 9600, 0, false, true, true, Block, '$'},
    {"orvieta-10.05", "Orvieta Broadband ADCP", 10, 5, 4410, 9600, 0, false, true, true, Record, '$'},
    {"orvieta-10.20", "Orvieta Broadband ADCP", 10, 20, 4522, 9600, 0, false, true, true, Block, '$'},
    {"horizontal-11.10", "Stalwart Horizontal ADCP", 11, 10, 5034, 9600, 0, false, true, true, Block, '$'},
    {"stalwart-16.05", "Stalwart Broadband ADCP", 16, 5, 2014, 9600, 0, false, true, true, Record, '$'},
    {"stalwart-16.30", "Stalwart Broadband ADCP", 16, 30, 2240, 9600, 0, false, true, true, Block, '$'},
    {"quorel-19.10", "Quorel Broadband ADCP", 19, 10, 6102, 9600, 0, false, true, true, Block, '$'},
    {"dorado-30.05", "Dorado-X ADCP", 30, 5, 7007, 9600, 0, false, true, true, Block, '$'},
    {"express-43.12", "Stalwart Express ADCP", 43, 12, 8123, 9600, 0, false, true, true, Block, '$'},
    {"unknown-12.01", "Broadband ADCP", 12, 1, 9001, 9600, 0, false, true, true, Block, '$'},
    {"golden", "Stalwart Broadband ADCP", 16, 5, 2013, 9600, 0, false, true, true, Record, '$'},
    {"boot-code", "Stalwart Broadband ADCP", 16, 30, 2301, 9600, 0, true, true, true, Block, '$'},
    {"even-19200", "Stalwart Broadband ADCP", 16, 30, 2402, 19200, platform::EVENPARITY, false, true, true, Block, '$'},
    {"no-eeprom", "Corvane Broadband ADCP", 9, 10, 3177, 9600, 0, false, false, true, Block, '$'},
    {"no-serial-number", "Stalwart Broadband ADCP", 16, 5, 2099, 9600, 0, false, true, false, Record, '$'},
};

std::string Lower(std::string str) {
    std::transform(str.begin(), str.end(), str.begin(), [](unsigned char ch) { return std::tolower(ch); });
    return str;
}

template <typename T>
bool ParseNumber(const std::string& strValue, T& nOut) {
    const char* pEnd = strValue.data() + strValue.size();
    const auto result = std::from_chars(strValue.data(), pEnd, nOut);
    return result.ec == std::errc() && result.ptr == pEnd;
}

bool ParseFlag(const std::string& strValue, bool& bOut) {
    const std::string str = Lower(strValue);
    if (str == "1" || str == "yes" || str == "true" || str == "on") {
        bOut = true;
        return true;
    }
    if (str == "0" || str == "no" || str == "false" || str == "off") {
        bOut = false;
        return true;
    }
    return false;
}

bool ParseDouble(const std::string& strValue, double& dOut) {
    try {
        size_t nUsed = 0;
        dOut = std::stod(strValue, &nUsed);
        return nUsed == strValue.size();
    } catch (...) {
        return false;
    }
}

SimProfile FromRow(const ProfileRow& row) {
    SimProfile profile;
    profile.strName = row.pszName;
    profile.strModelLine = row.pszModelLine;
    profile.nFwMajor = row.nMajor;
    profile.nFwMinor = row.nMinor;
    profile.nSerialNumber = row.nSerial;
    profile.settings.nBaudRate = row.nBaud;
    profile.settings.nParity = row.nParity;
    profile.bStartInBootCode = row.bBootCode;
    profile.bHasEeprom = row.bEeprom;
    profile.bHasSerialNumberItem = row.bSerialItem;
    profile.eFeatureForm = row.eFeature;
    profile.chReceiveCommand = row.chReceive;
    profile.nImageMajor = row.nMajor;
    profile.nImageMinor = row.nMinor;
    profile.nSeed = static_cast<uint64_t>(row.nSerial);
    return profile;
}

}  // namespace

std::vector<std::string> SimProfileNames() {
    std::vector<std::string> vecNames;
    for (const ProfileRow& row : kProfiles) {
        vecNames.emplace_back(row.pszName);
    }
    return vecNames;
}

std::optional<SimProfile> FindSimProfile(const std::string& strName) {
    const std::string strWanted = Lower(strName);
    for (const ProfileRow& row : kProfiles) {
        if (strWanted == row.pszName) {
            return FromRow(row);
        }
    }
    return std::nullopt;
}

bool ApplySimOverride(SimProfile& profile, const std::string& strField, const std::string& strValue) {
    const std::string strKey = Lower(strField);
    SimFaults& faults = profile.faults;
    if (strKey == "baud") return ParseNumber(strValue, profile.settings.nBaudRate) && profile.settings.nBaudRate > 0;
    if (strKey == "parity") return ParseNumber(strValue, profile.settings.nParity) && profile.settings.nParity <= 4;
    if (strKey == "stop") return ParseNumber(strValue, profile.settings.nStopBits) && profile.settings.nStopBits <= 2;
    if (strKey == "serial") return ParseNumber(strValue, profile.nSerialNumber);
    if (strKey == "major") return ParseNumber(strValue, profile.nFwMajor);
    if (strKey == "minor") return ParseNumber(strValue, profile.nFwMinor);
    if (strKey == "boot") return ParseFlag(strValue, profile.bStartInBootCode);
    if (strKey == "eeprom") return ParseFlag(strValue, profile.bHasEeprom);
    if (strKey == "serialitem") return ParseFlag(strValue, profile.bHasSerialNumberItem);
    if (strKey == "tempfault") return ParseFlag(strValue, profile.bTempOffsetFault);
    if (strKey == "access") {
        profile.strAccessWord = strValue;
        return !strValue.empty();
    }
    if (strKey == "model") {
        profile.strModelLine = strValue;
        return true;
    }
    if (strKey == "feature") {
        const std::string str = Lower(strValue);
        if (str != "block" && str != "record") return false;
        profile.eFeatureForm = str == "block" ? SimFeatureForm::Block : SimFeatureForm::Record;
        return true;
    }
    if (strKey == "receive") {
        if (strValue != "%" && strValue != "$") return false;
        profile.chReceiveCommand = strValue[0];
        return true;
    }
    if (strKey == "missing") {
        profile.vecMissingItems.clear();
        size_t nStart = 0;
        while (nStart <= strValue.size()) {
            const size_t nEnd = std::min(strValue.find('+', nStart), strValue.size());
            uint8_t nId = 0;
            if (!ParseNumber(strValue.substr(nStart, nEnd - nStart), nId)) return false;
            profile.vecMissingItems.push_back(nId);
            nStart = nEnd + 1;
        }
        return true;
    }
    if (strKey == "wakeup") return ParseNumber(strValue, profile.nWakeupDelayMillis);
    if (strKey == "delay") return ParseNumber(strValue, profile.nAnswerDelayMillis);
    if (strKey == "seed") return ParseNumber(strValue, profile.nSeed);
    if (strKey == "image_major") return ParseNumber(strValue, profile.nImageMajor);
    if (strKey == "image_minor") return ParseNumber(strValue, profile.nImageMinor);
    if (strKey == "power_after_packets") return ParseNumber(strValue, faults.nPowerLossAfterPackets);
    if (strKey == "power_at") {
        faults.strPowerLossStep = strValue;
        return true;
    }
    if (strKey == "power_occurrence") return ParseNumber(strValue, faults.nPowerLossOccurrence);
    if (strKey == "refuse") {
        const size_t nColon = strValue.find(':');
        uint8_t nId = 0;
        int nTimes = 0;
        if (nColon == std::string::npos || !ParseNumber(strValue.substr(0, nColon), nId) ||
            !ParseNumber(strValue.substr(nColon + 1), nTimes)) {
            return false;
        }
        faults.mapRefuseItem[nId] = nTimes;
        return true;
    }
    if (strKey == "hang_item") return ParseNumber(strValue, faults.nHangAfterItem);
    if (strKey == "hang_times") return ParseNumber(strValue, faults.nHangTimes);
    if (strKey == "slow") return ParseNumber(strValue, faults.nExtraDelayMillis);
    if (strKey == "noise") return ParseDouble(strValue, faults.dNoiseRate) && faults.dNoiseRate >= 0;
    return false;
}

std::optional<SimProfile> ParseSimTarget(const std::string& strTarget, std::string& strError) {
    const size_t nQuery = strTarget.find('?');
    const std::string strName = strTarget.substr(0, nQuery);
    std::optional<SimProfile> profile = FindSimProfile(strName);
    if (!profile) {
        strError = "no simulated instrument named \"" + strName + "\"";
        return std::nullopt;
    }
    if (nQuery == std::string::npos) {
        return profile;
    }
    size_t nStart = nQuery + 1;
    while (nStart < strTarget.size()) {
        const size_t nEnd = std::min(strTarget.find('&', nStart), strTarget.size());
        const std::string strPair = strTarget.substr(nStart, nEnd - nStart);
        const size_t nEquals = strPair.find('=');
        if (nEquals == std::string::npos ||
            !ApplySimOverride(*profile, strPair.substr(0, nEquals), strPair.substr(nEquals + 1))) {
            strError = "cannot apply \"" + strPair + "\" to the simulated instrument";
            return std::nullopt;
        }
        nStart = nEnd + 1;
    }
    return profile;
}
