#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "session/upgrade_app.h"
#include "protocol/instrument_commands.h"
#include "protocol/reply_text.h"
#include "protocol/settings_command.h"
#include "upgrade/firmware_check.h"
#include "upgrade/srecord_packet.h"
#include "upgrade/upgrade_engine.h"

namespace {

constexpr const char* kDownloadText =
    "Downloading firmware. DO NOT INTERUPT\n\nIf this does not complete\n     - Cycle the ADCP power\n"
    "     - Run Sondrel again\n     - If asked, use the data in temporary files\n";
constexpr const char* kNotSRecordsText = " does not appear to contain valid Motorola SRecords.";
constexpr const char* kInvalidDataText = "Invalid data found in firmware file\n\nDownload aborted";
constexpr const char* kInvalidResponseFormat = "Invalid response received from ADCP:\n%s\n\nDownload aborted";
constexpr const char* kWakeupFailedText = "Failed to wakeup.";
constexpr const char* kBootCodeFailedText = "Failed to get into boot code.";
constexpr const char* kResponseTimeoutText = "Response Timeout";

// An answer to a packet is read up to this many characters.
constexpr size_t kAnswerMaximum = 25;
constexpr size_t kAnswerBufferSize = kAnswerMaximum + 1;

// A rate the boot code has no command for leaves the boot code's own
// command in the buffer, with a second carriage return.
std::string BootRateCommand(int32_t nBaudRate) {
    const auto nRate = static_cast<uint32_t>(nBaudRate);
    return HasBaudRateCode(nRate) ? FormatBaudCommand(nRate) : std::string(kCmdBootCode) + "\r";
}

// The firmware file is not used again in the run.
class CCloseOnExit {
public:
    explicit CCloseOnExit(CBackupFile& file) : m_file(file) {}
    ~CCloseOnExit() { m_file.Abort(); }
    CCloseOnExit(const CCloseOnExit&) = delete;
    CCloseOnExit& operator=(const CCloseOnExit&) = delete;

private:
    CBackupFile& m_file;
};

}  // namespace

bool CUpgradeEngine::DownloadFirmware(const std::string& strPath) {
    CCloseOnExit closeFile(m_firmwareFile);
    // Shared, so the runs of a fleet download one package's file side by
    // side, while no writer can change it under them.
    if (!m_firmwareFile.Open(strPath, platform::FileOpenMode::ReadShared)) {
        return EndWithError(FirmwareOpenErrorText(strPath, m_app.m_strPackageDir));
    }
    switch (CheckFirmwareFile(m_firmwareFile)) {
        case FirmwareCheck::Sound: break;
        case FirmwareCheck::NotSRecords: return EndWithError(strPath + kNotSRecordsText);
        case FirmwareCheck::InvalidData: return EndWithError(kInvalidDataText);
    }
    // The check has read the file; the packets are read from its start again.
    if (!m_firmwareFile.Open(strPath, platform::FileOpenMode::ReadShared)) {
        return EndWithError(FirmwareOpenErrorText(strPath, m_app.m_strPackageDir));
    }
    m_nFirmwareLength = static_cast<uint32_t>(m_firmwareFile.GetLength());
    m_nFirmwareStart = static_cast<uint32_t>(m_firmwareFile.GetPosition());
    m_nProgressPosition = 0;
    if (!BuildPacket()) {
        return EndWithError(strPath + kNotSRecordsText);
    }
    m_view.SetStepText(kDownloadText);

    CSerial& serial = m_app.m_serial;
    const auto nTimeout = static_cast<uint32_t>(m_app.m_nCommTimeout);
    ReopenPort(m_app.m_nBaudRate);
    serial.SendBreak(kBreakMillis);
    if (serial.WaitForChar(kPromptChar, nTimeout) != 1) {
        return EndWithError(kWakeupFailedText);
    }
    // From here on the instrument runs no firmware until the download ends.
    m_app.m_outcome.bDownloadStarted = true;
    serial.WriteString(kCmdBootCode);
    // From here on the boot code answers, at no parity and one stop bit
    // whatever the link used before.
    RecordPlainFraming();
    ReopenPort(static_cast<int32_t>(kBootCodeBaudRate));
    serial.WriteString(kCmdBootCode);
    if (serial.WaitForChar(kPromptChar, nTimeout) != 1) {
        return EndWithError(kBootCodeFailedText);
    }
    serial.FlushInput();
    serial.WriteString(BootRateCommand(m_app.m_nBaudRate));
    serial.WaitForChar(kPromptChar, nTimeout);
    ReopenPort(m_app.m_nBaudRate);
    serial.WriteString(m_app.m_bUsePercentCommand ? kCmdStartDownloadPercent : kCmdStartDownloadDollar);
    serial.WaitForChar('\n', nTimeout);
    serial.FlushInput();

    if (!SendPackets()) {
        return false;
    }
    serial.Close();
    m_view.ShowProgressBar(false);
    return true;
}

bool CUpgradeEngine::BuildPacket() {
    m_nPacketLength = 0;
    // A line cut by the buffer is no record; its rest would pass for the next.
    if (!ReadRecordLine(m_firmwareFile, m_szRecordLine, sizeof m_szRecordLine)) {
        return false;
    }
    m_nPacketLength = static_cast<int>(BuildSRecordPacket(m_szRecordLine, m_packet, sizeof m_packet));
    return m_nPacketLength != 0;
}

bool CUpgradeEngine::SendPackets() {
    CSerial& serial = m_app.m_serial;
    if (m_nFirmwareLength != 0) {
        m_view.SetProgressRange(0, m_nFirmwareLength);
    }
    m_view.ShowProgressBar(true);

    char szAnswer[kAnswerBufferSize];
    auto fnAcknowledged = [&] {
        if (WaitForAck(szAnswer, sizeof szAnswer)) {
            return true;
        }
        char szMessage[256];
        std::snprintf(szMessage, sizeof szMessage, kInvalidResponseFormat, ShownReplyText(szAnswer).c_str());
        return EndWithError(szMessage);
    };
    // The next record is read and built while the instrument programs the
    // packet just written.
    do {
        serial.WriteBytes(m_packet, static_cast<size_t>(m_nPacketLength));
        if (!BuildPacket()) {
            return EndWithError(kInvalidDataText);
        }
        m_nProgressPosition = static_cast<uint32_t>(m_firmwareFile.GetPosition()) - m_nFirmwareStart;
        m_view.SetProgressPosition(m_nProgressPosition);
        if (!fnAcknowledged()) {
            return false;
        }
    } while (!IsEndRecordType(m_packet[1]));

    serial.WriteBytes(m_packet, static_cast<size_t>(m_nPacketLength));
    if (!fnAcknowledged()) {
        return false;
    }
    m_nProgressPosition = m_nFirmwareLength;
    m_view.SetProgressPosition(m_nProgressPosition);
    serial.WaitForChar(kPromptChar, static_cast<uint32_t>(m_app.m_nCommTimeout));
    return true;
}

bool CUpgradeEngine::WaitForAck(char* pBuffer, size_t nSize) {
    if (nSize == 0) {
        return false;
    }
    const size_t nMaximum = std::min(kAnswerMaximum, nSize - 1);
    const uint32_t nTimeout = 2 * static_cast<uint32_t>(m_app.m_nCommTimeout);
    if (m_app.m_serial.ReadUntil('\n', pBuffer, nMaximum, nTimeout) < 0) {
        std::snprintf(pBuffer, nSize, "%s", kResponseTimeoutText);
    }
    return pBuffer[0] == '\n';
}
