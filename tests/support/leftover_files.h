#pragma once
// Leftover backup files as a run writes them, for tests that leave one
// behind: a run checks a leftover whole before it offers it.
#include <cstdint>
#include <string>

#include "protocol/matrix_rows.h"

// One record of item 6 (three bytes and its end byte).
inline std::string SoundCalibrationFile() { return std::string("\x06\x03\x01\x02\x03\x00", 6); }

inline std::string SoundMatrixFile() {
    std::string strText;
    for (int32_t nRow = 0; nRow < 4; ++nRow) {
        strText += FormatMatrixFileLine({nRow + 1, 2, 3, 4});
    }
    return strText;
}
