// The fleet's table: every good line becomes the options its run gets, and
// the first bad line is named with its number before anything starts.
#include "app/fleet/fleet_table.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Args = std::vector<std::string>;

// One line of a table and what must come of it: the port as written, and the options in the exact
// order they are compared in.
struct GoodLine {
    const char* pszName;
    const char* pszLine;
    const char* pszPort;
    Args vecArgs;
};

// GoogleTest finds this overload by the argument's type and uses it to name a row in its messages
// instead of dumping the row's bytes.
void PrintTo(const GoodLine& row, std::ostream* pStream) { *pStream << row.pszName; }

// Answers come before the settings in the options although they stand last on the line. A "-"
// gives no option at all, so the default stays in force. The simulated port has "=" and "&" in its
// own text and must still be read as one field, not as an answer.
const GoodLine kGood[] = {
    {"PortAlone", "COM3", "COM3", {}},
    {"Baud", "COM3 9600", "COM3", {"--baud=9600"}},
    {"FullSettings", "/dev/ttyUSB0  19200/even/2", "/dev/ttyUSB0", {"--baud=19200", "--parity=even", "--stop-bits=2"}},
    {"AutoAndRate",
     "rfc2217://10.0.0.5:4001 auto 115200",
     "rfc2217://10.0.0.5:4001",
     {"--auto-detect", "--download-rate=115200"}},
    {"DefaultsKept", "COM4 - 57600", "COM4", {"--download-rate=57600"}},
    {"Answers",
     "COM5 9600 leftover-calibration=yes up-to-date=no",
     "COM5",
     {"--answer=leftover-calibration=yes", "--answer=up-to-date=no", "--baud=9600"}},
    {"TabsAndComment", "\tCOM6\t9600/odd  # the spare\r", "COM6", {"--baud=9600", "--parity=odd"}},
    {"SimulatedPort",
     "sim://stalwart-8.30?baud=19200&parity=even 19200/even",
     "sim://stalwart-8.30?baud=19200&parity=even",
     {"--baud=19200", "--parity=even"}},
};

class GoodLineTest : public ::testing::TestWithParam<GoodLine> {};

TEST_P(GoodLineTest, GivesTheRunsOptions) {
    const GoodLine& row = GetParam();
    const FleetTable table = ParseFleetTable(std::string("# a rack\n\n") + row.pszLine + "\n");
    ASSERT_EQ(table.strError, "");
    ASSERT_EQ(table.vecEntries.size(), 1u);
    EXPECT_EQ(table.vecEntries[0].nLine, 3);
    EXPECT_EQ(table.vecEntries[0].strPort, row.pszPort);
    EXPECT_EQ(table.vecEntries[0].vecArgs, row.vecArgs);
}

// The names become parts of test names, which may hold only letters and digits and must not repeat
// within the table.
INSTANTIATE_TEST_SUITE_P(FleetTable, GoodLineTest, ::testing::ValuesIn(kGood),
                         [](const auto& row) { return std::string(row.param.pszName); });

struct BadLine {
    const char* pszName;
    const char* pszLine;
    const char* pszError;  // a part of the message, after "line 2: "
};

void PrintTo(const BadLine& row, std::ostream* pStream) { *pStream << row.pszName; }

const BadLine kBad[] = {
    {"NotAPort", "ttyUSB0 9600", "--port takes a COM name"},
    {"RateNotOffered", "COM3 9601", "--baud takes one of"},
    {"Parity", "COM3 9600/even-ish", "--parity takes none, odd"},
    {"StopBits", "COM3 9600/none/3", "--stop-bits takes 1 or 2"},
    {"TooManyParts", "COM3 9600/none/1/x", "is not BAUD[/PARITY[/STOP]], auto or -"},
    {"DownloadRate", "COM3 9600 100", "--download-rate takes one of"},
    {"FieldTooMany", "COM3 9600 115200 extra", "\"extra\" is one field too many"},
    {"UnknownQuestion", "COM3 colour=red", "--answer"},
    {"AnswerNeither", "COM3 up-to-date=perhaps", "--answer takes QUESTION=yes"},
    {"SamePortTwice", "com1", "line 2: com1 would keep its backups in the folder of line 1"},
    {"SameDeviceName", "/dev/serial/COM1", "folder of line 1"},
};

