#include "serial/device_name.h"

#include <gtest/gtest.h>

namespace {

struct DeviceNameCase {
    const char* pszName;
    const char* pszDevice;
};

class DeviceNameTest : public ::testing::TestWithParam<DeviceNameCase> {};

TEST_P(DeviceNameTest, PrefixesPortsNumberedTenAndAbove) {
    EXPECT_EQ(MakeDeviceName(GetParam().pszName), GetParam().pszDevice);
}

// The value of the number counts, not its length: COM09 is 9 and stays as it is, COM1X2 counts as
// 1, and PORT12A as 12. A number too long for an integer still counts as large, and a name without
// digits is unchanged.
INSTANTIATE_TEST_SUITE_P(
    Names, DeviceNameTest,
    ::testing::Values(DeviceNameCase{"COM1", "COM1"}, DeviceNameCase{"COM9", "COM9"},
                      DeviceNameCase{"COM10", "\\\\.\\COM10"}, DeviceNameCase{"COM12", "\\\\.\\COM12"},
                      DeviceNameCase{"\\\\.\\COM15", "\\\\.\\COM15"}, DeviceNameCase{"\\\\.\\COM3", "\\\\.\\COM3"},
                      // The number is the first run of digits, wherever it stands.
                      DeviceNameCase{"COM09", "COM09"}, DeviceNameCase{"COM1X2", "COM1X2"},
                      DeviceNameCase{"PORT12A", "\\\\.\\PORT12A"}, DeviceNameCase{"COM", "COM"}, DeviceNameCase{"", ""},
                      DeviceNameCase{"COM123456789012345678901", "\\\\.\\COM123456789012345678901"}));

}  // namespace
