#pragma once
// The transformation matrix in the instrument's listing and in the transform
// backup file, whose lines are the form in which the rows go back.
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
// A line of the transform backup file: four integers from its start.
bool ParseMatrixFileLine(const char* pszLine, MatrixRow& row);
