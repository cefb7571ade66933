#pragma once
// What a person is shown of the bytes an instrument sent. A line at the
// wrong rate brings bytes that are no text; a window would draw them as
// glyphs of some far script, and a terminal might take them as commands.
#include <string>

// Printable ASCII, line ends and tabs as they came; every other byte as
// \xHH (lower-case hex), so the text shown is ASCII and says what came.
std::string ShownReplyText(const std::string& strReply);
