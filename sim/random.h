#pragma once
// A small seeded generator, so every garbled or noisy run is the same.
#include <cstdint>

class CSimRandom {
public:
    explicit CSimRandom(uint64_t nSeed = 1) : m_nState(nSeed) {}

    uint64_t Next() {
        // splitmix64
        uint64_t z = (m_nState += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t Below(uint32_t nBound) { return nBound == 0 ? 0 : static_cast<uint32_t>(Next() % nBound); }
    uint8_t Byte() { return static_cast<uint8_t>(Next() >> 56); }
    // True with the given probability (0..1).
    bool Chance(double dProbability) {
        return dProbability > 0 && static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0) < dProbability;
    }

private:
    uint64_t m_nState;
};
