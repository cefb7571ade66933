// The simulator program's command line: the instrument and its faults as
// the options name them, and every usage error refused with a text.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sim/server/server_options.h"

namespace {

using Args = std::vector<std::string>;

// Hands back the command, with the options and the error text in the caller's variables. It resets
// neither of them between calls.
SimServerCommand Parse(const Args& vecArgs, SimServerOptions& options, std::string& strError) {
    return ParseSimServerArguments(vecArgs, options, strError);
}

// For command lines that must be accepted. A refusal is reported with the parser's own text, but
// the options are still returned, as a fatal assertion cannot be used in a function that returns a
// value. The caller's checks then run on whatever was parsed, so read the first failure first.
SimServerOptions Parsed(const Args& vecArgs) {
    SimServerOptions options;
    std::string strError;
    EXPECT_EQ(Parse(vecArgs, options, strError), SimServerCommand::Run) << strError;
    return options;
}

}  // namespace

TEST(SimServerOptionsTest, ListenAddressProfileSpeedAndSnapshotFile) {
    // Port 0 is a valid value here, not a missing one; the listening socket then gets a free port
    // from the system.
    const SimServerOptions plain = Parsed({"--listen", "127.0.0.1:0", "--profile", "stalwart-8.30"});
    EXPECT_EQ(plain.strHost, "127.0.0.1");
    EXPECT_EQ(plain.nPort, 0);
    EXPECT_EQ(plain.profile, *FindSimProfile("stalwart-8.30"));
    EXPECT_FALSE(plain.bSilent);
    EXPECT_FALSE(plain.bPowerBackBetweenClients);
    EXPECT_EQ(plain.dSpeedFactor, 1.0);
    EXPECT_EQ(plain.strSnapshotFile, "");

    // Both spellings are mixed on purpose, "--name=value" and name and value as two arguments, and
    // the profile comes before the address this time, so neither form nor order may matter.
    const SimServerOptions full =
        Parsed({"--profile=golden", "--listen=[::1]:4001", "--speed", "4.5", "--snapshot-file", "/tmp/unit.txt",
                "--silent", "--power-back-between-clients"});
    // The brackets keep the colons of an IPv6 host apart from the one before the port:
    // "[::1]:4001" gives the host ::1, without brackets, and the port 4001.
    EXPECT_EQ(full.strHost, "::1");
    EXPECT_TRUE(full.bPowerBackBetweenClients);
    EXPECT_EQ(full.nPort, 4001);
    EXPECT_EQ(full.profile.strName, "golden");
    EXPECT_TRUE(full.bSilent);
    // An exact comparison of doubles works because 4.5 has an exact binary form.
    EXPECT_EQ(full.dSpeedFactor, 4.5);
    EXPECT_EQ(full.strSnapshotFile, "/tmp/unit.txt");
}

TEST(SimServerOptionsTest, OverridesAndFaultsReachTheProfile) {
    const SimServerOptions options = Parsed({"--listen",
                                             "127.0.0.1:5000",
                                             "--profile",
                                             "stalwart-16.30?baud=19200",
                                             "--set",
                                             "parity=2",
                                             "--set",
                                             "serial=4321",
                                             "--power-loss-after-packets",
                                             "40",
                                             "--refuse-item",
                                             "3:2",
                                             "--refuse-item",
                                             "12:1",
                                             "--power-loss-at",
                                             "CK:2",
                                             "--hang-after-item",
                                             "6",
                                             "--slow",
                                             "25",
                                             "--noise",
                                             "0.01",
                                             "--torn-write",
                                             "2"});
    SimProfile expected = *FindSimProfile("stalwart-16.30");
    expected.settings.nBaudRate = 19200;
    expected.settings.nParity = 2;
    expected.nSerialNumber = 4321;
    expected.faults.nPowerLossAfterPackets = 40;
    expected.faults.mapRefuseItem = {{3, 2}, {12, 1}};
    expected.faults.strPowerLossStep = "CK";
    expected.faults.nPowerLossOccurrence = 2;
    expected.faults.nHangAfterItem = 6;
    expected.faults.nHangTimes = 1;
    expected.faults.nExtraDelayMillis = 25;
    expected.faults.dNoiseRate = 0.01;
    expected.faults.nTornWrite = 2;
    EXPECT_EQ(options.profile, expected);
}

