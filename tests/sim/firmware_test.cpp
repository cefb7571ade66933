// The running firmware's commands and the state they change.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <utility>
#include <vector>

#include "sim_fixture.h"

namespace {

// These tests send commands to the running firmware as text and check both the answer and the
// state in the instrument's snapshot. Lines splits an answer so that a test can look for a row,
// while Command takes the text up to a closing character, the prompt unless another is named.
// Where a command changes the line settings, the host has to follow with SetHost before the next
// exchange can be read. Faults and power cuts are set in a copy of a profile before the instrument
// is made.
std::vector<std::string> Lines(const std::string& strText) {
    std::vector<std::string> vecLines;
    std::string strLine;
    for (const char ch : strText) {
        // Only the line feed ends a line; a carriage return is dropped wherever it stands.
        if (ch == '\r' || ch == '\n') {
            if (ch == '\n') {
                vecLines.push_back(strLine);
                strLine.clear();
            }
        } else {
            strLine += ch;
        }
    }
    // The text after the last line feed is kept even when empty, so "a\r\n>" gives "a" and ">".
    vecLines.push_back(strLine);
    return vecLines;
}

}  // namespace

TEST_F(SimTest, SystemConfigurationNamesSerialNumberAndFirmware) {
    MakeInstrument("stalwart-16.05");
    const std::string strAnswer = Command("PS0\n");
    int nSerial = -1;
    int nMajor = -1;
    int nMinor = -1;
    int nCpuLines = 0;
    for (const std::string& strLine : Lines(strAnswer)) {
        if (strLine.find("Instrument S/N:") != std::string::npos) {
            nSerial = std::atoi(strLine.c_str() + strLine.find_first_of("0123456789"));
        }
        if (strLine.find("CPU") != std::string::npos) {
            ++nCpuLines;
            EXPECT_EQ(std::sscanf(strLine.c_str(), " CPU Firmware:  %d.%d", &nMajor, &nMinor), 2) << strLine;
        }
        // The direct port's tests read these lines into buffers of 80 characters, terminator
        // included.
        EXPECT_LT(strLine.size(), 80u);
    }
    EXPECT_EQ(nSerial, 2014);
    // A reader that takes the first line with "CPU" as the version must not meet another one.
    EXPECT_EQ(nCpuLines, 1);
    EXPECT_EQ(nMajor, 16);
    EXPECT_EQ(nMinor, 5);
    EXPECT_EQ(strAnswer.back(), '>');
    // The first '>' has to be the last character, because a host waiting for the prompt would stop
    // at an earlier one.
    EXPECT_EQ(strAnswer.find('>'), strAnswer.size() - 1);
}

TEST_F(SimTest, TransformationRowsCarryTheMatrixFromThe41stCharacter) {
    MakeInstrument("stalwart-16.30");
    const std::vector<std::string> vecLines = Lines(Command("PS3\n"));
    const auto itQ14 = std::find_if(vecLines.begin(), vecLines.end(),
                                    [](const std::string& str) { return str.find("Q14") != std::string::npos; });
    ASSERT_NE(itQ14, vecLines.end());
    // The heading and the four rows below it make five lines.
    ASSERT_GE(vecLines.end() - itQ14, 5);
    const SimMatrix matrix = Instrument().Snapshot().matrix;
    // With the nominal matrix the rows could match without showing that this instrument's own
    // values are printed.
    EXPECT_NE(matrix, NominalMatrix());
    for (int nRow = 0; nRow < 4; ++nRow) {
        const std::string& strRow = itQ14[nRow + 1];
        ASSERT_GT(strRow.size(), 40u);
        int a = 0, b = 0, c = 0, d = 0;
        // Skips the 40 characters before the numbers; the size check above keeps the offset inside
        // the row.
        ASSERT_EQ(std::sscanf(strRow.c_str() + 40, "%d %d %d %d", &a, &b, &c, &d), 4) << strRow;
        EXPECT_EQ((std::array<int32_t, 4>{a, b, c, d}), matrix[nRow]);
    }
}

