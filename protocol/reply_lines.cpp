#include "protocol/reply_lines.h"

#include <cstring>

bool ReadLinesUntilMark(CSerial& serial, char* pszLine, size_t nSize, const char* pszMark, int nLineLimit,
                        const std::function<bool(const char*)>& fnOtherLine) {
    for (int nLine = 0; nLine < nLineLimit; ++nLine) {
        serial.ReadLine(pszLine, nSize);
        if (std::strstr(pszLine, pszMark) != nullptr) {
            return true;
        }
        if (fnOtherLine && !fnOtherLine(pszLine)) {
            return false;
        }
    }
    return false;
}
