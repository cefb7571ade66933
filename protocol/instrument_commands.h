#pragma once
// What the program sends the instrument and the answers it relies on. The
// instrument's inner working is its own; these characters are the contract.
#include <cstdint>
#include <string_view>

// ---- wake-up
inline constexpr uint32_t kBreakMillis = 300;
// Ends every complete answer of the running firmware and of the boot code; a
// woken boot code answers the break with the bare prompt.
inline constexpr char kPrompt[] = ">";
inline constexpr char kPromptChar = '>';
// The running firmware's wake-up banner holds the maker's name in one of
// these spellings, then the prompt.
inline constexpr char kMakerName[] = "Halvard Sonics";
inline constexpr char kMakerNameUpper[] = "HALVARD SONICS";

// ---- boot-code probe
// Carriage return and NUL, both bytes; a carriage return alone is not the probe.
inline constexpr std::string_view kCmdBootProbe{"\r\0", 2};
// The boot code's answer to the probe.
inline constexpr char kBootProbeAnswer = 'X';

// ---- identification
// Answer: lines with kSerialNumberLabel and a number and kFirmwareVersionFormat, then ">".
inline constexpr char kCmdShowConfig[] = "PS0\n";
inline constexpr char kSerialNumberLabel[] = "Instrument S/N:";
inline constexpr char kFirmwareVersionFormat[] = " CPU Firmware:  %d.%d";
// The answer's line that holds the version has this word.
inline constexpr char kFirmwareVersionMark[] = "CPU";
// Answer: a line with kMatrixHeader, then kMatrixRowCount rows whose four
// integers start at offset kMatrixValuesOffset (the 41st character).
inline constexpr char kCmdShowMatrix[] = "PS3\n";
inline constexpr char kMatrixHeader[] = "Q14";
inline constexpr int kMatrixRowCount = 4;
inline constexpr int kMatrixValuesOffset = 40;

// ---- serial settings; every one is answered by text ending with ">" and
// holding neither "Err" nor "ERR"
// Baud, parity and stop-bits code letters (settings_command.h formats these).
inline constexpr char kCmdSettingsFormat[] = "CB%c%c%c\r";
// Baud code letter alone, for the boot firmware.
inline constexpr char kCmdBaudFormat[] = "B%c\r";
inline constexpr char kCmdQuerySettings[] = "CB?\n";
inline constexpr char kCmdKeepSettings[] = "CK\n";
inline constexpr char kCmdKeepSettingsCr[] = "CK\r";
// Sent just before kCmdKeepSettingsCr when an upgrade or restore hands the
// instrument back.
inline constexpr char kCmdBeforeKeepSettings[] = "CR1\r";
inline constexpr char kCmdCarriageReturn[] = "\r";
inline constexpr char kCmdLineFeed[] = "\n";

// ---- hardware list
// Answer: up to kHardwareListMaxLines lines; one holds kHardwareEeprom on
// suitable hardware; the list ends with a line holding kHardwareListEndMark
// anywhere in it.
inline constexpr char kCmdListHardware[] = "&M15\r";
inline constexpr int kHardwareListMaxLines = 12;
inline constexpr char kHardwareEeprom[] = "EEPROM";
inline constexpr char kHardwareListEndMark[] = "art";

// ---- engineering memory mode
// Answer ':', then ">" after the access word (a setting of the program, not
// a constant), kMemoryModePrompt after the mode command and after
// kCmdMemoryModeConfirm.
inline constexpr char kCmdEngineeringOn[] = "ENGRON\r";
inline constexpr char kAccessWordPrompt = ':';
inline constexpr char kCmdMemoryModeFormat[] = "@%c\r";
inline constexpr char kCmdMemoryModeConfirm[] = "Y";
inline constexpr char kMemoryModePrompt = '%';
// Answer ':'; after the address a line feed, then kBlockLines lines of
// kBlockLineBytes hexadecimal bytes.
inline constexpr char kCmdGetBlock[] = "G";
inline constexpr char kBlockAddressFormat[] = "%04X\r";
inline constexpr int kBlockLines = 16;
inline constexpr int kBlockLineBytes = 16;
// Answer ':'; after the id two lines (the second holds kItemMissing for an
// item the instrument lacks), then a line of hexadecimal data.
inline constexpr char kCmdReadItem[] = "R";
inline constexpr char kItemIdFormat[] = "%X\r";
inline constexpr char kItemMissing[] = "ERROR";
// Followed by the item id, its data and a 16-bit sum; kAck after the id and
// after the sum.
inline constexpr char kCmdWriteItem[] = "W";
inline constexpr uint8_t kAck = 0x06;
// Each answered by ">": memory mode left.
inline constexpr char kCmdLeaveMemoryMode[] = "X";
inline constexpr char kCmdEngineeringOff[] = "ENGROFF\r";

// ---- boot code and firmware download
// The running firmware moves to its boot code at 9600 baud; the boot code
// answers with its prompt.
inline constexpr char kCmdBootCode[] = "@N\r";
inline constexpr uint32_t kBootCodeBaudRate = 9600;
// The boot code's rate command: kCmdBootRatePrefix, a digit "1" to "8", "\r".
inline constexpr char kCmdBootRatePrefix[] = "B";
// Either starts the packet reception; a line feed follows each packet.
inline constexpr char kCmdStartDownloadPercent[] = "%\r";
inline constexpr char kCmdStartDownloadDollar[] = "$\r";
// From the boot prompt at 9600 baud back to the firmware; answer ">".
inline constexpr char kCmdStartFirmware[] = "J020100\r";

// ---- matrix restore
// Answer ':' after the command and after each of the first three rows, '?'
// after the fourth, ">" after kCmdMatrixConfirm.
inline constexpr char kCmdSetMatrix[] = "&V\n";
inline constexpr char kMatrixRowPrompt = ':';
inline constexpr char kQuestionPrompt = '?';
inline constexpr char kCmdMatrixConfirm[] = "yes\n";

// ---- final configuration and closing commands
// Answer ">".
inline constexpr char kCmdOrvietaFinish[] = "AF\rC\rB\r";
inline constexpr char kCmdClearTempOffset[] = "&k 0.00\r";
// The question that ends a calibration restore, answered by '?', and the yes
// to it, answered by ">".
inline constexpr char kCmdRestoreEndQuestion[] = "AR\r";
inline constexpr char kCmdRestoreEndYes[] = "Y\r";
// Closing commands: no answer is waited for after kCmdClosingUnanswered;
// kCmdClosingAnswered is answered by kClosingAnswerFirst, then
// kClosingAnswerSecond.
inline constexpr char kCmdClosingUnanswered[] = "CG\r";
inline constexpr char kCmdClosingAnswered[] = "CZ\r";
inline constexpr char kClosingAnswerFirst = 'D';
inline constexpr char kClosingAnswerSecond = 'N';
