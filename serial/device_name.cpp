#include "serial/device_name.h"

namespace {

constexpr const char* kDevicePrefix = "\\\\.\\";

// The number that starts at the first digit of the name; 0 without a digit.
// Saturates instead of overflowing: only "10 or more" matters.
unsigned PortNumber(const std::string& strName) {
    const size_t nFirst = strName.find_first_of("0123456789");
    if (nFirst == std::string::npos) {
        return 0;
    }
    unsigned nNumber = 0;
    for (size_t i = nFirst; i < strName.size() && strName[i] >= '0' && strName[i] <= '9'; ++i) {
        if (nNumber < 100000) {
            nNumber = nNumber * 10 + static_cast<unsigned>(strName[i] - '0');
        }
    }
    return nNumber;
}

}  // namespace

std::string MakeDeviceName(const std::string& strName) {
    if (strName.find(kDevicePrefix) == std::string::npos && PortNumber(strName) >= 10) {
        return kDevicePrefix + strName;
    }
    return strName;
}
