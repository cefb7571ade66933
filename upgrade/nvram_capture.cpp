#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>
#include <cstdio>
#include <cstring>
#include <string>

#include "session/upgrade_app.h"
#include "platform/files.h"
#include "protocol/instrument_commands.h"
#include "protocol/reply_lines.h"
#include "protocol/serial_settings.h"
#include "protocol/settings_command.h"
#include "session/backup_origin.h"
#include "backup/backup_record.h"
#include "upgrade/upgrade_engine.h"

namespace {

constexpr int kSettingsAttempts = 5;
constexpr size_t kHardwareLineSize = 80;
// Beam Data's first bytes after its tag are the beam header, which the
// firmware owns; only the calibration behind it is kept.
constexpr uint8_t kBeamHeaderBytes = 34;
// One tag byte and 34 header bytes put the first kept byte at offset 35.
constexpr size_t kBeamDataStart = 1 + kBeamHeaderBytes;

// nSuccessor chains the blocks in the order 0x0000, 0x1000, 0x0100, 0x1100.
struct ParameterBlock {
    uint32_t nAddress;
    uint32_t nSuccessor;
    const char* pszStatus;
};

// In search order; the last block is its own successor, which ends the search.
constexpr ParameterBlock kParameterBlocks[] = {
    {0x0000, 0x1000, "Searching Parameter Block.\n"},
    {0x1000, 0x0100, "Searching Critical Parameter Block.\n"},
    {0x0100, 0x1100, "Searching Alternate Parameter Block.\n"},
    {0x1100, 0x1100, "Searching Alternate Critical Parameter Block.\n"},
};

const ParameterBlock* FindParameterBlock(uint32_t nAddress) {
    for (const ParameterBlock& block : kParameterBlocks) {
        if (block.nAddress == nAddress) {
            return &block;
        }
    }
    return nullptr;
}

// The settings text without its line end; a rate without a code letter has
// none, and its attempts send a bare line end instead.
std::string MemoryModeSettingsText(uint32_t nBaudRate) {
    // EnterMemoryMode appends kCmdLineFeed to this text, so a rate without a code sends it twice
    // and no settings.
    if (!HasBaudRateCode(nBaudRate)) {
        return kCmdLineFeed;
    }
    std::string strText = FormatSettingsCommand(nBaudRate, kParityNone, kStopBitsOne);
    strText.pop_back();
    return strText;
}

}  // namespace

bool CUpgradeEngine::CaptureNvram() {
    // This also reopens the port, which the hardware check needs, so it has to come first.
    StartCalibrationFile(kCaptureBlocks);
    if (!CheckNvramHardware()) {
        DiscardCalibrationFile();
        return EndWithError("Your " + m_app.m_strUnit +
                            " does not contain the required hardware to be compatible\nFirmware version " +
                            m_app.m_strVersion + ".  Please contact Halvard Customer Service\nfor further help.");
    }
    // A failure in any block discards the whole file, including records already written from
    // earlier blocks.
    if (!EnterMemoryMode('F') || !SearchParameterBlocks()) {
        return EndWithSetupError();
    }
    m_app.m_calFile.Close();
    m_app.m_serial.Close();
    return true;
}

bool CUpgradeEngine::CheckNvramHardware() {
    CSerial& serial = m_app.m_serial;
    serial.WriteString(kCmdCarriageReturn);
    WaitForAnswer(kPromptChar);
    serial.WriteString(kCmdListHardware);

    // A line that times out counts with what came before the silence.
    char szLine[kHardwareLineSize] = {};
    ReadLinesUntilMark(serial, szLine, sizeof szLine, kHardwareListEndMark, kHardwareListMaxLines);
    return std::strstr(szLine, kHardwareEeprom) != nullptr;
}

// Needs an open port. Returns false when no prompt comes within five attempts, either to the
// settings command or, after the reopen, to plain line feeds.
bool CUpgradeEngine::EnterMemoryMode(char chLetter) {
    CSerial& serial = m_app.m_serial;
    serial.FlushInput();
    serial.WriteString(kCmdLineFeed);
    WaitForAnswer(kPromptChar);

    const auto nBaudRate = static_cast<uint32_t>(m_app.m_nBaudRate);
    const std::string strSettings = MemoryModeSettingsText(nBaudRate) + kCmdLineFeed;
    bool bPrompt = false;
    for (int nAttempt = 0; nAttempt < kSettingsAttempts && !bPrompt; ++nAttempt) {
        serial.FlushInput();
        serial.WriteString(strSettings);
        bPrompt = WaitForAnswer(kPromptChar);
    }
    if (!bPrompt) {
        return false;
    }
    // Told no parity and one stop bit, the instrument talks so from now on.
    if (HasBaudRateCode(nBaudRate)) {
        // Must precede ReopenPort, which takes its framing from the recorded values; without a
        // rate code the instrument was told nothing, so the old framing stays.
        RecordPlainFraming();
    }
    ReopenPort(m_app.m_nBaudRate);

    bPrompt = false;
    // Shows that both ends agree on the new framing before the memory mode commands are sent.
    for (int nAttempt = 0; nAttempt < kSettingsAttempts && !bPrompt; ++nAttempt) {
        serial.FlushInput();
        serial.WriteString("\n\n");
        bPrompt = WaitForAnswer(kPromptChar);
    }
    if (!bPrompt) {
        return false;
    }
    serial.FlushInput();
    OpenMemoryMode(chLetter);
    return true;
}