TEST_F(SimTest, MemoryMapReportsTheNvramHardware) {
    for (const auto& [pszProfile, bEeprom] : {std::pair{"stalwart-8.30", true}, std::pair{"no-eeprom", false}}) {
        MakeInstrument(pszProfile);
        const std::vector<std::string> vecLines = Lines(Command("&M15\r"));
        // The reader stops at the first line holding "art" and judges by it.
        const auto itArt = std::find_if(vecLines.begin(), vecLines.end(),
                                        [](const std::string& str) { return str.find("art") != std::string::npos; });
        ASSERT_NE(itArt, vecLines.end()) << pszProfile;
        EXPECT_LE(itArt - vecLines.begin(), 11);
        EXPECT_EQ(itArt->find("EEPROM") != std::string::npos, bEeprom) << pszProfile;
    }
}

TEST_F(SimTest, SettingsMoveAfterTheAnswerAndKeepSurvivesPowerCycle) {
    MakeInstrument("stalwart-16.30");
    // The answer comes at the old settings, then the instrument moves.
    EXPECT_EQ(Command("CB811\r"), "\r\n>");
    // Lets time pass after the prompt, so that the move to the new settings is done before the
    // snapshot.
    ReadFor(10);
    const SimLineSettings fast{115200, 8, platform::NOPARITY, platform::ONESTOPBIT};
    EXPECT_EQ(Instrument().Snapshot().settings, fast);
    EXPECT_EQ(Command("PS0\n").find("Instrument"), std::string::npos);  // host still at 9600
    SetHost(fast);
    const std::string strQuery = Command("CB?\n");
    EXPECT_NE(strQuery.find("CB = 811"), std::string::npos) << strQuery;
    EXPECT_EQ(strQuery.find("ERR"), std::string::npos);

    // Not kept: a power cycle brings back the old settings.
    Instrument().PowerOff();
    Instrument().PowerOn();
    EXPECT_EQ(Instrument().Snapshot().settings, Instrument().Profile().settings);
    SetHost(9600);
    // The banner comes from switching on; no break is sent here.
    EXPECT_NE(ReadUntil(">").find("Halvard Sonics"), std::string::npos);
    EXPECT_EQ(Command("CB811\r"), "\r\n>");
    SetHost(fast);
    // The command is sent at the new settings and keeps those in force, so the next power cycle
    // returns to them and not to 9600.
    EXPECT_NE(Command("CK\n").find("saved"), std::string::npos);
    EXPECT_EQ(Instrument().Snapshot().kept, fast);
    Instrument().PowerOff();
    Instrument().PowerOn();
    EXPECT_EQ(Instrument().Snapshot().settings, fast);
    SetHost(fast);
    EXPECT_NE(ReadUntil(">").find("Halvard Sonics"), std::string::npos);
}

TEST_F(SimTest, BreakKeepsTheSettingsInForce) {
    MakeInstrument("stalwart-16.30");
    Command("CB711\n");
    ReadFor(10);
    SetHost(57600);
    // The new rate was never kept, yet the break brings the banner at 57600: waking, unlike a
    // power cycle, does not go back to the kept settings.
    EXPECT_NE(Wake().find("Halvard Sonics"), std::string::npos);
}

TEST_F(SimTest, CommandAnswersEndWithThePromptAndNoError) {
    MakeInstrument("stalwart-16.30");
    for (const char* pszCommand : {"\r", "\n", "CB?\n", "CK\n", "CK\r", "CR1\r", "&k 0.00\r"}) {
        const std::string strAnswer = Command(pszCommand);
        EXPECT_EQ(strAnswer.find('>'), strAnswer.size() - 1) << pszCommand;
        EXPECT_EQ(strAnswer.find("ERR"), std::string::npos) << pszCommand;
        EXPECT_EQ(strAnswer.find("Err"), std::string::npos) << pszCommand;
    }
    const std::string strUnknown = Command("XYZZY\r");
    EXPECT_NE(strUnknown.find("ERR"), std::string::npos);
    // An error also ends with the prompt, so a host waiting for '>' is not left hanging.
    EXPECT_EQ(strUnknown.back(), '>');
    EXPECT_NE(Command("CB911\r").find("ERR"), std::string::npos);
}

