#include "protocol/reply_text.h"

std::string ShownReplyText(const std::string& strReply) {
    static const char kHex[] = "0123456789abcdef";
    std::string strShown;
    strShown.reserve(strReply.size());
    for (const char ch : strReply) {
        const auto nByte = static_cast<unsigned char>(ch);
        if ((nByte >= 0x20 && nByte < 0x7F) || ch == '\r' || ch == '\n' || ch == '\t') {
            strShown += ch;
            continue;
        }
        strShown += "\\x";
        strShown += kHex[nByte >> 4];
        strShown += kHex[nByte & 0xF];
    }
    return strShown;
}
