#include "protocol/rate_list.h"

#include <iterator>

namespace {

constexpr int32_t kRates[] = {115200, 57600, 38400, 19200, 9600, 4800, 2400, 1200, 600, 300};
constexpr int kDefaultIndex = 4;
constexpr int32_t kDefaultRate = 9600;
// Cuts the list after 1200.
constexpr int kOfferedCount = 8;

}  // namespace

int RateToIndex(int32_t nRate) {
    for (int nIndex = 0; nIndex < static_cast<int>(std::size(kRates)); ++nIndex) {
        if (kRates[nIndex] == nRate) {
            return nIndex;
        }
    }
    return kDefaultIndex;
}

int32_t IndexToRate(int nIndex) {
    if (nIndex < 0 || nIndex >= static_cast<int>(std::size(kRates))) {
        return kDefaultRate;
    }
    return kRates[nIndex];
}

bool IsOfferedRate(int32_t nRate) {
    const int nIndex = RateToIndex(nRate);
    // The second test catches the fallback: 12345 gives index 4, but kRates[4] is 9600, so it is
    // not offered.
    return nIndex < kOfferedCount && kRates[nIndex] == nRate;
}

std::string OfferedRatesText() {
    std::string strRates;
    for (int nIndex = kOfferedCount - 1; nIndex >= 0; --nIndex) {
        strRates += std::to_string(kRates[nIndex]) + (nIndex > 0 ? ", " : "");
    }
    return strRates;
}

std::vector<std::string> OfferedRateEntries() {
    std::vector<std::string> vecEntries;
    for (int nIndex = 0; nIndex < kOfferedCount; ++nIndex) {
        vecEntries.push_back(std::to_string(kRates[nIndex]));
    }
    return vecEntries;
}
