#include "app/upgrade_app.h"
#include "identify/system_configuration.h"
#include "protocol/firmware_version.h"
#include "protocol/instrument_commands.h"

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
    const WakeUpAnswer eAnswer = WakeUpInstrument();
    if (eAnswer != WakeUpAnswer::Banner) {
        return eAnswer;
    }
    ExamineSerialNumberLine(listing.nSerialNumber);
    m_app.m_serial.WriteString(kCmdShowConfig);
    for (int nLine = 0; nLine < kConfigurationLineLimit; ++nLine) {
        ReadLine();
        if (LineContains(kPrompt)) {
            break;
        }
        ExamineSerialNumberLine(listing.nSerialNumber);
        if (!listing.bVersionRead) {
            listing.bVersionRead = ExamineFirmwareVersionLine(listing.nFwMajor, listing.nFwMinor);
        }
    }
    return eAnswer;
}