bool CUpgradeEngine::OpenMemoryMode(char chLetter) {
    CSerial& serial = m_app.m_serial;
    serial.WriteString(kCmdEngineeringOn);
    WaitForAnswer(kAccessWordPrompt);
    serial.WriteString(m_app.m_strAccessWord + "\r");
    WaitForAnswer(kPromptChar);
    char szCommand[8];
    std::snprintf(szCommand, sizeof szCommand, kCmdMemoryModeFormat, chLetter);
    serial.WriteString(szCommand);
    return WaitForAnswer(kMemoryModePrompt);
}

// Needs memory mode open. The loop ends after the block that names itself as successor: 0x1100
// follows 0x0100 and is then its own next block, which makes four passes, as many as the progress
// steps.
bool CUpgradeEngine::SearchParameterBlocks() {
    m_nCurrentBlock = 0x0000;
    m_nNextBlock = 0x0000;
    BeginStepProgress(static_cast<uint32_t>(std::size(kParameterBlocks)));
    do {
        m_nCurrentBlock = m_nNextBlock;
        const ParameterBlock* pBlock = FindParameterBlock(m_nCurrentBlock);
        m_view.SetStepText(pBlock ? pBlock->pszStatus : "");
        if (!ReadMemoryBlock(m_nCurrentBlock)) {
            return false;
        }
        // Scanning comes before capturing because reading the first item overwrites the block in
        // m_block.
        m_nNextBlock = ScanParameterBlock();
        if (!CaptureBlockItems(m_nCurrentBlock)) {
            return false;
        }
        StepDone();
    } while (m_nNextBlock != m_nCurrentBlock);
    EndStepProgress();

    m_app.m_serial.WriteString(kCmdLeaveMemoryMode);
    WaitForAnswer(kPromptChar);
    return true;
}

// Required items not found so far are added to the status text; one listed here may still turn up
// in a later block, whose own status replaces this text.
uint32_t CUpgradeEngine::ScanParameterBlock() {
    LocateTags(m_items);
    std::string strText = m_view.GetStepText();
    for (const NvramItem& item : m_items) {
        if (item.required == 1 && !item.found) {
            strText += std::string(item.name) + " not found.\n";
        }
    }
    m_view.SetStepText(strText);

    const ParameterBlock* pBlock = FindParameterBlock(m_nCurrentBlock);
    return pBlock ? pBlock->nSuccessor : kParameterBlocks[std::size(kParameterBlocks) - 1].nAddress;
}

void CUpgradeEngine::LocateTags(CNvramItemTable& items) {
    // Positions belong to one block only; one left from the block before would make ReadBlockItem
    // read at a wrong address.
    std::fill(std::begin(m_slotOffsets), std::end(m_slotOffsets), 0);
    for (size_t nPosition = 0; nPosition < sizeof m_block; ++nPosition) {
        const uint8_t nByte = m_block[nPosition];
        // The first 0xFF ends the scan, and bytes behind it are not looked at; 0x00 and 0xAA are
        // stepped over as no tags.
        if (nByte == 0xFF) {
            break;
        }
        if (nByte == 0x00 || nByte == 0xAA) {
            continue;
        }
        const auto itSlot = std::find(kScanSlotTags.begin(), kScanSlotTags.end(), nByte);
        uint8_t* pSlot = itSlot == kScanSlotTags.end() ? nullptr : &m_slotOffsets[itSlot - kScanSlotTags.begin()];
        if (pSlot != nullptr) {
            *pSlot = static_cast<uint8_t>(nPosition);
        }
        if (NvramItem* pItem = items.FindByTag(nByte)) {
            // A tag seen before, here or in an earlier block, is not taken a
            // second time.
            if (!pItem->found) {
                pItem->found = true;
            } else if (pSlot != nullptr) {
                *pSlot = 0;
            }
        }
    }
}

// The record id is the slot number plus one, so slot 0 is written as id 1. Slots are written in
// ascending order, and a slot without data gets no record.
bool CUpgradeEngine::CaptureBlockItems(uint32_t nBase) {
    for (size_t nSlot = 0; nSlot < std::size(m_slotOffsets); ++nSlot) {
        std::vector<uint8_t> vecData;
        if (!ReadBlockItem(nBase, nSlot, vecData)) {
            return false;
        }
        if (!vecData.empty()) {
            WriteBackupRecord(m_app.m_calFile, static_cast<uint8_t>(nSlot + 1), vecData.data(),
                              static_cast<uint8_t>(vecData.size()));
        }
    }
    return true;
}

