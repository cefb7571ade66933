/*
 * Wakes the instrument over the application's port, tells running firmware from boot code by the
 * answer, and decides whether the upgrade may go on. GetSystemConfiguration drives the sequence
 * and turns each failure into a message, an empty text meaning go on. The line reads share one
 * buffer, m_szLine, so a helper that examines a line sees whatever the last read left there, which
 * makes the order of calls matter. What is learnt goes into the application's fields, which the
 * later steps read.
 */
#include "identify/system_configuration.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "session/upgrade_app.h"
#include "protocol/decimal_text.h"
#include "identify/eligibility.h"
#include "platform/clock.h"
#include "protocol/firmware_version.h"
#include "protocol/instrument_commands.h"
#include "protocol/reply_lines.h"

namespace {

constexpr const char* kStatusReading = "Getting System Configuration, Please Wait.";
constexpr const char* kLostConnection = "Unable to download firmware\nLost connection to ADCP";
constexpr const char* kUnexpectedResponse = "Unable to download firmware\nUnexpected response from ADCP";
constexpr const char* kRestoreNeedsFirmware =
    "Unable to restore the calibration.\nThe instrument is in its boot code: upgrade it first, then write the\n"
    "archived capture back.";
constexpr const char* kCannotReadVersion = "Unable to download firmware\nCannot read firmware version from ADCP";

// The instrument needs this long after the break before it listens.
constexpr uint32_t kAfterBreakMillis = 300;
// The banner's line with the maker's name holds this word whatever the model.
constexpr const char* kBannerWord = "Sonics";

// The port is closed on every way out of the read.
class CPortCloser {
public:
    explicit CPortCloser(CSerial& serial) : m_serial(serial) {}
    ~CPortCloser() { m_serial.Close(); }
    // A copy would close the port as well, and at the end of its own life, perhaps in the middle
    // of the read.
    CPortCloser(const CPortCloser&) = delete;
    CPortCloser& operator=(const CPortCloser&) = delete;

private:
    CSerial& m_serial;
};

}  // namespace

CSystemConfiguration::CSystemConfiguration(CUpgradeApp& app, StatusTextFn fnStatusText)
    : m_app(app), m_fnStatusText(std::move(fnStatusText)) {}

bool CSystemConfiguration::ReadLine() { return m_app.m_serial.ReadLine(m_szLine, sizeof m_szLine) != nullptr; }

bool CSystemConfiguration::LineContains(const char* pszText) const { return std::strstr(m_szLine, pszText) != nullptr; }

void CSystemConfiguration::ExamineSerialNumberLine(int& nSerialNumber) const {
    ParseSerialNumberLine(m_szLine, nSerialNumber);
}

WakeUpAnswer CSystemConfiguration::WakeUpInstrument() {
    CSerial& serial = m_app.m_serial;
    // A break that cannot be sent counts as silence, so the user gets the lost-connection message.
    if (serial.SendBreak(kBreakMillis) != 1) {
        return WakeUpAnswer::Silent;
    }
    platform::Sleep(kAfterBreakMillis);

    // A prompt that no line end follows still counts: the timed-out read
    // leaves it in the buffer.
    bool bAwake = false;
    bool bHeardAnything = false;
    for (int nLine = 0; nLine < kWakeupLineLimit && !bAwake; ++nLine) {
        // The read comes first because the buffer test looks at what it left. Text that timed out
        // without a line end makes the answer Unexpected rather than Silent.
        bHeardAnything |= ReadLine() || m_szLine[0] != '\0';
        bAwake = LineContains(kBannerWord) || LineContains(kPrompt);
    }
    if (!bAwake) {
        return bHeardAnything ? WakeUpAnswer::Unexpected : WakeUpAnswer::Silent;
    }
    // The rest of the banner is dropped so that it is not taken for the next command's answer.
    // m_szLine still holds the line that ended the loop, and the test below and ReadSerialNumber
    // both need it.
    serial.FlushInput();
    return LineContains(kPrompt) ? WakeUpAnswer::BootPrompt : WakeUpAnswer::Banner;
}

