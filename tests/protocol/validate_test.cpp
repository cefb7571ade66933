/*
 * Feeds one reply at a time to the command channel and checks the code by which Validate
 * classifies it, then checks the message for each code. Replies to commands and wakeup messages
 * follow different rules: only commands are examined for high bytes, and only wakeups must hold
 * the maker's name. Many rows break two rules at once to fix which one wins.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "channel_fixture.h"

namespace {

using namespace std::string_literals;

struct ValidateCase {
    const char* pszName;
    // A std::string because some replies hold a NUL: "ab\0ERR>"s keeps 7 bytes, where a const
    // char* would end after 2.
    std::string strResponse;
    bool bIsCommand;
    int nCode;
};

// 1023 bytes are the most the channel keeps, so this fills it exactly and gives code 5.
const std::string kFull(1023, 'a');

// For a command the order is: nothing, high byte, full buffer, error text, missing prompt. The
// searches for the error and the maker's name stop at a NUL, but the prompt is still found behind
// it.
const ValidateCase kValidateCases[] = {
    {"NothingCommand", "", true, 1},
    {"NothingWakeup", "", false, 1},
    {"HighByteInCommand", "ab\xC8>", true, 2},
    {"HighByteInWakeupIsNotExamined", "Halvard Sonics\xC8>", false, 0},
    {"HighByteBeatsError", "ERR\x80>", true, 2},
    {"HighByteBeatsFullBuffer", "\x80" + kFull, true, 2},
    {"FullBufferCommand", kFull, true, 5},
    {"FullBufferBeatsError", "ERR" + kFull, true, 5},
    {"FullBufferWakeupWithHighByte", "\x80" + kFull, false, 5},
    {"TwoLettersNoPrompt", "ab", true, 3},
    {"TwoLettersPromptCommand", "ab>", true, 0},
    {"TwoLettersPromptWakeup", "ab>", false, 6},
    {"ErrorWithPrompt", "CB?\r\nERR 010: bad\r\n>", true, 4},
    {"ErrorWithoutPrompt", "xxERRxx", true, 4},
    {"ErrorBeatsMissingPrompt", "Err", true, 4},
    {"MixedCaseError", "Err: no>", true, 4},
    {"ErrorInWakeup", "Halvard Sonics\r\nERR>", false, 4},
    {"LowerCaseIsNoError", "err>", true, 0},
    {"OtherCaseIsNoError", "ERr>", true, 0},
    {"NulHidesError", "ab\0ERR>"s, true, 0},
    {"MakerName", "Halvard Sonics Stalwart\r\n>", false, 0},
    {"MakerNameUpper", "HALVARD SONICS\r\n>", false, 0},
    {"MakerNameOtherCase", "halvard sonics>", false, 6},
    {"MakerNameWithoutPrompt", "Halvard Sonics", false, 3},
    {"NulHidesMakerName", "\0Halvard Sonics>"s, false, 6},
    {"NulAfterMakerName", "Halvard Sonics\0>"s, false, 0},
    {"BarePromptWakeup", ">", false, 6},
};

void PrintTo(const ValidateCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class ValidateTest : public ChannelFixture, public ::testing::WithParamInterface<ValidateCase> {};

TEST_P(ValidateTest, ClassifiesTheResponse) {
    Answer(GetParam().strResponse);
    // Longer replies are cut: "ERR" and kFull make 1026 bytes, of which 1023 are counted.
    ASSERT_EQ(m_channel.GetResponseCount(), static_cast<int>(std::min<size_t>(GetParam().strResponse.size(), 1023)));
    EXPECT_EQ(m_channel.Validate(GetParam().bIsCommand), GetParam().nCode);
}

INSTANTIATE_TEST_SUITE_P(Rules, ValidateTest, ::testing::ValuesIn(kValidateCases),
                         [](const auto& row) { return std::string(row.param.pszName); });

TEST(CommandChannelErrorText, FixedMessagesForEveryCode) {
    const char* const kTexts[] = {
        "",
        "The response is missing or incomplete",
        "The response contains non-printable characters",
        "The response is imcomplete - No > prompt",
        "The ADCP returned an error message",
        "The response is abnormally long",
        "This break wakeup message did not contain \"Halvard Sonics\"",
        "The port sends without ever completing an answer",
        "An unknown error has occurred",
    };
    // The code is the index into kTexts. 8 is the first code past the known ones and, like -1,
    // gets the general message.
    for (int nCode = 0; nCode <= 8; ++nCode) {
        EXPECT_EQ(CCommandChannel::ErrorText(nCode), kTexts[nCode]) << nCode;
    }
    EXPECT_EQ(CCommandChannel::ErrorText(-1), "An unknown error has occurred");
}

}  // namespace
