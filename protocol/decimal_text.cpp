/*
 * Lets strtol do the scanning and hands back value and position together, only after the digit and
 * range checks pass.
 */
#include "protocol/decimal_text.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

bool ReadDecimalInt(const char*& pszText, int& nValue) {
    char* pszEnd = nullptr;
    errno = 0;
    const long nRead = std::strtol(pszText, &pszEnd, 10);
    // ERANGE covers values beyond long; the INT bounds matter where long is wider than int.
    if (pszEnd == pszText || errno == ERANGE || nRead < INT_MIN || nRead > INT_MAX) {
        return false;
    }
    nValue = static_cast<int>(nRead);
    pszText = pszEnd;
    return true;
}
