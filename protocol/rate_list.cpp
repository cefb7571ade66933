#include "protocol/rate_list.h"

#include <iterator>

namespace {

constexpr int32_t kRates[] = {115200, 57600, 38400, 19200, 9600, 4800, 2400, 1200, 600, 300};
constexpr int kDefaultIndex = 4;
constexpr int32_t kDefaultRate = 9600;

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