// The arguments are taken from left to right, and the first one that settles the outcome wins.
TEST(SimServerOptionsTest, HelpIsAnsweredWhenTheParseReachesIt) {
    SimServerOptions options;
    std::string strError;
    // Neither --listen nor --profile is given, so the check for required options must not come
    // before help is answered.
    EXPECT_EQ(Parse({"--help"}, options, strError), SimServerCommand::Help);
    // The unknown option stands before -h and ends the parse. It is not the "x" that is refused:
    // the same value lets --version through below.
    EXPECT_EQ(Parse({"--listen", "x", "--bogus", "-h"}, options, strError), SimServerCommand::UsageError);
    EXPECT_EQ(Parse({"--listen", "127.0.0.1:1", "-h", "--bogus"}, options, strError), SimServerCommand::Help);
    EXPECT_EQ(Parse({"--version"}, options, strError), SimServerCommand::Version);
    EXPECT_EQ(Parse({"--listen", "x", "--version"}, options, strError), SimServerCommand::Version);
    // An unknown profile name does not stop the parse before --version either, so the name's own
    // error has to wait until the arguments have been walked through.
    EXPECT_EQ(Parse({"--profile", "nautilus", "--version"}, options, strError), SimServerCommand::Version);
    const std::string strUsage = SimServerUsage();
    EXPECT_NE(strUsage.find("Usage: sondrel-sim --listen HOST:PORT --profile NAME"), std::string::npos);
    // Takes the names from the profile table, so a newly added profile must show up in the usage
    // text as well. The space in front keeps a name from being found as the tail of a longer word.
    for (const std::string& strName : SimProfileNames()) {
        EXPECT_NE(strUsage.find(" " + strName), std::string::npos) << strName;
    }
}

// A command line that must be refused. Only a part of the message is fixed, so the wording around
// it may change.
struct UsageCase {
    const char* pszName;
    Args args;
    const char* pszError;  // a part of the text
};

// GoogleTest finds this by the argument's type, so it has to stay in the same namespace as
// UsageCase; otherwise a failing case is not shown by its name.
void PrintTo(const UsageCase& row, std::ostream* pStream) { *pStream << row.pszName; }

class SimServerUsageErrorTest : public ::testing::TestWithParam<UsageCase> {};

// Some rows also fix which error comes first. StrayArgument has no --profile either, yet the stray
// word is what gets reported. NoiseNegative expects "-1" to be taken as the value of --noise, not
// as another option. PortTooLarge uses 65536, one more than a 16-bit port can hold.
TEST_P(SimServerUsageErrorTest, IsRefusedWithItsReason) {
    const UsageCase& row = GetParam();
    SimServerOptions options;
    std::string strError;
    // Not a fatal check, so the text is compared, and printed if it differs, even when the command
    // is wrong.
    EXPECT_EQ(Parse(row.args, options, strError), SimServerCommand::UsageError);
    EXPECT_NE(strError.find(row.pszError), std::string::npos) << strError;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, SimServerUsageErrorTest, ::testing::Values(
    UsageCase{"NoListen",        {"--profile", "golden"},                                  "--listen HOST:PORT is required"},
    UsageCase{"NoProfile",       {"--listen", "127.0.0.1:0"},                             "--profile NAME is required"},
    UsageCase{"UnknownProfile",  {"--listen", "127.0.0.1:0", "--profile", "nautilus"},    "no simulated instrument named \"nautilus\""},
    UsageCase{"NoPort",          {"--listen", "127.0.0.1", "--profile", "golden"},        "--listen takes HOST:PORT"},
    UsageCase{"PortTooLarge",    {"--listen", "127.0.0.1:65536", "--profile", "golden"},  "--listen takes HOST:PORT"},
    UsageCase{"NoHost",          {"--listen", ":4000", "--profile", "golden"},            "--listen takes HOST:PORT"},
    UsageCase{"ValueMissing",    {"--profile", "golden", "--listen"},                      "--listen needs a value"},
    UsageCase{"UnknownOption",   {"--listen", "127.0.0.1:0", "--profile", "golden", "--baud", "9600"}, "unknown option --baud"},
    UsageCase{"StrayArgument",   {"--listen", "127.0.0.1:0", "golden"},                   "unexpected argument \"golden\""},
    UsageCase{"SpeedZero",       {"--listen", "127.0.0.1:0", "--profile", "golden", "--speed", "0"}, "--speed takes a factor"},
    UsageCase{"SpeedText",       {"--listen", "127.0.0.1:0", "--profile", "golden", "--speed", "fast"}, "--speed takes a factor"},
    UsageCase{"SetWithoutValue", {"--listen", "127.0.0.1:0", "--profile", "golden", "--set", "baud"}, "--set takes FIELD=VALUE"},
    UsageCase{"SetUnknownField", {"--listen", "127.0.0.1:0", "--profile", "golden", "--set", "colour=red"}, "cannot set colour to \"red\""},
    UsageCase{"RefusalNoCount",  {"--listen", "127.0.0.1:0", "--profile", "golden", "--refuse-item", "3"}, "cannot set refuse to \"3\""},
    UsageCase{"NoiseNegative",   {"--listen", "127.0.0.1:0", "--profile", "golden", "--noise", "-1"}, "cannot set noise"},
    UsageCase{"SilentWithValue", {"--listen", "127.0.0.1:0", "--profile", "golden", "--silent=yes"}, "--silent takes no value"},
    UsageCase{"PowerBackWithValue", {"--listen", "127.0.0.1:0", "--profile", "golden", "--power-back-between-clients=1"},
              "--power-back-between-clients takes no value"},
    UsageCase{"BadTarget",       {"--listen", "127.0.0.1:0", "--profile", "golden?baud=fast"}, "cannot apply \"baud=fast\""}));
// clang-format on
