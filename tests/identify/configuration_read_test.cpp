// The configuration read's wake-up, boot-code probe, serial number and
// version parse, and its failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/identify_fixture.h"
#include "platform/last_error.h"
#include "platform/ports/exchange_deadline.h"

namespace identify_test {
namespace {

// The tests compare these texts whole with what ReadConfiguration() returns, so every full stop
// and line break counts: kGolden has a full stop after "firmware" and a final newline, while the
// three others have neither.
constexpr const char* kLostConnection = "Unable to download firmware\nLost connection to ADCP";
constexpr const char* kUnexpectedResponse = "Unable to download firmware\nUnexpected response from ADCP";
constexpr const char* kCannotReadVersion = "Unable to download firmware\nCannot read firmware version from ADCP";
constexpr const char* kGolden = "Unable to download firmware.\nThis is a Golden System. Do not change it.\n";
// The explicit length of 2 keeps the NUL in the string; built from the literal alone it would stop
// after the carriage return, and neither the scripted answer's key nor the expected bytes would
// match the probe.
const std::string kProbe("\r\0", 2);

std::vector<std::string> Lines(std::initializer_list<std::string> lines) { return lines; }
// strLast lands on line nFillers + 1, so 19 fillers put it on the twentieth line and 20 on the
// twenty-first, the two sides of the limit the table checks.
std::vector<std::string> WithFillers(int nFillers, const std::string& strLast) {
    std::vector<std::string> vecLines;
    for (int i = 0; i < nFillers; ++i) {
        vecLines.push_back("    Filler " + std::to_string(i + 1) + ":  0");
    }
    vecLines.push_back(strLast);
    return vecLines;
}

// One scripted exchange with the outcome it must give. The rows expecting the probe alone leave
// vecConfiguration empty, because "PS0" is never sent there.
struct ScriptedCase {
    const char* pszName;
    std::string strBanner;
    std::vector<std::string> vecConfiguration;  // the "PS0" answer's lines
    std::optional<std::string> probeAnswer;     // none: the probe is not answered
    // Empty when the read must succeed, which covers both a parsed version and a boot code that
    // answered its probe.
    const char* pszMessage;
    bool bBootCode;
    std::string strWritten;  // everything the host sent, in order
};

// GoogleTest finds this overload through the argument's namespace and shows the row's name in its
// messages instead of a dump of the struct's bytes.
void PrintTo(const ScriptedCase& c, std::ostream* pStream) { *pStream << c.pszName; }

// The break is counted apart from written bytes: rows that expect nothing written still expect
// exactly one break.
const std::string kNothing;
// "PS0" goes out twice even when the answer is then refused; the missing "PS3" shows that the read
// stopped before the matrix.
const std::string kReadOnly = "PS0\nPS0\n";
// Besides being the expected traffic, this value tells the test body that a model and a matrix
// file must exist afterwards.
const std::string kReadAndMatrix = "PS0\nPS0\nPS3\n";

// The rows copy kProbe and the expected traffic strings while the table is initialised, so those
// constants must stay defined above it. Serial numbers are checked through the verdict: 2013 and
// 2867 are refused as golden, while 2014 is accepted. So 2013 followed by "unknown" is still
// refused, but 2013 followed by 2014 passes. The row with a 300-character line and a padded serial
// number line must still find 2013 and firmware 16.05.
const ScriptedCase kScriptedCases[] = {
    {"BarePromptAnsweredWithX", "\r\nBOOT\r\n>", {}, "\r\n>X", "", true, kProbe},
    {"BarePromptNotAnswered", "\r\nBOOT\r\n>", {}, std::nullopt, kUnexpectedResponse, false, kProbe},
    {"BarePromptAnsweredOtherwise", ">", {}, "\r\nERR\r\n>", kUnexpectedResponse, false, kProbe},
    {"BannerAndPromptOnOneLineIsBootCode", "\r\nHalvard Sonics>", {}, "X", "", true, kProbe},
    {"NoiseInsteadOfABanner", std::string(25 * 8, '#'), {}, std::nullopt, kUnexpectedResponse, false, kNothing},
    {"NoiseLinesInsteadOfABanner",
     [] {
         std::string str;
         // Here the noise comes as 25 ended lines, where the row above sends 200 characters with
         // no line end. Neither holds a prompt, so no probe is expected.
         for (int i = 0; i < 25; ++i) str += "#%&*\r\n";
         return str;
     }(),
     {},
     std::nullopt,
     kUnexpectedResponse,
     false,
     kNothing},
    {"VersionOnTheTwentiethLine", kRunningBanner, WithFillers(19, "    CPU Firmware:  16.30 [0]"), std::nullopt, "",
     false, kReadAndMatrix},
    {"VersionOnTheTwentyFirstLine", kRunningBanner, WithFillers(20, "    CPU Firmware:  16.30 [0]"), std::nullopt,
     kCannotReadVersion, false, kReadOnly},
    {"NoVersionLine", kRunningBanner, Lines({"    Instrument S/N:  2240", "       Frequency:  614400 HZ"}),
     std::nullopt, kCannotReadVersion, false, kReadOnly},
    {"VersionWithoutMinor", kRunningBanner, Lines({"    CPU Firmware:  16"}), std::nullopt, kCannotReadVersion, false,
     kReadOnly},
    {"VersionNotANumber", kRunningBanner, Lines({"    CPU Firmware:  v16.30"}), std::nullopt, kCannotReadVersion, false,
     kReadOnly},
    {"CpuLineOfAnotherForm", kRunningBanner, Lines({"    CPU Version:  16.30"}), std::nullopt, kCannotReadVersion,
     false, kReadOnly},
    {"VersionWithoutBlanks", kRunningBanner, Lines({"CPU Firmware:16.30"}), std::nullopt, "", false, kReadAndMatrix},
    {"LinesLongerThanTheBuffer", kRunningBanner,
     Lines({std::string(300, 'x'), "    Instrument S/N:  2013" + std::string(200, ' '), "    CPU Firmware:  16.05"}),
     std::nullopt, kGolden, false, kReadOnly},
    {"SerialNumberWithoutDigits", kRunningBanner, Lines({"    Instrument S/N:  none", "    CPU Firmware:  16.05 [0]"}),
     std::nullopt, "", false, kReadAndMatrix},
    {"SerialNumberLineWithoutDigitsKeepsTheEarlierOne", kRunningBanner,
     Lines({"    Instrument S/N:  2013", "    Instrument S/N:  unknown", "    CPU Firmware:  16.05 [0]"}), std::nullopt,
     kGolden, false, kReadOnly},
    {"LaterSerialNumberReplacesTheEarlierOne", kRunningBanner,
     Lines({"    Instrument S/N:  2013", "    Instrument S/N:  2014", "    CPU Firmware:  16.05 [0]"}), std::nullopt,
     "", false, kReadAndMatrix},
    {"SerialNumberInTheBannerLine", "\r\nHalvard Sonics Instrument S/N: 2867\r\n",
     Lines({"    CPU Firmware:  16.05 [0]"}), std::nullopt, kGolden, false, kReadOnly},
};

class ScriptedReadTest : public IdentifyTest, public ::testing::WithParamInterface<ScriptedCase> {};

TEST_P(ScriptedReadTest, AnswersAsTheUnitSaid) {
    const ScriptedCase& c = GetParam();
    ScriptedAnswers answers;
    answers.strBanner = c.strBanner;
    answers.mapAnswers["PS0\n"] = ConfigurationAnswer(c.vecConfiguration);
    answers.mapAnswers["PS3\n"] = MatrixAnswer(kNominalRows);
    // An absent answer stays out of the map altogether, which sets it apart from a probe answered
    // with the wrong text.
    if (c.probeAnswer) {
        answers.mapAnswers[kProbe] = *c.probeAnswer;
    }
    // The package shares major version 16 with the scripted firmware, so a refusal in these rows
    // comes from the unit's answers and not from a change of firmware type.
    ConnectScripted(answers, "16.30");

    EXPECT_EQ(ReadConfiguration(), c.pszMessage);

    EXPECT_EQ(App().m_bInBootCode, c.bBootCode);
    // The port must be closed after a successful read as well as after a failed one.
    EXPECT_FALSE(m_line.IsOpen());
    // This has to be an ASSERT, since the next line indexes the first break and must not run on an
    // empty list.
    ASSERT_EQ(m_line.Breaks().size(), 1u);
    EXPECT_EQ(m_line.Breaks()[0].nLengthMicros, 300'000u);
    // A prompt without the banner gets the probe alone, never "PS0".
    EXPECT_EQ(m_line.Written(), c.strWritten);
    // Only a read that got as far as "PS3" has a matrix to save; boot code, unusable answers and
    // golden units must all leave no file.
    if (c.strWritten == kReadAndMatrix) {
        EXPECT_EQ(App().m_strModel, "Stalwart");
        EXPECT_EQ(ReadFile(XformFilePath()), kNominalMatrixFile);
    } else {
        EXPECT_FALSE(Exists(XformFilePath()));
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, ScriptedReadTest, ::testing::ValuesIn(kScriptedCases),
                         [](const auto& row) { return std::string(row.param.pszName); });

// This runs once, outside the table, on the same fixture, so it must not call GetParam(). The
// version is kept as two integers: "16.05 [0] build 7" gives major 16 and minor 5, without the
// leading zero or the text behind it.
TEST_F(ScriptedReadTest, VersionWithMoreTextIsReadAsMajorAndMinor) {
    ScriptedAnswers answers;
    answers.strBanner = kRunningBanner;
    answers.mapAnswers["PS0\n"] = ConfigurationAnswer({"  CPU Firmware:  16.05 [0] build 7"});
    answers.mapAnswers["PS3\n"] = MatrixAnswer(kNominalRows);
    ConnectScripted(answers, "16.30");
    EXPECT_EQ(ReadConfiguration(), "");
    EXPECT_EQ(App().m_nFwMajor, 16);
    EXPECT_EQ(App().m_nFwMinor, 5);
    EXPECT_TRUE(App().m_bSetupRecovery);
}

TEST_F(IdentifyTest, BootCodeIsFoundByItsProbeAndNothingMoreIsReadOrWritten) {
    Connect("boot-code");
    App().m_bInBootCode = false;  // the connection page did not know
    // A leftover file would show any deletion, rewrite or question on the boot-code path; the
    // checks below expect none of them.
    WriteFile(XformFilePath(), "left by an earlier run\n");
    const SimState before = Instrument().Snapshot();

    EXPECT_EQ(ReadConfiguration(), "");

    EXPECT_TRUE(App().m_bInBootCode);
    EXPECT_EQ(App().m_strModel, "");
    EXPECT_EQ(App().m_nFwMajor, 0);
    EXPECT_FALSE(App().m_bSaveCalibration || App().m_bSetupRecovery || App().m_bUsePercentCommand);
    EXPECT_TRUE(User().Boxes().empty());
    EXPECT_EQ(ReadFile(XformFilePath()), "left by an earlier run\n");
    EXPECT_FALSE(Received("PS0"));
    EXPECT_TRUE(Received("<NUL>"));
    EXPECT_EQ(Instrument().Snapshot(), before) << DescribeDifference(Instrument().Snapshot(), before);
}

TEST_F(IdentifyTest, SilentUnitEndsTheWakeUpWaitWithinItsBound) {
    Connect("stalwart-16.30");
    // Power goes off only after the connection is set up, so the silence is first met by the read
    // itself.
    Instrument().PowerOff();

    EXPECT_EQ(ReadConfiguration(), kLostConnection);

    // Each line read of a silent line costs two byte time-outs.
    constexpr uint64_t kBoundMillis = 300 + 300 + CSystemConfiguration::kWakeupLineLimit * 2 * 2000;
    // Each line allowed adds 2 × 2000 = 4000 ms to the fixed 600 ms, and 100 ms of slack goes on
    // top.
    EXPECT_LE(m_clock.NowMillis(), kBoundMillis + 100);
    EXPECT_EQ(Traffic().nWritten, 0u);
    EXPECT_FALSE(Exists(XformFilePath()));
}

// The banner a character every 900 ms: no line read falls silent, each ends
// by its deadline (twice the communication time-out and its 80 characters
// at the line rate), so the wake-up ends within its lines' deadlines with
// its message, and no command follows.
TEST_F(IdentifyTest, ATricklingUnitEndsTheWakeUpWithinItsLinesDeadlines) {
    Connect("stalwart-16.30");
    Instrument().Faults().nTrickleMillis = 900;
    // Taken after Connect(), so time spent on connecting does not count against the wake-up's
    // bound.
    const uint64_t nStart = m_clock.NowMillis();

    // Characters did arrive, so the message is the unexpected response and not the lost connection
    // that a silent unit gives.
    EXPECT_EQ(ReadConfiguration(), kUnexpectedResponse);

    // The deadline is worked out from the application's own time-out and baud rate, so the bound
    // follows if either setting changes.
    const uint64_t nLine =
        platform::ExchangeDeadlineMillis(2 * static_cast<uint64_t>(App().m_nCommTimeout), 80, App().m_nBaudRate) + 1;
    EXPECT_LE(m_clock.NowMillis() - nStart, 300 + 300 + CSystemConfiguration::kWakeupLineLimit * nLine + 100);
    EXPECT_EQ(Received(), std::vector<std::string>{"<break>"});
}

TEST_F(IdentifyTest, PortThatDidNotOpenFailsAtTheBreak) {
    Connect("stalwart-16.30");
    EXPECT_EQ(ReadConfiguration(/*bOpenPort=*/false), kLostConnection);
    // The read fails before a single byte passes in either direction, yet the status text has
    // already been shown.
    EXPECT_EQ(Traffic().Total(), 0u);
    EXPECT_EQ(m_vecStatusTexts, std::vector<std::string>{"Getting System Configuration, Please Wait."});
}

TEST_F(IdentifyTest, BreakThatCannotBeSentLosesTheConnection) {
    ConnectScripted({kRunningBanner, {}});
    // The failure is set on the line before the read starts. The scripted banner is ready to be
    // sent, but the failed break must end the read first, with nothing written and the port
    // closed.
    m_line.Fail(platform::CScriptedLine::Operation::SetBreak, platform::ERROR_BUSY);
    EXPECT_EQ(ReadConfiguration(), kLostConnection);
    EXPECT_EQ(m_line.Written(), "");
    EXPECT_FALSE(m_line.IsOpen());
}

}  // namespace
}  // namespace identify_test