TEST_F(SimTest, DialogsAskAndEndWithThePrompt) {
    MakeInstrument("orvieta-10.05");
    EXPECT_EQ(Command("AF\rC\rB\r").back(), '>');
    // This command stops at a question, so the read has to end at '?'; the calibration is accepted
    // once "Y" is sent.
    EXPECT_EQ(Command("AR\r", "?").back(), '?');
    EXPECT_EQ(Command("Y\r").back(), '>');
    EXPECT_TRUE(Instrument().Snapshot().bCalibrationAccepted);
    // Power down: "D" and then "N", and a break wakes it.
    Write("CZ\r");
    // Read for a fixed time instead of up to a prompt, since the instrument is going to sleep.
    const std::string strDown = ReadFor(100);
    const size_t nD = strDown.find('D');
    ASSERT_NE(nD, std::string::npos);
    EXPECT_NE(strDown.find('N', nD), std::string::npos);
    EXPECT_EQ(Instrument().Snapshot().eMode, SimMode::Asleep);
    // A command does not wake the sleeping instrument; the break below does.
    EXPECT_EQ(Command("PS0\n"), "");
    EXPECT_NE(Wake().find("Halvard Sonics"), std::string::npos);
}

TEST_F(SimTest, MatrixLoadReplacesTheMatrix) {
    MakeInstrument("stalwart-16.30");
    // The sixteen values all differ, so a swapped row or column would show.
    const SimMatrix matrix{{{1, -2, 3, -4}, {5, 6, 7, 8}, {-9, 10, 11, 12}, {13, 14, 15, -16}}};
    EXPECT_EQ(Command("&V\n", ":").back(), ':');
    for (int nRow = 0; nRow < 4; ++nRow) {
        char szLine[64];
        std::snprintf(szLine, sizeof szLine, "%8d %8d %8d %8d\n", matrix[nRow][0], matrix[nRow][1], matrix[nRow][2],
                      matrix[nRow][3]);
        // The first three rows are each answered with ':' for the next one; the fourth brings the
        // question whether to store them.
        EXPECT_EQ(Command(szLine, nRow < 3 ? ":" : "?").back(), nRow < 3 ? ':' : '?');
    }
    EXPECT_EQ(Command("yes\n").back(), '>');
    EXPECT_EQ(Instrument().Snapshot().matrix, matrix);

    // "no" keeps what is there.
    Command("&V\n", ":");
    for (int nRow = 0; nRow < 4; ++nRow) {
        // Zeros differ from every value loaded above, so storing them despite the "no" would show.
        Command("0 0 0 0\n", nRow < 3 ? ":" : "?");
    }
    Command("no\n");
    EXPECT_EQ(Instrument().Snapshot().matrix, matrix);
}

TEST_F(SimTest, TemperatureOffsetFaultShowsInTheBannerUntilSet) {
    SimProfile profile = *FindSimProfile("stalwart-16.30");
    profile.bTempOffsetFault = true;
    MakeInstrument(profile);
    const std::string strBanner = Wake();
    const auto vecLines = Lines(strBanner);
    // The three texts must stand on one and the same line of the banner.
    EXPECT_TRUE(std::any_of(vecLines.begin(), vecLines.end(), [](const std::string& str) {
        return str.find("ERR") != std::string::npos && str.find("Failed") != std::string::npos &&
               str.find("Temp. Offset") != std::string::npos;
    }));
    // Setting the offset, even to zero, clears the fault, and the next banner shows no error.
    Command("&k 0.00\r");
    EXPECT_EQ(Wake().find("ERR"), std::string::npos);
}

TEST_F(SimTest, SlowInstrumentDelaysEveryAnswer) {
    SimProfile profile = *FindSimProfile("stalwart-16.30");
    profile.faults.nExtraDelayMillis = 1500;
    MakeInstrument(profile);
    Write("CB?\n");
    // 1400 ms lies just inside the added 1500, so nothing may have arrived yet; the answer follows
    // in the next read.
    EXPECT_EQ(ReadFor(1400), "");
    EXPECT_EQ(ReadUntil(">").back(), '>');
}

TEST_F(SimTest, PowerLossAtANamedStepSilencesTheInstrument) {
    SimProfile profile = *FindSimProfile("stalwart-16.30");
    profile.faults.strPowerLossStep = "PS0";
    // The first PS0 is answered in full and the second cuts the power.
    profile.faults.nPowerLossOccurrence = 2;
    MakeInstrument(profile);
    EXPECT_EQ(Command("PS0\n").back(), '>');
    EXPECT_EQ(Command("PS0\n"), "");
    // A break wakes a sleeping instrument but not one without power; only PowerOn brings the
    // banner back.
    EXPECT_EQ(Wake(), "");
    EXPECT_EQ(Instrument().Snapshot().eMode, SimMode::PoweredOff);
    Instrument().PowerOn();
    EXPECT_NE(ReadUntil(">").find("Halvard Sonics"), std::string::npos);
}
