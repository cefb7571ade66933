#pragma once
// The instrument's serial-settings commands: the full "CB" form with baud,
// parity and stop-bits code letters, and the short "B" form with the baud
// code alone. Every command of either form is built here.
#include <cstdint>
#include <string>

// Code letters; a value outside the tables gets the table's default letter
// (9600 baud's "4", no parity's "1", one stop bit's "1").
char BaudRateCode(uint32_t nBaudRate);
// Whether the rate has a letter of its own rather than the default.
bool HasBaudRateCode(uint32_t nBaudRate);
char ParityCode(uint32_t nParity);
char StopBitsCode(uint32_t nStopBits);

// "CB" and the three codes, then a carriage return.
std::string FormatSettingsCommand(uint32_t nBaudRate, uint32_t nParity, uint32_t nStopBits);
// "B" and the baud code, then a carriage return.
std::string FormatBaudCommand(uint32_t nBaudRate);
