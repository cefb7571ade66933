/*
 * Shortens a message of several lines to one line of limited width, counting characters of UTF-8
 * text and not bytes, so that a cut never splits a character.
 */
#include "app/records/run_reason.h"

namespace {

constexpr const char* kLineJoint = " / ";
constexpr const char* kCutMark = "...";

// In UTF-8 the bytes after a character's first have 10 as their top bits.
bool IsContinuationByte(char ch) { return (static_cast<unsigned char>(ch) & 0xC0) == 0x80; }

// The byte at which the first nColumns characters end.
size_t ColumnsEnd(const std::string& strText, size_t nColumns) {
    size_t nAt = 0;
    for (size_t nSeen = 0; nAt < strText.size(); ++nAt) {
        // Stops at the first byte of the character after the last one wanted, so trailing bytes
        // stay with their character: for "éa" and one column the result is 2. A shorter text gives
        // its full size.
        if (!IsContinuationByte(strText[nAt]) && nSeen++ == nColumns) {
            break;
        }
    }
    return nAt;
}

}  // namespace

std::string ReasonLine(const std::string& strMessage) {
    std::string strLine;
    for (size_t nFrom = 0; nFrom < strMessage.size();) {
        size_t nEnd = strMessage.find_first_of("\r\n", nFrom);
        if (nEnd == std::string::npos) {
            nEnd = strMessage.size();
        }
        // "\r\n" yields an empty part between its two characters, which is dropped as blank:
        // "A\r\n  B " becomes "A / B".
        const std::string strPart = strMessage.substr(nFrom, nEnd - nFrom);
        const size_t nFirst = strPart.find_first_not_of(" \t");
        if (nFirst != std::string::npos) {
            const size_t nLast = strPart.find_last_not_of(" \t");
            strLine += (strLine.empty() ? "" : kLineJoint) + strPart.substr(nFirst, nLast - nFirst + 1);
        }
        // Once too long, the rest of the message cannot change the result.
        if (ColumnsEnd(strLine, kReasonWidth) < strLine.size()) {
            break;
        }
        nFrom = nEnd + 1;
    }
    if (ColumnsEnd(strLine, kReasonWidth) < strLine.size()) {
        // Room is left for the mark: 97 characters and "..." make 100.
        strLine.resize(ColumnsEnd(strLine, kReasonWidth - std::char_traits<char>::length(kCutMark)));
        strLine += kCutMark;
    }
    return strLine;
}
