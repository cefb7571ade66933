#pragma once
// How long one whole exchange with the instrument may take, besides the
// time-out between its characters: the exchange's own limit (the wait for
// its first character, the wake-up's 3000 ms or the communication time-out,
// and the silence that ends an answer without its ending) plus its longest
// answer on the line at the rate, ten bits a character. An answer the
// exchange accepts never takes longer; a peer that trickles bytes without
// ever completing one does not hold the exchange beyond it. Time the process
// itself stood still (a wait that woke late) is not the peer's and does not
// count.
#include <cstdint>

namespace platform {

constexpr uint32_t kBitsPerCharacter = 10;

// Milliseconds, the line time rounded up.
constexpr uint64_t ExchangeDeadlineMillis(uint64_t nLimitMillis, uint64_t nLongestChars, uint32_t nBaudRate) {
    const uint64_t nBits = nLongestChars * kBitsPerCharacter * 1000;
    const uint64_t nRate = nBaudRate == 0 ? 1 : nBaudRate;
    return nLimitMillis + (nBits + nRate - 1) / nRate;
}

}  // namespace platform
