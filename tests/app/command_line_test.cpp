/*
 * Feeds argument lists to ParseCommandLine and checks the command, the options or the error text
 * that comes back. Accepted lines sit in one table and refused lines in another, each run by a
 * parameterised test. An accepted row describes its result as changes to a default ProgramOptions,
 * and the whole structure is compared, so an option set by mistake fails as well as one left out.
 * A refused row gives a part of the message, which ties the refusal to its reason. Single tests
 * cover help, version, the commands with rules of their own and the usage text.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/command_line.h"

namespace {

using Args = std::vector<std::string>;

// One command line that must be accepted. The function writes on a default ProgramOptions and so
// names just the fields that the arguments change.
struct AcceptedCase {
    const char* pszName;
    Args vecArgs;
    // What the options hold beyond the defaults.
    std::function<void(ProgramOptions&)> fnExpected;
};

// Found by GoogleTest through the argument's type, so that a failing row is shown by its name; the
// function it holds has no readable form.
void PrintTo(const AcceptedCase& row, std::ostream* pStream) { *pStream << row.pszName; }

// To add a row, set every field that the arguments touch, derived ones too: --port fills both
// strPort and vecPorts. A row that forgets one fails even when the parser is right.
const AcceptedCase kAccepted[] = {
    {"Nothing", {}, [](ProgramOptions&) {}},
    {"WindowInAFolder", {"--dir", "/opt/pkg"}, [](ProgramOptions& o) { o.strDirectory = "/opt/pkg"; }},
    {"InlineValue", {"--dir=/opt/pkg"}, [](ProgramOptions& o) { o.strDirectory = "/opt/pkg"; }},
    {"SimulateDefault", {"--simulate"}, [](ProgramOptions& o) { o.bSimulate = true; }},
    {"ChooseTheFolder", {"--choose-dir"}, [](ProgramOptions& o) { o.bChooseDirectory = true; }},
    {"SamplePackageSimulated",
     {"--sample", "--simulate"},
     [](ProgramOptions& o) {
         // The sample package is accepted here only because --simulate stands beside it; the
         // refused table has the same option alone.
         o.bSamplePackage = true;
         o.bSimulate = true;
     }},
    {"SimulateProfile",
     {"--simulate=golden"},
     [](ProgramOptions& o) {
         o.bSimulate = true;
         // What follows the '=' is kept as the profile, while a bare --simulate leaves this field
         // at its default.
         o.strSimProfile = "golden";
     }},
    {"SimulateProfileWithFields",
     {"--simulate=stalwart-16.30?baud=19200&parity=2"},
     [](ProgramOptions& o) {
         o.bSimulate = true;
         // Only the first '=' parts the option from its value. The later ones, as in baud=19200,
         // belong to the profile, which is stored whole with its fields still in it.
         o.strSimProfile = "stalwart-16.30?baud=19200&parity=2";
     }},
    // The profile comes only with '=': the next argument stays an option.
    {"SimulateThenBatch",
     {"--simulate", "--batch"},
     [](ProgramOptions& o) {
         o.bSimulate = true;
         o.bBatch = true;
     }},
    {"Speed",
     {"--simulate", "--speed", "12.5"},
     [](ProgramOptions& o) {
         o.bSimulate = true;
         // 12.5 has an exact binary form, so the plain comparison of the structures holds for this
         // floating-point field.
         o.dSpeedFactor = 12.5;
     }},
    // The instrument behind sondrel-sim --speed runs on a faster clock too.
    {"SpeedWithANetworkPort",
     {"--batch", "--port", "rfc2217://127.0.0.1:4001", "--speed", "10"},
     [](ProgramOptions& o) {
         o.bBatch = true;
         o.strPort = "rfc2217://127.0.0.1:4001";
         o.vecPorts = {"rfc2217://127.0.0.1:4001"};
         // The speed is accepted without bSimulate because the port is a network one; with
         // /dev/ttyUSB0 in its place the same line is refused.
         o.dSpeedFactor = 10;
     }},
    {"PortMapAndTranscript",
     {"--port-map", "ports.txt", "--transcript=wire.txt"},
     [](ProgramOptions& o) {
         // One value comes as the next argument and the other after '=', so both forms are mixed
         // in one line. Neither option needs --batch.
         o.strPortMapFile = "ports.txt";
         o.strTranscriptFile = "wire.txt";
     }},
    {"BatchSettings",
     {"--batch", "--port", "COM3", "--baud", "19200", "--parity", "Even", "--stop-bits", "2"},
     [](ProgramOptions& o) {
         o.bBatch = true;
         // The port is kept twice: alone in strPort and as an entry of the list in vecPorts.
         o.strPort = "COM3";
         o.vecPorts = {"COM3"};
         o.nBaudRate = 19200;
         // Parity is stored as its place in the list none, odd, even, mark, space, counted from 0,
         // so even is 2. The capital letter in "Even" makes no difference.
         o.nParity = 2;
         o.nStopBits = 2;
     }},
    {"BatchOneStopBit",
     {"--batch", "--stop-bits=1", "--parity=space"},
     [](ProgramOptions& o) {
         o.bBatch = true;
         // The number of stop bits is not stored as given: "1" becomes 0, while "2" in the row
         // above becomes 2.
         o.nStopBits = 0;
         // Space is the last of the five parities and so becomes 4.
         o.nParity = 4;
     }},
    {"BatchDevicePath",
     {"--batch", "--port", "/dev/ttyUSB0"},
     [](ProgramOptions& o) {
         // The full device path is accepted; the bare name ttyUSB0 is refused in the table further
         // down.
         o.bBatch = true;
         o.strPort = "/dev/ttyUSB0";
         o.vecPorts = {"/dev/ttyUSB0"};
     }},
    {"BatchNetworkPort",
     {"--batch", "--port=rfc2217://10.0.0.7:4001"},
     [](ProgramOptions& o) {
         o.bBatch = true;
         o.strPort = "rfc2217://10.0.0.7:4001";
         o.vecPorts = {"rfc2217://10.0.0.7:4001"};
     }},
    {"BatchAutoDetectAndRate",
     {"--batch", "--auto-detect", "--download-rate", "115200"},
     [](ProgramOptions& o) {
         o.bBatch = true;
         o.bAutoDetect = true;
         // A download rate goes together with auto-detection, unlike --baud, which is refused
         // beside it because the detection finds that setting itself.
         o.nDownloadRate = 115200;
     }},
    {"Answers",
     {"--batch", "--answer", "up-to-date=yes", "--answer=leftover-transform=no", "--answer",
      "leftover-calibration=YES"},
     [](ProgramOptions& o) {
         o.bBatch = true;
         // Each question has a field of its own, so the three answers do not disturb each other.
         // They come in both value forms, and YES counts the same as yes.
         o.bUpToDate = true;
         o.bLeftoverTransform = false;
         o.bLeftoverCalibration = true;
     }},
    {"LaterAnswerWins",
     {"--batch", "--answer", "up-to-date=yes", "--answer", "up-to-date=no"},
     [](ProgramOptions& o) {
         o.bBatch = true;
         // A repeated answer replaces the earlier one and is not an error, so the last "no" is
         // what stays.
         o.bUpToDate = false;
     }},
    {"FleetOfPorts",
     {"--batch", "--port", "COM3", "--port=/dev/ttyUSB0", "--jobs", "4"},
     [](ProgramOptions& o) {
         o.bBatch = true;
         // With several ports strPort holds the last one given, while vecPorts holds them all in
         // the order of the command line.
         o.strPort = "/dev/ttyUSB0";
         o.vecPorts = {"COM3", "/dev/ttyUSB0"};
         // Four runs at a time are accepted for two ports: the number is not held against the
         // count of ports.
         o.nJobs = 4;
     }},
    // The runs of the fleet check their own settings.
    {"FleetTableWithSpeed",
     {"--batch", "--fleet", "ships.txt", "--speed", "20"},
     [](ProgramOptions& o) {
         o.bBatch = true;
         // The table's name is all that is kept here. No file of that name is set up for the test,
         // and the line is accepted all the same.
         o.strFleetFile = "ships.txt";
         o.dSpeedFactor = 20;
     }},
    {"PortFolder",
     {"--batch", "--port-folder", "--port", "COM4"},
     [](ProgramOptions& o) {
         o.bBatch = true;
         // A single port with --port-folder is accepted; the option does not ask for a fleet.
         o.bPortFolder = true;
         o.strPort = "COM4";
         o.vecPorts = {"COM4"};
     }},
    {"SpeedOfASimulatedPort",
     {"--batch", "--port", "sim://golden", "--speed", "8"},
     [](ProgramOptions& o) {
         o.bBatch = true;
         o.strPort = "sim://golden";
         o.vecPorts = {"sim://golden"};
         o.dSpeedFactor = 8;
     }},
    // Batch options may come before --batch.
    {"BatchLast",
     {"--baud", "1200", "--batch"},
     [](ProgramOptions& o) {
         o.bBatch = true;
         // The rate is read before --batch is seen, so whether an option is allowed can be decided
         // only after the whole line is known.
         o.nBaudRate = 1200;
     }},
};

class AcceptedTest : public ::testing::TestWithParam<AcceptedCase> {};

// Runs one row: parse, make the expected options from the defaults, compare.
TEST_P(AcceptedTest, GivesTheOptions) {
    const AcceptedCase& row = GetParam();
    const CommandLine line = ParseCommandLine(row.vecArgs);
    // Stops the row here if the line was refused, and shows the parser's message; the options of a
    // refused line would only add a confusing second failure.
    ASSERT_EQ(line.eCommand, ProgramCommand::Run) << line.strError;
    ProgramOptions expected;
    row.fnExpected(expected);
    EXPECT_EQ(line.options, expected);
}

// The row's name becomes part of the test's name, so it must be unique in the table and made of
// letters and digits only.
INSTANTIATE_TEST_SUITE_P(CommandLine, AcceptedTest, ::testing::ValuesIn(kAccepted),
                         [](const auto& row) { return std::string(row.param.pszName); });

// One command line that must be refused, with enough of the message to tell which rule refused it.
struct RefusedCase {
    const char* pszName;
    Args vecArgs;
    const char* pszError;  // a part of the message
};

void PrintTo(const RefusedCase& row, std::ostream* pStream) { *pStream << row.pszName; }

// Each row should break the one rule it is named for, or another message may come first. That is
// why "--jobs 0" stands with --batch and --fleet: without a fleet the complaint could be that
// --jobs is for a fleet run. In the same way "--baud 600" has --batch, since a batch option in the
// window is refused for that alone. The texts are parts of messages, so wording outside them may
// change freely, while a change inside them has to be made here too.
const RefusedCase kRefused[] = {
    {"UnknownOption", {"--colour"}, "unknown option \"--colour\""},
    {"ShortOption", {"-x"}, "unknown option \"-x\""},
    {"StrayArgument", {"setup.ini"}, "unexpected argument \"setup.ini\""},
    {"MissingValue", {"--dir"}, "--dir needs a value"},
    {"EmptyValue", {"--transcript="}, "--transcript needs a value"},
    {"FlagWithValue", {"--batch=yes"}, "--batch takes no value"},
    {"UnknownProfile", {"--simulate=nosuch"}, "profiles: "},
    {"BadProfileField", {"--simulate=golden?colour=red"}, "--simulate"},
    {"SpeedNotANumber", {"--simulate", "--speed", "fast"}, "--speed takes a positive factor"},
    {"SpeedZero", {"--simulate", "--speed=0"}, "--speed takes a positive factor"},
    {"SpeedWithoutSimulation", {"--speed", "10"}, "--speed is for the simulated instrument"},
    // The sample firmware must never reach a real instrument.
    {"SampleWithoutSimulation", {"--sample"}, "--sample is for the simulated instrument"},
    {"SampleInBatchWithoutSimulation", {"--batch", "--sample"}, "--sample is for the simulated instrument"},
    {"TwoPackageFolders", {"--choose-dir", "--dir", "/opt/pkg"}, "give one of them"},
    {"SampleAndChooser", {"--sample", "--simulate", "--choose-dir"}, "give one of them"},
    {"ChooserUnattended", {"--batch", "--choose-dir"}, "--choose-dir asks in the window"},
    {"ChooserWithValue", {"--choose-dir=/opt"}, "--choose-dir takes no value"},
    {"SpeedWithADevicePort",
     {"--batch", "--port", "/dev/ttyUSB0", "--speed", "10"},
     "--speed is for the simulated instrument"},
    {"RateNotOnTheList", {"--batch", "--baud", "600"}, "--baud takes one of 1200, 2400"},
    {"DownloadRateNotOnTheList", {"--batch", "--download-rate", "9601"}, "--download-rate takes one of"},
    {"Parity", {"--batch", "--parity", "1"}, "--parity takes none, odd, even, mark or space"},
    {"StopBits", {"--batch", "--stop-bits", "1.5"}, "--stop-bits takes 1 or 2"},
    {"PortName", {"--batch", "--port", "ttyUSB0"}, "--port takes a COM name"},
    {"AnswerWithoutValue", {"--batch", "--answer", "up-to-date"}, "--answer takes QUESTION=yes or QUESTION=no"},
    {"AnswerMaybe", {"--batch", "--answer", "up-to-date=maybe"}, "--answer takes QUESTION=yes"},
    {"AnswerUnknownQuestion", {"--batch", "--answer", "colour=yes"}, "no question \"colour\""},
    {"BatchOptionInTheWindow", {"--port", "COM2"}, "--port is for an unattended run (--batch)"},
    {"AnswerInTheWindow", {"--simulate", "--answer", "up-to-date=yes"}, "--answer is for an unattended run"},
    {"ProgressJsonInTheWindow", {"--progress-json"}, "--progress-json is for an unattended run"},
    {"AutoDetectWithSettings", {"--batch", "--auto-detect", "--baud", "9600"}, "--auto-detect finds the settings"},
    {"JobsZero", {"--batch", "--fleet", "f.txt", "--jobs", "0"}, "--jobs takes a number of runs from 1 up"},
    {"JobsOfOneRun", {"--batch", "--port", "COM3", "--jobs", "2"}, "--jobs is for a fleet run"},
    {"CanaryZero", {"--batch", "--fleet", "f.txt", "--canary", "0"}, "--canary takes a number of runs from 1 up"},
    {"CanaryOfOneRun", {"--batch", "--port", "COM3", "--canary", "1"}, "--canary is for a fleet run"},
    {"StopOnFailureOfOneRun",
     {"--batch", "--port", "COM3", "--stop-on-failure"},
     "--stop-on-failure is for a fleet run"},
    {"CanaryInTheWindow", {"--canary", "1"}, "--canary is for an unattended run"},
    {"FleetAndPorts", {"--batch", "--fleet", "f.txt", "--port", "COM3"}, "--fleet names the ports"},
    {"FleetSimulated", {"--batch", "--simulate", "--port", "COM1", "--port", "COM2"}, "sim://PROFILE in place"},
    {"FleetPortFolder", {"--batch", "--port-folder", "--fleet", "f.txt"}, "--port-folder is what every run"},
    {"FleetRestore", {"--batch", "--restore", "x", "--fleet", "f.txt"}, "not in a fleet"},
    {"FleetTranscript", {"--batch", "--transcript", "w.txt", "--fleet", "f.txt"}, "keeps its wire record in its log"},
    {"FleetInTheWindow", {"--fleet", "f.txt"}, "--fleet is for an unattended run"},
    {"VerifyAutoDetect", {"--verify", "--auto-detect"}, "--verify connects at the settings given"},
    {"VerifyTwoPorts", {"--verify", "--port", "COM1", "--port", "COM2"}, "--verify reads one instrument"},
    {"VerifyRestore", {"--verify", "--restore", "1234-20261224T214005Z"}, "--verify changes nothing"},
    {"VerifyAnswer", {"--verify", "--answer", "up-to-date=yes"}, "--verify changes nothing"},
    {"VerifyListPorts", {"--list-ports", "--verify"}, "two commands"},
    {"VerifySpeedOfADevice", {"--verify", "--port", "/dev/ttyUSB0", "--speed", "10"}, "--speed is for the simulated"},
    {"DoctorWithARunOption", {"--doctor", "--baud", "9600"}, "--doctor takes no other options"},
    {"DoctorUnattended", {"--doctor", "--batch"}, "--doctor takes no other options"},
    {"DoctorTwoPorts", {"--doctor", "--port", "COM1", "--port", "COM2"}, "--doctor takes no other options"},
    {"DoctorNetworkPort", {"--doctor", "--port", "rfc2217://10.0.0.7:4001"}, "--doctor checks serial devices"},
    {"DoctorListPorts", {"--list-ports", "--doctor"}, "--doctor is a command of its own"},
    {"DoctorBadPort", {"--doctor", "--port", "ttyUSB0"}, "--port takes a COM name"},
    {"ReportWithoutId", {"--report"}, "--report ID is a command of its own"},
    {"ReportInARun", {"--batch", "--report", "2014-20270104T030000Z"}, "--report ID is a command of its own"},
    {"CheckReportWithMore", {"--check-report", "c.html", "--json"}, "--check-report FILE is a command of its own"},
    // The first fault is the one reported.
    {"FirstFault", {"--colour", "--dir"}, "unknown option \"--colour\""},
};

class RefusedTest : public ::testing::TestWithParam<RefusedCase> {};

// The kind of command alone would not do: a line refused for the wrong reason is a usage error as
// well, so the message is searched for the row's text.
TEST_P(RefusedTest, IsAUsageError) {
    const RefusedCase& row = GetParam();
    const CommandLine line = ParseCommandLine(row.vecArgs);
    EXPECT_EQ(line.eCommand, ProgramCommand::UsageError);
    EXPECT_NE(line.strError.find(row.pszError), std::string::npos) << line.strError;
}

// Shares its prefix with the accepted table; the two stay apart because the test classes differ.
INSTANTIATE_TEST_SUITE_P(CommandLine, RefusedTest, ::testing::ValuesIn(kRefused),
                         [](const auto& row) { return std::string(row.param.pszName); });

// Arguments are read from left to right, and help or version ends the reading. A fault after them
// is not reported, a fault before them is.
TEST(CommandLineTest, HelpAndVersionWinOverWhatFollows) {
    EXPECT_EQ(ParseCommandLine({"--help"}).eCommand, ProgramCommand::Help);
    EXPECT_EQ(ParseCommandLine({"-h"}).eCommand, ProgramCommand::Help);
    // The unknown --colour stands after --help and so is not complained about.
    EXPECT_EQ(ParseCommandLine({"--batch", "--help", "--colour"}).eCommand, ProgramCommand::Help);
    // Here --port has no value, which would be an error if the reading went on after --version.
    EXPECT_EQ(ParseCommandLine({"--version", "--port"}).eCommand, ProgramCommand::Version);
    // What comes before is read first.
    EXPECT_EQ(ParseCommandLine({"--colour", "--help"}).eCommand, ProgramCommand::UsageError);
}

// A verify is unattended: the connection's options need no --batch.
TEST(CommandLineTest, VerifyTakesTheConnectionOfAnUnattendedRun) {
    // Leaves out --batch although --port, --baud and the others need it in a normal run.
    const CommandLine line = ParseCommandLine({"--verify", "--port", "/dev/ttyUSB0", "--baud", "19200", "--parity",
                                               "even", "--stop-bits", "2", "--json", "--dir", "/opt/pkg"});
    ASSERT_EQ(line.eCommand, ProgramCommand::Verify) << line.strError;
    // The expected options leave bBatch alone: that this is a verify is told by eCommand, and the
    // options must not claim a batch run.
    ProgramOptions expected;
    expected.strPort = "/dev/ttyUSB0";
    expected.vecPorts = {"/dev/ttyUSB0"};
    expected.nBaudRate = 19200;
    expected.nParity = 2;
    expected.nStopBits = 2;
    expected.bJson = true;
    expected.strDirectory = "/opt/pkg";
    EXPECT_EQ(line.options, expected);
    // With --verify at the end the result is the same command, and --speed is allowed because of
    // the simulated instrument.
    EXPECT_EQ(ParseCommandLine({"--simulate=golden", "--speed", "20", "--verify"}).eCommand, ProgramCommand::Verify);
}

// The doctor only looks: a port and JSON need no --batch.
TEST(CommandLineTest, DoctorTakesAPortJsonAndTheMap) {
    // Puts --json before --doctor, so an option may come ahead of the command that allows it.
    const CommandLine line = ParseCommandLine({"--json", "--doctor", "--port", "/dev/ttyUSB0", "--port-map", "m"});
    ASSERT_EQ(line.eCommand, ProgramCommand::Doctor) << line.strError;
    ProgramOptions expected;
    expected.strPort = "/dev/ttyUSB0";
    expected.vecPorts = {"/dev/ttyUSB0"};
    expected.bJson = true;
    expected.strPortMapFile = "m";
    EXPECT_EQ(line.options, expected);
    // A bare --doctor leaves the options equal to the defaults; only eCommand tells it from a
    // plain start.
    EXPECT_EQ(ParseCommandLine({"--doctor"}).options, ProgramOptions());
}

// Both commands only take over their argument as text. Neither the archived run nor c.html is set
// up here, so parsing must not depend on their being there.
TEST(CommandLineTest, ReportAndCheckReportTakeTheirArgument) {
    const CommandLine report = ParseCommandLine({"--report", "2014-20270104T030000Z"});
    EXPECT_EQ(report.eCommand, ProgramCommand::Report) << report.strError;
    EXPECT_EQ(report.options.strReportId, "2014-20270104T030000Z");
    const CommandLine check = ParseCommandLine({"--check-report", "c.html"});
    EXPECT_EQ(check.eCommand, ProgramCommand::CheckReport) << check.strError;
    EXPECT_EQ(check.options.strCheckedReport, "c.html");
}

// Guards the help text against falling behind the parser: an option or exit code in these lists
// must be found in the usage. Add a new option here when it is added to the program.
TEST(CommandLineTest, UsageNamesEveryOptionAndTheExitCodes) {
    const std::string strUsage = ProgramUsage();
    // The names without dashes are the questions that --answer takes; a user can learn them from
    // the usage.
    for (const char* pszOption : {"--dir",
                                  "--simulate",
                                  "--speed",
                                  "--port-map",
                                  "--transcript",
                                  "--batch",
                                  "--port",
                                  "--baud",
                                  "--parity",
                                  "--stop-bits",
                                  "--auto-detect",
                                  "--download-rate",
                                  "--answer",
                                  "up-to-date",
                                  "leftover-transform",
                                  "leftover-calibration",
                                  "archived-capture",
                                  "--retire",
                                  "--reason",
                                  "--port-folder",
                                  "--fleet",
                                  "--jobs",
                                  "--verify",
                                  "--doctor",
                                  "--report",
                                  "--check-report",
                                  "--help",
                                  "--version"}) {
        // The name is printed on a failure, since the line is the same for the whole loop.
        EXPECT_NE(strUsage.find(pszOption), std::string::npos) << pszOption;
    }
    // The blanks and the number are part of the searched text, so each code is checked together
    // with its meaning and a mere mention of the digit is not enough.
    for (const char* pszCode : {"  3  no instrument answered", "  5  the instrument runs its firmware", "  6  --verify",
                                "  7  the instrument was left changed"}) {
        EXPECT_NE(strUsage.find(pszCode), std::string::npos) << pszCode;
    }
}

}  // namespace
