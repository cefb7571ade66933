#pragma once
// The baud rates the pages offer, fastest first: the connection page's baud
// box and the download-rate list show the first eight; 600 and 300 come only
// from start-up or the detection.
#include <cstdint>
#include <string>
#include <vector>

// A rate outside the list gives the index of 9600.
int RateToIndex(int32_t nRate);
// An index outside the list gives 9600.
int32_t IndexToRate(int nIndex);
// Whether the connection page's baud box offers the rate (the first eight).
bool IsOfferedRate(int32_t nRate);
// The offered rates, slowest first: "1200, 2400, ..., 115200".
std::string OfferedRatesText();
// The offered rates as the lists show them, fastest first.
std::vector<std::string> OfferedRateEntries();
