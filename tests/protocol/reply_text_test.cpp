// What a person is shown of an instrument's bytes.
#include "protocol/reply_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

TEST(ReplyTextTest, BytesThatAreNoTextAreShownAsEscapes) {
    const std::pair<std::string, std::string> kCases[] = {
        {"\r\n\r\nHalvard Sonics\r\n>", "\r\n\r\nHalvard Sonics\r\n>"},
        {"a\tb \\x41 ~", "a\tb \\x41 ~"},
        {"\x8f\xe4", "\\x8f\\xe4"},
        // A terminal's commands and a UTF-8 letter alike: bytes, not text.
        {"\x1b[2J\x07\x7f", "\\x1b[2J\\x07\\x7f"},
        {"caf\xc3\xa9", "caf\\xc3\\xa9"},
        {std::string("\0>", 2), "\\x00>"},
    };
    for (const auto& [strReply, strShown] : kCases) {
        EXPECT_EQ(ShownReplyText(strReply), strShown);
    }
}

}  // namespace
