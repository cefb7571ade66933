/*
 * Turns rows of four integers into text and back. Instrument lines and file lines share one
 * parser; the former merely skip their leading columns first.
 */
#include "protocol/matrix_rows.h"

#include <cstdio>
#include <cstring>

#include "protocol/decimal_text.h"
#include "protocol/instrument_commands.h"

namespace {

constexpr const char* kMatrixFileLineFormat = "%8d %8d %8d %8d\n";

}  // namespace

bool ParseMatrixRowLine(const char* pszLine, MatrixRow& row) {
    // A line of exactly 40 characters has nothing at offset 40, so it is refused too.
    if (std::strlen(pszLine) <= static_cast<size_t>(kMatrixValuesOffset)) {
        return false;
    }
    return ParseMatrixFileLine(pszLine + kMatrixValuesOffset, row);
}

std::string FormatMatrixFileLine(const MatrixRow& row) {
    // Four values of at most 11 characters, three blanks, a line feed and the NUL need 49 bytes.
    char szLine[64];
    std::snprintf(szLine, sizeof szLine, kMatrixFileLineFormat, row[0], row[1], row[2], row[3]);
    return szLine;
}

bool ParseMatrixFileLine(const char* pszLine, MatrixRow& row) {
    const char* psz = pszLine;
    // Filled first, so row keeps its old contents when a number is missing.
    MatrixRow values{};
    for (int32_t& nValue : values) {
        int nRead = 0;
        if (!ReadDecimalInt(psz, nRead)) {
            return false;
        }
        nValue = nRead;
    }
    row = values;
    return true;
}
