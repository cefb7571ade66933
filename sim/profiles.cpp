/*
 * Turns a text such as "golden?baud=19200&seed=7" into a complete SimProfile. ParseSimTarget cuts
 * off the name, FindSimProfile matches it against a constant table and FromRow copies the row out,
 * then each field=value pair goes through ApplySimOverride, which finds the field in a second
 * table and runs its parser. Pairs take effect from left to right, so a later value for the same
 * field replaces an earlier one. Both tables are constant and nothing else is shared, so each
 * caller works on a profile of its own.
 */
#include "sim/profiles.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <utility>

namespace {

// Plain pointers and numbers instead of std::string let the whole table be constexpr. Whatever has
// no column here, such as the delays, the access word and the faults, keeps its default from
// SimProfile.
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
// Values are matched to ProfileRow's members by position, so a new member needs its column at the
// same place in every row. Names have to be lower case, because FindSimProfile lowers only the
// text it is asked for, and unique, because the first match is returned.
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
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char can hold for bytes above 127.
    std::transform(str.begin(), str.end(), str.begin(), [](unsigned char ch) { return std::tolower(ch); });
    return str;
}

// Succeeds only when the whole text is one number that fits T. For a uint8_t, "300" is out of
// range and "-1" has no valid start; empty text fails as well. With "12x" the 12 is already stored
// in nOut when the leftover "x" makes the result false, so nOut must not be relied on after a
// failure.
template <typename T>
bool ParseNumber(const std::string& strValue, T& nOut) {
    const char* pEnd = strValue.data() + strValue.size();
    const auto result = std::from_chars(strValue.data(), pEnd, nOut);
    return result.ec == std::errc() && result.ptr == pEnd;
}

// Any text outside the two lists is refused and leaves bOut as it was.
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

// std::stod reports text without a number, or one out of range, by throwing, which becomes false
// here. It also stops quietly at the first character it cannot use, so nUsed is compared with the
// length to refuse "0.1x".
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
    // The image version starts out equal to the firmware version. Overriding "major" or "minor"
    // later does not move it; that takes "image_major" and "image_minor".
    profile.nImageMajor = row.nMajor;
    profile.nImageMinor = row.nMinor;
    // The serial numbers in the table all differ, so each profile starts from its own seed. A
    // later "serial" override leaves the seed alone.
    profile.nSeed = static_cast<uint64_t>(row.nSerial);
    return profile;
}

// Reads "3+7+12" as the ids 3, 7 and 12. The list replaces what vecOut held, and one bad piece
// fails the whole text, by which time vecOut may hold the ids before it.
bool ParseIdList(const std::string& strValue, std::vector<uint8_t>& vecOut) {
    vecOut.clear();
    size_t nStart = 0;
    // The <= lets the loop run once more at the very end of the text, so "3+" yields an empty last
    // piece and is refused, as is an empty value. After a plain "3", nStart is 2, past the size of
    // 1, and the loop ends.
    while (nStart <= strValue.size()) {
        // Without a further '+', find returns npos; cutting it down to the size keeps nEnd + 1
        // below from wrapping round to 0.
        const size_t nEnd = std::min(strValue.find('+', nStart), strValue.size());
        uint8_t nId = 0;
        if (!ParseNumber(strValue.substr(nStart, nEnd - nStart), nId)) return false;
        vecOut.push_back(nId);
        nStart = nEnd + 1;
    }
    return true;
}

// Reads "5:2" as two times for item 5. The entry is added to the map, so several overrides can
// name different items, while a second one for the same item replaces its count.
bool ParseRefusal(const std::string& strValue, std::map<uint8_t, int>& mapOut) {
    const size_t nColon = strValue.find(':');
    uint8_t nId = 0;
    int nTimes = 0;
    if (nColon == std::string::npos || !ParseNumber(strValue.substr(0, nColon), nId) ||
        !ParseNumber(strValue.substr(nColon + 1), nTimes)) {
        return false;
    }
    mapOut[nId] = nTimes;
    return true;
}

// A lambda without captures converts to a plain function pointer, which keeps the table constexpr.
// An entry returns false to refuse a value and may have changed the profile by then, since range
// checks such as the one for "parity" run after the number is stored. ApplySimOverride therefore
// hands it a copy.
struct OverrideField {
    const char* pszName;
    bool (*pfnApply)(SimProfile& profile, const std::string& strValue);
};

