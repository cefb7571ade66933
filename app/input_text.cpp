/*
 * Makes text from outside fit for a message by cutting it to a length in bytes and replacing its
 * control characters.
 */
#include "app/input_text.h"

std::string InputForMessage(const std::string& strText, size_t nMaxLength) {
    size_t nEnd = strText.size();
    const bool bCut = nEnd > nMaxLength;
    if (bCut) {
        nEnd = nMaxLength;
        // If the first byte dropped continues a character, that character is dropped whole: with
        // "é" in bytes 79 and 80 and a limit of 80, the cut moves to 79.
        while (nEnd > 0 && (static_cast<unsigned char>(strText[nEnd]) & 0xC0) == 0x80) {
            --nEnd;
        }
    }
    std::string strShown = strText.substr(0, nEnd);
    for (char& c : strShown) {
        const auto ch = static_cast<unsigned char>(c);
        if (ch < 0x20 || ch == 0x7F) {
            c = '?';
        }
    }
    return bCut ? strShown + "..." : strShown;
}
