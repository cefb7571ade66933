#pragma once
// The names of an upgrade's two backup files, in the temporary directory.

inline constexpr char kCalibrationFileName[] = "halvard_flash.tmp";
inline constexpr char kTransformFileName[] = "halvard_xform.tmp";