// clang-format off
constexpr OverrideField kOverrides[] = {
    {"baud", [](SimProfile& p, const std::string& v) { return ParseNumber(v, p.settings.nBaudRate) && p.settings.nBaudRate > 0; }},
    {"parity", [](SimProfile& p, const std::string& v) { return ParseNumber(v, p.settings.nParity) && p.settings.nParity <= 4; }},
    {"stop", [](SimProfile& p, const std::string& v) { return ParseNumber(v, p.settings.nStopBits) && p.settings.nStopBits <= 2; }},
    {"serial", [](SimProfile& p, const std::string& v) { return ParseNumber(v, p.nSerialNumber); }},
    {"major", [](SimProfile& p, const std::string& v) { return ParseNumber(v, p.nFwMajor); }},
    {"minor", [](SimProfile& p, const std::string& v) { return ParseNumber(v, p.nFwMinor); }},
    {"model", [](SimProfile& p, const std::string& v) { p.strModelLine = v; return true; }},
    {"boot", [](SimProfile& p, const std::string& v) { return ParseFlag(v, p.bStartInBootCode); }},
    {"eeprom", [](SimProfile& p, const std::string& v) { return ParseFlag(v, p.bHasEeprom); }},
    {"serialitem", [](SimProfile& p, const std::string& v) { return ParseFlag(v, p.bHasSerialNumberItem); }},
    {"tempfault", [](SimProfile& p, const std::string& v) { return ParseFlag(v, p.bTempOffsetFault); }},
    {"access", [](SimProfile& p, const std::string& v) { p.strAccessWord = v; return !v.empty(); }},
    {"feature", [](SimProfile& p, const std::string& v) {
        const std::string str = Lower(v);
        // Unknown text also stores Block here, which does no harm because the return below then
        // refuses the value and the changed copy is dropped.
        p.eFeatureForm = str == "record" ? SimFeatureForm::Record : SimFeatureForm::Block;
        return str == "block" || str == "record"; }},
    {"receive", [](SimProfile& p, const std::string& v) {
        // Past this check the value is exactly one character long, so v[0] exists.
        if (v != "%" && v != "$") return false;
        p.chReceiveCommand = v[0];
        return true; }},
    {"missing", [](SimProfile& p, const std::string& v) { return ParseIdList(v, p.vecMissingItems); }},
    {"wakeup", [](SimProfile& p, const std::string& v) { return ParseNumber(v, p.nWakeupDelayMillis); }},
    {"delay", [](SimProfile& p, const std::string& v) { return ParseNumber(v, p.nAnswerDelayMillis); }},
    {"seed", [](SimProfile& p, const std::string& v) { return ParseNumber(v, p.nSeed); }},
    {"image_major", [](SimProfile& p, const std::string& v) { return ParseNumber(v, p.nImageMajor); }},
    {"image_minor", [](SimProfile& p, const std::string& v) { return ParseNumber(v, p.nImageMinor); }},
    {"power_after_packets", [](SimProfile& p, const std::string& v) { return ParseNumber(v, p.faults.nPowerLossAfterPackets); }},
    {"power_at", [](SimProfile& p, const std::string& v) { p.faults.strPowerLossStep = v; return !v.empty(); }},
    {"torn_write", [](SimProfile& p, const std::string& v) { return ParseNumber(v, p.faults.nTornWrite); }},
    {"power_occurrence", [](SimProfile& p, const std::string& v) { return ParseNumber(v, p.faults.nPowerLossOccurrence); }},
    {"refuse", [](SimProfile& p, const std::string& v) { return ParseRefusal(v, p.faults.mapRefuseItem); }},
    {"corrupt", [](SimProfile& p, const std::string& v) { return ParseRefusal(v, p.faults.mapCorruptItem); }},
    {"matrix_not_taken", [](SimProfile& p, const std::string& v) { return ParseNumber(v, p.faults.nMatrixNotTaken); }},
    {"hang_item", [](SimProfile& p, const std::string& v) { return ParseNumber(v, p.faults.nHangAfterItem); }},
    {"hang_times", [](SimProfile& p, const std::string& v) { return ParseNumber(v, p.faults.nHangTimes); }},
    {"slow", [](SimProfile& p, const std::string& v) { return ParseNumber(v, p.faults.nExtraDelayMillis); }},
    {"trickle", [](SimProfile& p, const std::string& v) { return ParseNumber(v, p.faults.nTrickleMillis); }},
    {"noise", [](SimProfile& p, const std::string& v) { return ParseDouble(v, p.faults.dNoiseRate) && p.faults.dNoiseRate >= 0; }},
};
// clang-format on

}  // namespace

std::vector<std::string> SimProfileNames() {
    std::vector<std::string> vecNames;
    for (const ProfileRow& row : kProfiles) {
        vecNames.emplace_back(row.pszName);
    }
    return vecNames;
}

// The result is a fresh copy, so overriding its fields leaves the table as it is.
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
    for (const OverrideField& field : kOverrides) {
        if (strKey == field.pszName) {
            // Work on a copy keeps a refused value from leaving traces. For "parity" and "9" the
            // parser stores 9, the check against 4 fails, and the caller's profile still has its
            // old parity.
            SimProfile changed = profile;
            if (!field.pfnApply(changed, strValue)) {
                return false;
            }
            profile = std::move(changed);
            return true;
        }
    }
    return false;
}

// On failure strError is set and the half-changed profile is dropped; on success strError is not
// touched.
std::optional<SimProfile> ParseSimTarget(const std::string& strTarget, std::string& strError) {
    const size_t nQuery = strTarget.find('?');
    // Without a '?' nQuery is npos, and substr then takes the whole text as the name.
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
    // Unlike the id list, the loop stops at the end of the text, so "golden?" and a trailing '&'
    // are accepted. An empty pair in the middle, as in "baud=9600&&seed=7", has no '=' and is an
    // error.
    while (nStart < strTarget.size()) {
        const size_t nEnd = std::min(strTarget.find('&', nStart), strTarget.size());
        const std::string strPair = strTarget.substr(nStart, nEnd - nStart);
        const size_t nEquals = strPair.find('=');
        // The first '=' divides the pair, so a value may contain further ones. It cannot contain
        // '&', which has already ended the pair.
        if (nEquals == std::string::npos ||
            !ApplySimOverride(*profile, strPair.substr(0, nEquals), strPair.substr(nEquals + 1))) {
            strError = "cannot apply \"" + strPair + "\" to the simulated instrument";
            return std::nullopt;
        }
        nStart = nEnd + 1;
    }
    return profile;
}
