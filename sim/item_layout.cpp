#include "sim/item_layout.h"

namespace {

constexpr SimBlockItem kStandardLayout[] = {
    // parameter block and alternate parameter block (0x0000, 0x0100)
    {1, 0x81, 0x0001, 34},  // Beam Data: a beam header, then the calibration
    {2, 0x82, 0x0065, 0},   // Tilt Data
    {3, 0x83, 0x00C9, 0},   // Active Fluxgate Data
    {4, 0x85, 0x012D, 0},   // Factory Fluxgate Data
    {13, 0x86, 0x0191, 0},  // Temperature Offset
    {14, 0x87, 0x01F5, 0},  // Pressure Offset
    // critical and alternate critical parameter block (0x1000, 0x1100)
    {12, 0x84, 0x1001, 0},  // Frequency Data
    {6, 0x88, 0x1065, 0},   // Serial Parameters
    {10, 0x89, 0x10C9, 0},  // System Mode
    {11, 0x8A, 0x112D, 0},  // First Ping Time
    {15, 0x8B, 0x1191, 0},  // Feature Data
    {16, 0x8C, 0x11F5, 0},  // ExpertMode
};

constexpr uint16_t kBlockAddresses[] = {0x0000, 0x1000, 0x0100, 0x1100};

}  // namespace

std::span<const SimBlockItem> StandardBlockLayout() { return kStandardLayout; }

std::span<const uint16_t> ParameterBlockAddresses() { return kBlockAddresses; }
