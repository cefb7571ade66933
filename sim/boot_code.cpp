/*
 * Turns the bytes the instrument hands over into boot code behaviour, as command characters or
 * packet bytes according to the instrument's mode. Characters gather in m_strLine until a line end
 * runs them; packet bytes move m_cursor and fill m_vecBody until the checksum byte has the packet
 * checked and added to the image in the instrument's state. Work that changes the line settings or
 * starts the firmware is queued behind the answer with AfterOutput, so the host can still read
 * that answer.
 */
#include "sim/boot_code.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

#include "sim/instrument.h"

namespace {

constexpr const char* kPrompt = "\r\n>";
constexpr size_t kMaxLine = 40;

std::string Upper(std::string str) {
    for (char& ch : str) {
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    return str;
}

}  // namespace

std::string CSimBootCode::WakeupBanner() { return "\r\nBOOT 1.16\r\n*\r\n>"; }

// Clearing m_bTimerPending matters after a break or a power loss, which wipe the instrument's
// timers: with the flag left set, ArmPacketTimeout would never queue a timer again.
void CSimBootCode::Reset() {
    m_strLine.clear();
    m_cursor = {};
    m_vecBody.clear();
    m_bTimerPending = false;
}

void CSimBootCode::StartReceiving() {
    Reset();
    SimState& state = m_instrument.State();
    state.image.Clear();
    // The old firmware is erased before the first packet is programmed.
    state.bFirmwareValid = false;
    m_instrument.EnterMode(SimMode::Receiving);
}

void CSimBootCode::OnByte(uint8_t nByte) {
    if (m_instrument.State().eMode == SimMode::Receiving) {
        OnPacketByte(nByte);
    } else {
        OnCommandByte(nByte);
    }
}

void CSimBootCode::OnCommandByte(uint8_t nByte) {
    if (nByte == 0) {
        // The host's probe for the boot code: a NUL at the start of a line.
        if (m_strLine.empty() && m_instrument.Step("NUL", "<NUL>")) {
            m_instrument.Answer("X");
        }
        return;
    }
    if (nByte == '\r' || nByte == '\n') {
        // The line is moved out before it runs, so the next one starts empty. A CR LF pair runs an
        // empty line second, unless the command started packet reception, where the LF is skipped
        // for not being 0x7F.
        Execute(std::exchange(m_strLine, {}));
        return;
    }
    if (m_strLine.size() < kMaxLine) {
        m_strLine += static_cast<char>(nByte);
    }
}

void CSimBootCode::Execute(const std::string& strLine) {
    const std::string strCommand = Upper(strLine);
    if (strCommand.empty()) {
        if (m_instrument.Step("empty", "<line end>")) {
            m_instrument.Answer(kPrompt);
        }
        return;
    }
    const char chFirst = strCommand[0];
    // Groups commands under the names a power loss can be bound to: "B4" counts as "B" and "CB411"
    // as "CB".
    const std::string strStep = strCommand.rfind("CB", 0) == 0 ? "CB"
                                : chFirst == 'B'               ? "B"
                                : chFirst == 'J'               ? "J020100"
                                                               : strCommand.substr(0, 8);
    if (!m_instrument.Step(strStep, strLine)) {
        return;
    }
    // "B<code>" and the firmware's "CB<code><parity><stop>" both move the
    // boot code's rate; it always talks 8 bits, no parity, one stop bit.
    std::optional<uint32_t> nBaud;
    // An unknown rate code leaves nBaud empty, and the line falls through to ERR 002. Parity and
    // stop codes after "CB" are not looked at.
    if (strCommand.size() == 2 && chFirst == 'B') {
        nBaud = BaudForCode(strCommand[1]);
    } else if (strCommand.size() == 5 && strCommand.rfind("CB", 0) == 0) {
        nBaud = BaudForCode(strCommand[2]);
    }
    if (nBaud) {
        m_instrument.Answer(kPrompt);
        SimLineSettings settings;
        settings.nBaudRate = *nBaud;
        m_instrument.AfterOutput([this, settings] { m_instrument.ChangeSettings(settings); });
        return;
    }
    if (strCommand == "@N") {
        m_instrument.Answer(kPrompt);
        return;
    }
    if (strCommand.size() == 1 && strCommand[0] == m_instrument.Profile().chReceiveCommand) {
        m_instrument.Answer("\r\n");
        StartReceiving();
        return;
    }
    if (strCommand == "J020100") {
        if (!m_instrument.State().bFirmwareValid) {
            m_instrument.Answer("\r\nERR 040:  NO VALID FIRMWARE\r\n>");
            return;
        }
        m_instrument.Answer(kPrompt);
        m_instrument.AfterOutput([this] { m_instrument.StartFirmware(); });
        return;
    }
    m_instrument.Answer("\r\nERR 002:  UNKNOWN COMMAND\r\n>");
}

bool CSimBootCode::PacketCursor::Take(uint8_t nByte) {
    switch (eStage) {
        case Stage::Start:
            if (nByte == kPacketStart) {
                eStage = Stage::Type;
            }
            return false;
        case Stage::Type: eStage = Stage::Count; return false;
        case Stage::Count:
            nCount = nByte;
            nBody = 0;
            eStage = nCount > 1 ? Stage::Body : Stage::Checksum;
            return false;
        case Stage::Body:
            // The count includes the checksum: with nCount 5 the fourth body byte makes 4 + 1 >=
            // 5, and the next byte is the checksum. Counts 0 and 1 skip the body.
            if (++nBody + 1 >= nCount) {
                eStage = Stage::Checksum;
            }
            return false;
        case Stage::Checksum: eStage = Stage::Start; return true;
    }
    return false;
}

size_t CSimBootCode::BytesBeforeAnswer(const std::vector<uint8_t>& vecNext) const {
    // Works on a copy, so looking ahead does not move the real reception. From Start, 7F 01 03 AA
    // BB CC gives 5: the sixth byte ends the packet.
    PacketCursor cursor = m_cursor;
    size_t nQuiet = 0;
    while (nQuiet < vecNext.size() && !cursor.Take(vecNext[nQuiet])) {
        ++nQuiet;
    }
    return nQuiet;
}

uint32_t CSimBootCode::LeastAnswerDelayMillis() const {
    return std::min(kPacketMillis, m_instrument.Profile().nAnswerDelayMillis);
}

void CSimBootCode::OnPacketByte(uint8_t nByte) {
    // Take moves the cursor on, so the stage is saved first: it tells what role this byte had.
    const Stage eStage = m_cursor.eStage;
    if (m_cursor.Take(nByte)) {
        FinishPacket(nByte);
        return;
    }
    switch (eStage) {
        case Stage::Start:
            if (m_cursor.eStage == Stage::Start) {
                return;  // no packet starts with it
            }
            break;
        case Stage::Type: m_nType = nByte; break;
        // Clearing here also discards what a timed-out packet left behind.
        case Stage::Count: m_vecBody.clear(); break;
        case Stage::Body: m_vecBody.push_back(nByte); break;
        case Stage::Checksum: break;
    }
    ArmPacketTimeout();
}

void CSimBootCode::FinishPacket(uint8_t nChecksum) {
    uint8_t nSum = m_cursor.nCount;
    for (const uint8_t nByte : m_vecBody) {
        nSum = static_cast<uint8_t>(nSum + nByte);
    }
    // Count 3 with body 10 20 (hex) sums to 33, so CC is expected. The type is not part of the
    // sum.
    const uint8_t nExpected = static_cast<uint8_t>(~nSum);
    SimState& state = m_instrument.State();
    const int nPowerAfter = m_instrument.Faults().nPowerLossAfterPackets;
    // Tested before the packet is added: with a limit of 3 and three packets in the image, the end
    // of the next one cuts the power, and that packet is lost.
    if (nPowerAfter >= 0 && state.image.nPackets >= static_cast<uint32_t>(nPowerAfter)) {
        m_instrument.LogEvent("power lost after " + std::to_string(state.image.nPackets) + " packets");
        m_instrument.PowerOff();
        return;
    }
    if (!m_instrument.Step("packet", "<packet S" + std::to_string(m_nType) + ">")) {
        return;
    }
    if (m_nType > 9 || m_cursor.nCount == 0) {
        m_instrument.Answer("ERR 050:  BAD RECORD\r\n");
        return;
    }
    if (nChecksum != nExpected) {
        m_instrument.Answer("ERR 051:  CHECKSUM\r\n");
        return;
    }
    state.image.Add(m_nType, m_vecBody);
    m_instrument.Send("\n", kPacketMillis);
    if (SimFirmwareImage::IsLastType(m_nType)) {
        // Both delays count from now, not one after the other. The image is installed only once
        // the prompt has left, because that restarts the firmware and may change the rate.
        m_instrument.Send(kPrompt, kProgramMillis);
        m_instrument.AfterOutput([this] { m_instrument.InstallImage(); });
    }
}

void CSimBootCode::ArmPacketTimeout() {
    m_nPacketDeadline = m_instrument.NowNanos() + uint64_t{kPacketTimeoutMillis} * 1'000'000;
    // One timer serves a whole packet. Bytes at 0 and 400 ms move the deadline to 1400 ms; the
    // timer set for 1000 ms finds it not yet due and queues itself again.
    if (!m_bTimerPending) {
        m_bTimerPending = true;
        m_instrument.AtNanos(m_nPacketDeadline, [this] { CheckPacketTimeout(); });
    }
}

void CSimBootCode::CheckPacketTimeout() {
    m_bTimerPending = false;
    if (m_cursor.eStage == Stage::Start) {
        return;
    }
    if (m_instrument.NowNanos() < m_nPacketDeadline) {
        m_bTimerPending = true;
        m_instrument.AtNanos(m_nPacketDeadline, [this] { CheckPacketTimeout(); });
        return;
    }
    m_instrument.LogEvent("packet timed out");
    m_cursor.eStage = Stage::Start;
}