class BadLineTest : public ::testing::TestWithParam<BadLine> {};

TEST_P(BadLineTest, IsNamedWithItsNumber) {
    const BadLine& row = GetParam();
    // Good lines stand before and after the bad one. Neither may come through, since a fleet
    // started on half a table would leave the user to sort out which runs took place.
    const FleetTable table = ParseFleetTable(std::string("COM1\n") + row.pszLine + "\nCOM9 9600\n");
    EXPECT_TRUE(table.vecEntries.empty()) << "a bad table gives no runs";
    EXPECT_EQ(table.strError.rfind("line 2: ", 0), 0u) << table.strError;
    EXPECT_NE(table.strError.find(row.pszError), std::string::npos) << table.strError;
}

INSTANTIATE_TEST_SUITE_P(FleetTable, BadLineTest, ::testing::ValuesIn(kBad),
                         [](const auto& row) { return std::string(row.param.pszName); });

TEST(FleetTableTest, KeepsTheOrderAndTheLineNumbers) {
    const FleetTable table = ParseFleetTable("COM1\n# spare\n\n  COM2 auto\nrfc2217://127.0.0.1:4001\n");
    ASSERT_EQ(table.strError, "");
    std::vector<std::pair<int, std::string>> vecSeen;
    for (const FleetEntry& entry : table.vecEntries) {
        vecSeen.emplace_back(entry.nLine, entry.strPort);
    }
    EXPECT_EQ(vecSeen,
              (std::vector<std::pair<int, std::string>>{{1, "COM1"}, {4, "COM2"}, {5, "rfc2217://127.0.0.1:4001"}}));
}

TEST(FleetTableTest, ATableOfCommentsAloneHasNoInstrument) {
    // No single line is at fault, so the message carries no line number.
    EXPECT_EQ(ParseFleetTable("# nothing yet\n\n").strError, "no instrument in the table");
}

TEST(FleetTableTest, PortsOfTheCommandLineClashByTheirFolder) {
    EXPECT_EQ(FleetPortClash({{0, "COM3", {}}, {0, "/dev/ttyUSB0", {}}}), "");
    // The second port is the Windows device path of COM3. It is another text but leads to the same
    // folder, which is what is compared.
    EXPECT_EQ(FleetPortClash({{0, "COM3", {}}, {0, "\\\\.\\COM3", {}}}),
              "--port \\\\.\\COM3: \\\\.\\COM3 would keep its backups in the folder of --port COM3 (COM3); one run per "
              "port");
}

// A line's text is quoted in the message only as far as it is readable.
TEST(FleetTableTest, AnOverlongFieldIsCutInTheMessage) {
    const std::string strLong(1000000, 'x');
    // The long text is put in turn where the settings, a surplus field, the rate before a slash
    // and the download rate are read, since each place has its own message that must cut it.
    for (const std::string& strLine :
         {"COM3 " + strLong, "COM3 9600 - " + strLong, "COM3 " + strLong + "/even", "COM3 9600 " + strLong}) {
        const FleetTable table = ParseFleetTable(strLine + "\n");
        ASSERT_NE(table.strError, "");
        EXPECT_EQ(table.strError.rfind("line 1: ", 0), 0u) << table.strError.substr(0, 200);
        // Both ends are held: under 300 characters in all, yet with at least 40 of the field's
        // own, so the user can find it in the table.
        EXPECT_LT(table.strError.size(), 300u) << table.strError.substr(0, 200);
        EXPECT_NE(table.strError.find(std::string(40, 'x')), std::string::npos) << "the start of the field is shown";
    }
    // The exact cut: of 100 characters the first 80 are quoted, followed by three dots.
    EXPECT_EQ(ParseFleetTable("COM3 9600 - " + std::string(100, 'y') + "\n").strError,
              "line 1: \"" + std::string(80, 'y') +
                  "...\" is one field too many (PORT, settings or auto, download rate, then QUESTION=yes|no)");
}

}  // namespace
