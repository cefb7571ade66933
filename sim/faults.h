#pragma once
// Failures a test can make the instrument suffer.
#include <cstdint>
#include <map>
#include <string>

struct SimFaults {
    // Power is lost (the instrument falls silent) once this many firmware
    // packets have been taken; -1 never.
    int nPowerLossAfterPackets = -1;
    // Power is lost when the instrument reaches the named step (see
    // SimStepNames) for the given time, counting from 1.
    std::string strPowerLossStep;
    int nPowerLossOccurrence = 1;
    // Item id -> how many more "W" writes of it are refused.
    std::map<uint8_t, int> mapRefuseItem;
    // After a good write of this item (0: any item) the instrument hangs in
    // its memory mode and answers nothing until a break, this many times.
    uint8_t nHangAfterItem = 0;
    int nHangTimes = 0;
    // Item id -> how many more good writes of it are stored with their first
    // data byte flipped (the instrument still acknowledges them).
    std::map<uint8_t, int> mapCorruptItem;
    // How many more confirmed matrix replacements are answered as saved but
    // not kept.
    int nMatrixNotTaken = 0;
    // The power is lost half-way through storing the item of this "W"
    // write, counting from 1 (0: never): the item holds half its new bytes.
    int nTornWrite = 0;
    // Milliseconds added before every answer.
    uint32_t nExtraDelayMillis = 0;
    // Milliseconds from one character of an answer to the next (0: at the
    // line rate), as a device that sends but never gets an answer out whole.
    uint32_t nTrickleMillis = 0;
    // Probability that a character, in either direction, is hit by noise.
    double dNoiseRate = 0;

    bool operator==(const SimFaults&) const = default;
};

// The steps a power loss can be bound to: "break"; a line end alone
// ("empty"); the firmware's commands by name ("PS0", "PS3", "&M15", "CB",
// "CK", "CR", "AF", "&K", "AR", "CG", "CZ", "ENGRON", "ENGROFF", "@", "&V",
// "unknown") and its dialog answers ("access word", "matrix row", "matrix
// confirm", "accept confirm"); the memory mode's "G", "R", "W", "Y", "X"; the
// boot code's "NUL", "B", "CB", "@N", "$", "%", "J020100" and "packet".