// False means that the memory could not be read; an item that is absent or has no length gives
// true with vecData empty. An offset of 0 stands for absent. The item is read from its own
// address: base 0x1000 and offset 0x24 read from 0x1024.
bool CUpgradeEngine::ReadBlockItem(uint32_t nBase, size_t nSlot, std::vector<uint8_t>& vecData) {
    vecData.clear();
    if (m_slotOffsets[nSlot] == 0) {
        return true;
    }
    if (!ReadMemoryBlock(nBase + m_slotOffsets[nSlot])) {
        return false;
    }
    // The block now starts with the item's tag, which tells its length.
    const auto nLength = static_cast<uint8_t>(255 - m_block[0]);
    // The length is 255 less the tag: a first byte of 0xF0 (240) gives 15 data bytes, and 0xFF
    // gives none.
    if (nLength == 0) {
        return true;
    }
    // Slot 0 is Beam Data, whose header is left out: a length of 100 keeps 66 bytes, those at
    // offsets 35 to 100. Other items start right behind the tag.
    const size_t nStart = nSlot == 0 ? kBeamDataStart : 1;
    size_t nCount = nSlot == 0 ? static_cast<uint8_t>(nLength - kBeamHeaderBytes) : nLength;
    // A first byte that is not the tag could claim more than was read.
    nCount = std::min(nCount, sizeof m_block - nStart);
    vecData.assign(m_block + nStart, m_block + nStart + nCount);
    return true;
}

// Memory mode must be open already, and is left open. Data is keyed by the same ids the capture
// writes, so the two can be compared. The map is not cleared first, and a failed read leaves it
// partly filled; m_block and m_slotOffsets are overwritten.
bool CUpgradeEngine::ReadBackBlockItems(std::map<uint8_t, std::vector<uint8_t>>& mapItems) {
    // A table of its own: what the capture found must not decide what is
    // found now.
    CNvramItemTable items;
    // The table is in the same order as the capture's chain, so an item present in two blocks is
    // taken from the earlier one both times.
    for (const ParameterBlock& block : kParameterBlocks) {
        if (!ReadMemoryBlock(block.nAddress)) {
            return false;
        }
        LocateTags(items);
        for (size_t nSlot = 0; nSlot < std::size(m_slotOffsets); ++nSlot) {
            std::vector<uint8_t> vecData;
            if (!ReadBlockItem(block.nAddress, nSlot, vecData)) {
                return false;
            }
            if (!vecData.empty()) {
                mapItems[static_cast<uint8_t>(nSlot + 1)] = vecData;
            }
        }
    }
    return true;
}

// Relies on the found flags, so it has to run after the capture. True means that nothing required
// is missing and the calibration file is kept.
bool CUpgradeEngine::EndIfRequiredItemsMissing() {
    const std::string strMissing = MissingRequiredItems();
    if (strMissing.empty()) {
        return true;
    }
    // Nothing has changed on the instrument yet: a file of what was found
    // would only be offered to a later run.
    RemoveBackupFile(m_app.m_strCalFilePath);
    return EndWithError("Unable to download firmware.\nNot found in the " + m_app.m_strUnit +
                        "'s NVRAM: " + strMissing +
                        ".\nNothing has been changed. Please contact Halvard Customer Service\n" + "for further help.");
}

std::string CUpgradeEngine::MissingRequiredItems() {
    std::string strNames;
    for (const NvramItem& item : m_items) {
        // An item with tag 0 can never be marked found, since LocateTags steps over 0x00 bytes, so
        // it is not counted as missing.
        if (item.required == 1 && item.tag != 0 && !item.found) {
            strNames += (strNames.empty() ? "" : ", ") + std::string(item.name);
        }
    }
    return strNames;
}

void CUpgradeEngine::StartCalibrationFile(const char* pszCapture) {
    m_bCalibrationCaptured = true;
    if (m_app.m_calFile.Open(m_app.m_strCalFilePath, platform::FileOpenMode::ReadShared)) {
        m_app.m_calFile.Close();
        ArchiveLeftoverNotKept(m_app, m_app.m_strCalFilePath, true);
        RemoveBackupFile(m_app.m_strCalFilePath);
    }
    ReopenPort(m_app.m_nBaudRate);
    WriteBackupIdentity(m_app, m_app.m_strCalFilePath, pszCapture);
    // A file that could not be created makes the first record written raise.
    m_app.m_calFile.Open(m_app.m_strCalFilePath, platform::FileOpenMode::CreateExclusive);
}

void CUpgradeEngine::DiscardCalibrationFile() {
    // Asked before Close, after which the answer would be lost. If this run did not create the
    // file, whatever is at the path is not its own and stays.
    const bool bCreated = m_app.m_calFile.IsOpen();
    m_app.m_calFile.Close();
    if (bCreated) {
        RemoveBackupFile(m_app.m_strCalFilePath);
    }
}

// Ends a capture that failed after the hardware check; the partial file goes first, so no later
// run can take it for a complete one.
bool CUpgradeEngine::EndWithSetupError() {
    DiscardCalibrationFile();
    return EndWithError("An error has occured while trying to setup the " + m_app.m_strUnit +
                        ".\nPlease run program again, after exit.");
}
