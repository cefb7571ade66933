#pragma once
// The wizard's yes/no questions. The unattended run answers them from its
// options, telling them apart by these texts, so they live in one place.

inline constexpr const char* kUpToDateQuestion = "The firmware is up to date. \n\nDownload anyway?";
inline constexpr const char* kLeftoverCalibrationQuestion =
    "A temporary calibration data file from an incomplete upgrade was found.\n\nUse this data?\n"
    "    Yes if an upgrade just failed.\n    No  for a file with old data.\n";
inline constexpr const char* kLeftoverMatrixQuestion =
    "A temporary instrument transformation data file from an incomplete upgrade was found.\n\nUse this data?\n"
    "    Yes if an upgrade just failed.\n    No  for a file with old data.\n";
