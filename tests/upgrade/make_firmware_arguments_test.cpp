// The firmware file generator's command line: a request for help or a
// mistyped option must never become the name of the file it writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/make_firmware_arguments.h"

namespace {

using sample_firmware::MakeFirmwareCommand;
using sample_firmware::ParseMakeFirmwareArguments;

struct ArgumentsCase {
    std::vector<std::string> vecArgs;
    MakeFirmwareCommand eCommand;
    std::string strOutput;   // for a write
    std::string strVersion;  // for a write
    std::string strError;    // part of the message, for a usage error
};

class MakeFirmwareArgumentsTest : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(MakeFirmwareArgumentsTest, TakesTheCommandLine) {
    const ArgumentsCase& c = GetParam();
    const auto result = ParseMakeFirmwareArguments(c.vecArgs);
    ASSERT_EQ(result.eCommand, c.eCommand) << result.strError;
    if (c.eCommand == MakeFirmwareCommand::Write) {
        EXPECT_EQ(result.strOutput, c.strOutput);
        EXPECT_EQ(result.strVersion, c.strVersion);
    }
    if (c.eCommand == MakeFirmwareCommand::UsageError) {
        EXPECT_NE(result.strError.find(c.strError), std::string::npos) << result.strError;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MakeFirmwareArgumentsTest,
    ::testing::Values(ArgumentsCase{{"os.a0"}, MakeFirmwareCommand::Write, "os.a0", "16.30", ""},
                      ArgumentsCase{{"os.a0", "8.30"}, MakeFirmwareCommand::Write, "os.a0", "8.30", ""},
                      ArgumentsCase{{"--help"}, MakeFirmwareCommand::Help, "", "", ""},
                      ArgumentsCase{{"-h"}, MakeFirmwareCommand::Help, "", "", ""},
                      ArgumentsCase{{"os.a0", "--help"}, MakeFirmwareCommand::Help, "", "", ""},
                      ArgumentsCase{{"--output", "os.a0"}, MakeFirmwareCommand::UsageError, "", "", "\"--output\""},
                      ArgumentsCase{{"-x"}, MakeFirmwareCommand::UsageError, "", "", "\"-x\""},
                      ArgumentsCase{{}, MakeFirmwareCommand::UsageError, "", "", "no output file"},
                      ArgumentsCase{{""}, MakeFirmwareCommand::UsageError, "", "", "empty"},
                      ArgumentsCase{{"a", "1.0", "b"}, MakeFirmwareCommand::UsageError, "", "", "\"b\""},
                      // After "--" a name may start with a dash.
                      ArgumentsCase{{"--", "--help"}, MakeFirmwareCommand::Write, "--help", "16.30", ""},
                      ArgumentsCase{{"--", "-"}, MakeFirmwareCommand::Write, "-", "16.30", ""}));

}  // namespace
