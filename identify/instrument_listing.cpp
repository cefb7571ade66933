#include "session/upgrade_app.h"

#include <cstdint>

#include "identify/system_configuration.h"
#include "protocol/firmware_version.h"
#include "protocol/instrument_commands.h"
#include "protocol/reply_lines.h"

WakeUpAnswer CSystemConfiguration::ReadListings(InstrumentListing& listing) {
    listing = {};
    const WakeUpAnswer eAnswer = WakeUpInstrument();
    if (eAnswer != WakeUpAnswer::Banner) {
        return eAnswer;
    }
    listing.nSerialNumber = ReadSerialNumber();
    listing.bVersionRead = ReadFirmwareVersion(listing.nFwMajor, listing.nFwMinor);
    m_app.m_serial.WriteString(kCmdShowMatrix);
    ReadMatrixRows(listing.vecMatrix);
    // What follows the rows is taken too, so the next command starts on a
    // quiet line.
    m_app.m_serial.WaitForChar(kPromptChar, static_cast<uint32_t>(m_app.m_nCommTimeout));
    return eAnswer;
}

WakeUpAnswer CSystemConfiguration::ReadIdentity(InstrumentListing& listing) {
    listing = {};
    // Drained to silence: a unit just powered may answer with two banners.
    const WakeUpAnswer eAnswer = WakeUpInstrument();
    if (eAnswer != WakeUpAnswer::Banner) {
        return eAnswer;
    }
    ExamineSerialNumberLine(listing.nSerialNumber);
    m_app.m_serial.WriteString(kCmdShowConfig);
    // The serial number comes before the version; once that is there the
    // rest goes by its prompt, not by a wait for silence.
    if (ReadLinesUntilMark(m_app.m_serial, m_szLine, sizeof m_szLine, kPrompt, kConfigurationLineLimit,
                           [this, &listing](const char*) {
                               ExamineSerialNumberLine(listing.nSerialNumber);
                               listing.bVersionRead = ExamineFirmwareVersionLine(listing.nFwMajor, listing.nFwMinor);
                               return !listing.bVersionRead;
                           })) {
        return eAnswer;
    }
    m_app.m_serial.WaitForChar(kPromptChar, static_cast<uint32_t>(m_app.m_nCommTimeout));
    return eAnswer;
}
