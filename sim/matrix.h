#pragma once
// The instrument's transformation matrix: four rows of four fixed-point
// values with 14 fraction bits, as "PS3" prints them and "&V" takes them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

using SimMatrix = std::array<std::array<int32_t, 4>, 4>;

// The matrix of a four-beam, 20-degree convex head, as every unit leaves the
// factory before its own calibration.
SimMatrix NominalMatrix();
// A unit's calibrated matrix: the nominal one with small corrections drawn
// from the seed.
SimMatrix CalibratedMatrix(uint64_t nSeed);
// One "PS3" row: the four values as decimals in 40 characters, then the four
// integers from the 41st character on.
std::string FormatMatrixRow(const std::array<int32_t, 4>& row);
// Four whitespace-separated integers, or nothing.
std::optional<std::array<int32_t, 4>> ParseMatrixRow(const std::string& strLine);
