#pragma once
// The transform backup file: the instrument's transformation matrix as four
// text lines, in the form in which the rows go back to the instrument.
#include <array>
#include <cstdint>
#include <string>

using MatrixRow = std::array<int32_t, 4>;

// A "PS3" row line: four whitespace-separated integers from its 41st
// character on. False when the line is shorter or does not hold them.
bool ParseMatrixRowLine(const char* pszLine, MatrixRow& row);
// One line of the file: each value right-aligned in at least 8 characters,
// one blank between them, a line feed at the end.
std::string FormatMatrixFileLine(const MatrixRow& row);
