#pragma once
// Firmware versions as the instrument reports them and as a package names
// them.
#include <string>

// " CPU Firmware:  %d.%d": optional white space, the label, the two numbers;
// anything may follow.
bool ParseFirmwareVersionLine(const char* pszLine, int& nMajor, int& nMinor);
// A line of "PS0" that names the serial number ("Instrument S/N:" and a
// number) sets it; any other line leaves it as it is.
void ParseSerialNumberLine(const char* pszLine, int& nSerialNumber);
// The version as the instrument prints it and a package names it: "16.30",
// "8.05".
std::string FirmwareVersionText(int nMajor, int nMinor);
// A package's version text such as "16.30": the two numbers, nothing else.
// "16.3" reads as minor 3, as the instrument would print it.
bool ParsePackageVersion(const char* pszText, int& nMajor, int& nMinor);
