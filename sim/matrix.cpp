/*
 * Builds, prints and parses the instrument's matrix, whose values are integers scaled by 16384, so
 * 23952 stands for 1.4619.
 */
#include "sim/matrix.h"

#include <cstdio>

#include "sim/random.h"

SimMatrix NominalMatrix() {
    constexpr int32_t a = 23952;  // 1 / (2 sin 20 deg) in Q14
    constexpr int32_t b = 4358;   // 1 / (4 cos 20 deg)
    constexpr int32_t d = 16936;  // a / sqrt 2
    return {{{a, -a, 0, 0}, {0, 0, -a, a}, {b, b, b, b}, {d, d, -d, -d}}};
}

SimMatrix CalibratedMatrix(uint64_t nSeed) {
    SimMatrix matrix = NominalMatrix();
    CSimRandom random(nSeed ^ 0x5A5A);
    for (auto& row : matrix) {
        for (int32_t& nValue : row) {
            // Zero entries stay exactly zero and use up no random draw, so twelve of the sixteen
            // values draw a correction.
            if (nValue != 0) {
                nValue += static_cast<int32_t>(random.Below(41)) - 20;
            }
        }
    }
    return matrix;
}

std::string FormatMatrixRow(const std::array<int32_t, 4>& row) {
    char szLine[128];
    std::snprintf(szLine, sizeof szLine, "%8.4f%8.4f%8.4f%8.4f        %6d %6d %6d %6d", row[0] / 16384.0,
                  row[1] / 16384.0, row[2] / 16384.0, row[3] / 16384.0, row[0], row[1], row[2], row[3]);
    return szLine;
}

std::optional<std::array<int32_t, 4>> ParseMatrixRow(const std::string& strLine) {
    std::array<int32_t, 4> row{};
    char chExtra = 0;
    // The final %c catches whatever follows the fourth number: "1 2 3 4 x" yields five fields and
    // is refused, while trailing whitespace is skipped and accepted.
    const int nFields = std::sscanf(strLine.c_str(), "%d %d %d %d %c", &row[0], &row[1], &row[2], &row[3], &chExtra);
    if (nFields != 4) {
        return std::nullopt;
    }
    return row;
}
