// The progress events a fleet's run writes for its parent: every kind read
// back as written, the lines that are no event turned away, and a child's
// stream held to a bound whatever it sends.
#include "app/fleet/progress_events.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Pins down the one-line JSON form of progress events from both sides, and the splitter that cuts
// a stream into lines. Events are formatted, compared with the exact text and parsed back; then
// come lines in another writer's style, which must be read, and near misses, which must give no
// event. The last test feeds chunks to a bounded splitter that hands whole lines to a callback and
// drops those over its limit.
TEST(ProgressEventsTest, EveryKindIsReadBackAsItWasWritten) {
    struct Case {
        ProgressEvent event;
        const char* pszLine;
    };
    const Case kCases[] = {
        {{ProgressKind::Phase, "system configuration", {}, 0}, R"({"event": "phase", "name": "system configuration"})"},
        {{ProgressKind::Step, "connected on \"COM3\" at 9600 baud \\ 8N1", {}, 0},
         R"({"event": "step", "text": "connected on \"COM3\" at 9600 baud \\ 8N1"})"},
        {{ProgressKind::Percent, {}, {}, 100}, R"({"event": "percent", "percent": 100})"},
        {{ProgressKind::Box, "Power lost\n\tCheck the cable \u2192 again\x01", "error", 0},
         R"({"event": "box", "text": "Power lost\n\u0009Check the cable )"
         "\u2192"
         R"( again\u0001", "icon": "error"})"},
        {{ProgressKind::Answer, "Yes", "--answer up-to-date=yes", 0},
         R"({"event": "answer", "answer": "Yes", "why": "--answer up-to-date=yes"})"},
        {{ProgressKind::Said, "", {}, 0}, R"({"event": "said", "text": ""})"},
        {{ProgressKind::End, "/logs/a run.log", {}, -7},
         R"({"event": "end", "exit_code": -7, "log": "/logs/a run.log"})"},
    };
    for (const Case& test : kCases) {
        const std::string strLine = FormatProgressEvent(test.event);
        EXPECT_EQ(strLine, test.pszLine);
        // The parser gives an optional, and an empty one equals no event, so a line that fails to
        // parse fails here too.
        EXPECT_EQ(ParseProgressEvent(strLine), test.event) << strLine;
    }
}

TEST(ProgressEventsTest, AnotherWriterSpacingAndEscapesAreRead) {
    const std::optional<ProgressEvent> event =
        ParseProgressEvent(R"({ "text" :"caf\u00e9 \ud83d\ude00 \/ \r\b\f" , "extra": 3,"event":"step" } )");
    ASSERT_TRUE(event);
    EXPECT_EQ(event->eKind, ProgressKind::Step);
    // The two surrogates make one character: 0x10000 + (0x3D << 10) + 0x200 is 0x1F600. The
    // unknown field is passed over, and "event" need not come first.
    EXPECT_EQ(event->strText, "caf\u00e9 \U0001F600 / \r\b\f");
}

TEST(ProgressEventsTest, LinesThatAreNoEventAreTurnedAway) {
    // Well formed except for its length: the text alone fills the limit, and the JSON around it
    // goes over.
    const std::string strLong = "{\"event\": \"step\", \"text\": \"" + std::string(kMaxProgressLine, 'x') + "\"}";
    const std::vector<std::string> vecLines = {
        "",
        "[connection]",
        "  [####################....................]  50%",
        "sondrel: the upgrade ended after the message above",
        "error: Power lost",
        "{",
        "{}",
        R"({"event": "phase"})",
        R"({"event": "percent", "percent": "50"})",
        R"({"event": "percent", "percent": 99999999999})",
        R"({"event": "percent", "percent": 5.5})",
        R"({"event": "percent", "percent": true})",
        R"({"event": 3, "text": "x"})",
        R"({"event": "restart", "text": "x"})",
        R"({"event": "step", "text": "a"} trailing)",
        R"({"event": "step", "text": "a"},)",
        R"({"event": "step", "text": "a\x"})",
        R"({"event": "step", "text": "a\u12"})",
        R"({"event": "step", "text": "a\ud800"})",
        R"({"event": "step", "text": "a\udc00"})",
        R"({"event": "step", "text": "unterminated})",
        "{\"event\": \"step\", \"text\": \"raw\nnewline\"}",
        R"({"event": "step" "text": "no comma"})",
        R"(  {"event": "step", "text": "indented"})",
        strLong,
    };
    for (const std::string& strLine : vecLines) {
        EXPECT_FALSE(ParseProgressEvent(strLine)) << strLine.substr(0, 80);
    }
}

TEST(ProgressEventsTest, AStreamIsCutIntoLinesAndAnEndlessLineIsNeverHeld) {
    CBoundedLines lines(16);
    std::vector<std::string> vecLines;
    const auto Take = [&vecLines](const std::string& strLine) { vecLines.push_back(strLine); };
    // Lines cut anywhere by the pipe, with and without "\r".
    for (const char* pszChunk : {"fir", "st\r\nsec", "ond\n\nexactly sixteen!\n"}) {
        lines.Take(pszChunk, Take);
    }
    // "exactly sixteen!" is 16 characters, so a line just at the bound passes. The empty line is
    // handed on as well, and "\r" before the newline is dropped.
    EXPECT_EQ(vecLines, (std::vector<std::string>{"first", "second", "", "exactly sixteen!"}));
    vecLines.clear();

    // A line longer than the bound, in pieces and in one, goes unseen; the
    // lines after it come through.
    lines.Take("0123456789", Take);
    // The second piece already makes 20 characters, over the bound of 16; the rest must not add to
    // what is held.
    for (int i = 0; i < 1000; ++i) {
        lines.Take("0123456789", Take);
        EXPECT_LE(lines.Held(), 16u);
    }
    lines.Take("\nafter\n" + std::string(100000, 'y') + "\nlast", Take);
    EXPECT_LE(lines.Held(), 16u);
    // "last" has no newline yet, so it is held back until Finish.
    EXPECT_EQ(vecLines, std::vector<std::string>{"after"});
    // The stream's last line, without its newline, when it closes.
    lines.Finish(Take);
    EXPECT_EQ(vecLines, (std::vector<std::string>{"after", "last"}));
}

}  // namespace
