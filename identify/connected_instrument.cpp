/*
 * Words the identification's outcome as one sentence. A boot prompt and silence each have a fixed
 * answer; any other outcome needs a banner with a version that was read, or the text says that
 * Next reads it again. Only then are model, serial number and firmware put together, with an
 * ending that depends on whether this run upgrades or only restores.
 */
#include "identify/connected_instrument.h"

#include <cstdio>

#include "session/upgrade_app.h"
#include "identify/eligibility.h"
#include "protocol/firmware_version.h"

std::string ConnectedInstrumentText(const CUpgradeApp& app, WakeUpAnswer eAnswer, const InstrumentListing& listing) {
    const std::string strAfter = app.m_strUnit + " " + app.m_strVersion;
    switch (eAnswer) {
        case WakeUpAnswer::BootPrompt:
            return "On the line: a unit in its boot code; its serial number and model are read after the download of " +
                   strAfter + ".";
        case WakeUpAnswer::Silent: return "On the line: nothing answered the wake-up; Next tries again.";
        case WakeUpAnswer::Unexpected:
        case WakeUpAnswer::Banner: break;
    }
    if (eAnswer != WakeUpAnswer::Banner || !listing.bVersionRead) {
        return "On the line: an instrument that did not give its firmware version; Next reads it again.";
    }
    // Null for a major version outside the model table, such as 12, which gets the fallback
    // wording below; a negative serial number likewise means none was given.
    const char* pszModel = ModelOfMajor(listing.nFwMajor);
    char szText[256];
    std::snprintf(szText, sizeof szText, "On the line: %s, serial number %s, firmware %s",
                  pszModel ? pszModel : "a model this program does not know",
                  listing.nSerialNumber >= 0 ? std::to_string(listing.nSerialNumber).c_str() : "not given",
                  FirmwareVersionText(listing.nFwMajor, listing.nFwMinor).c_str());
    if (app.m_bRestoreOnly) {
        return szText + std::string("; its firmware stays, the archived capture is written back.");
    }
    return szText + std::string(" now, ") + strAfter + " after the upgrade.";
}
