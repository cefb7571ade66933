/*
 * Checks the text of the commands that set an instrument's serial line, and the single-character
 * codes they are built from. The table feeds the same settings to the full form and to the short
 * form, which carries the baud rate alone. Values without a code of their own must fall back to a
 * default instead of failing.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "protocol/serial_settings.h"
#include "protocol/settings_command.h"

namespace {

struct SettingsCase {
    uint32_t nBaudRate;
    uint32_t nParity;
    uint32_t nStopBits;
    // CB, then one digit each for baud rate, parity and stop bits, then a carriage return: 115200,
    // even, two gives 8, 2, 2 and so CB822.
    const char* pszFull;
    const char* pszShort;
};

void PrintTo(const SettingsCase& c, std::ostream* pOut) {
    *pOut << c.nBaudRate << '/' << c.nParity << '/' << c.nStopBits;
}

class SettingsCommandTest : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsCommandTest, FormatsBothForms) {
    const SettingsCase& c = GetParam();
    EXPECT_EQ(FormatSettingsCommand(c.nBaudRate, c.nParity, c.nStopBits), c.pszFull);
    EXPECT_EQ(FormatBaudCommand(c.nBaudRate), c.pszShort);
}

INSTANTIATE_TEST_SUITE_P(Codes, SettingsCommandTest,
                         ::testing::Values(SettingsCase{9600, kParityNone, kStopBitsOne, "CB411\r", "B4\r"},
                                           SettingsCase{115200, kParityEven, kStopBitsTwo, "CB822\r", "B8\r"},
                                           SettingsCase{300, kParityMark, kStopBitsOneAndHalf, "CB451\r", "B4\r"},
                                           SettingsCase{1200, kParityOdd, kStopBitsOne, "CB131\r", "B1\r"},
                                           SettingsCase{2400, kParitySpace, kStopBitsTwo, "CB242\r", "B2\r"},
                                           SettingsCase{4800, kParityNone, kStopBitsOne, "CB311\r", "B3\r"},
                                           SettingsCase{19200, kParityNone, kStopBitsOne, "CB511\r", "B5\r"},
                                           SettingsCase{38400, kParityNone, kStopBitsOne, "CB611\r", "B6\r"},
                                           SettingsCase{57600, kParityNone, kStopBitsOne, "CB711\r", "B7\r"},
                                           SettingsCase{600, 5, 3, "CB411\r", "B4\r"},
                                           SettingsCase{0, 99, 99, "CB411\r", "B4\r"}));

// The three fallbacks are independent: 300 baud with mark parity still gives CB451, where only the
// 4 is a default. One and a half stop bits share the code 1 with one stop bit.
TEST(SettingsCodes, UnknownValuesGetTheDefaults) {
    EXPECT_EQ(BaudRateCode(600), '4');
    EXPECT_EQ(BaudRateCode(14400), '4');
    EXPECT_EQ(ParityCode(7), '1');
    EXPECT_EQ(StopBitsCode(kStopBitsOneAndHalf), '1');
    EXPECT_EQ(StopBitsCode(4), '1');
}

}  // namespace