int CSystemConfiguration::ReadSerialNumber() {
    int nSerialNumber = -1;
    // Has to come before the command: the wake-up's last line may name the serial number, and the
    // first line of the listing overwrites it.
    ExamineSerialNumberLine(nSerialNumber);
    m_app.m_serial.WriteString(kCmdShowConfig);
    ReadLinesUntilMark(m_app.m_serial, m_szLine, sizeof m_szLine, kPrompt, kConfigurationLineLimit,
                       [this, &nSerialNumber](const char*) {
                           ExamineSerialNumberLine(nSerialNumber);
                           // Reading on after a match takes the listing up to its prompt, so the
                           // next "PS0" does not meet the rest of this one.
                           return true;
                       });
    return nSerialNumber;
}

bool CSystemConfiguration::ExamineFirmwareVersionLine(int& nMajor, int& nMinor) const {
    return LineContains(kFirmwareVersionMark) && ParseFirmwareVersionLine(m_szLine, nMajor, nMinor);
}

bool CSystemConfiguration::ReadFirmwareVersion(int& nMajor, int& nMinor) {
    m_app.m_serial.WriteString(kCmdShowConfig);
    // The read ends at the version's line, not at the prompt. The remaining lines stay unread
    // until ReadMatrixRows passes over them in search of its header.
    return ReadLinesUntilMark(m_app.m_serial, m_szLine, sizeof m_szLine, kFirmwareVersionMark, kVersionLineLimit) &&
           ParseFirmwareVersionLine(m_szLine, nMajor, nMinor);
}

std::string CSystemConfiguration::GetSystemConfiguration() {
    CSerial& serial = m_app.m_serial;
    CPortCloser closer(serial);
    if (m_fnStatusText) {
        m_fnStatusText(kStatusReading);
    }

    switch (WakeUpInstrument()) {
        case WakeUpAnswer::Silent: return kLostConnection;
        case WakeUpAnswer::Unexpected: return kUnexpectedResponse;
        case WakeUpAnswer::BootPrompt:
            // The prompt without the banner: the boot code, if it answers its probe.
            serial.WriteBytes(kCmdBootProbe.data(), kCmdBootProbe.size());
            if (serial.WaitForChar(kBootProbeAnswer, static_cast<uint32_t>(m_app.m_nCommTimeout)) != 1) {
                return kUnexpectedResponse;
            }
            serial.FlushInput();
            m_app.m_bInBootCode = true;
            if (m_app.m_bRestoreOnly) {
                return kRestoreNeedsFirmware;
            }
            // Boot code goes on without the eligibility rules or a matrix capture, and the
            // application's version and serial number fields stay as they were.
            return {};
        case WakeUpAnswer::Banner: break;
    }
    return ReadVersionAndDecide(ReadSerialNumber());
}

std::string CSystemConfiguration::ReadVersionAndDecide(int nSerialNumber) {
    int nMajor = 0;
    int nMinor = 0;
    if (!ReadFirmwareVersion(nMajor, nMinor)) {
        return kCannotReadVersion;
    }
    // Set before the checks below, because the leftover question and the refusal of another
    // instrument's files read these fields.
    m_app.m_nSerialNumber = nSerialNumber;
    m_app.m_nFwMajor = static_cast<uint8_t>(nMajor);
    m_app.m_nFwMinor = static_cast<uint8_t>(nMinor);

    std::string strRefusal = ApplyEligibilityRules(m_app, nMajor, nMinor, nSerialNumber);
    if (!strRefusal.empty()) {
        return strRefusal;
    }
    // Comes before the archive and the capture: CaptureTransformMatrix would otherwise offer to
    // keep a matrix file that belongs to another instrument.
    strRefusal = RefuseOtherInstrumentsLeftovers();
    if (strRefusal.empty()) {
        strRefusal = ConsultArchive();
    }
    if (!strRefusal.empty()) {
        return strRefusal;
    }
    // The download would destroy a matrix that nobody saved.
    if (CaptureTransformMatrix() == MatrixCapture::Failed) {
        return kLostConnection;
    }
    return {};
}
