/*
 * Models the serial line as two queues of timed characters, one for each direction. Sending stamps
 * a character with the time its frame ends and its sender's settings; it then waits until
 * PopToInstrument takes it or DeliverToHost finds it due. Both pass it to Receive, which compares
 * those settings with the receiver's at delivery and returns the bytes heard and the error flags.
 * Each direction remembers when its line falls free, so end times never decrease within a queue
 * and the front is the earliest arrival.
 */
#include "sim/wire.h"

#include <algorithm>
#include <utility>

namespace {

// Garbage a mismatched receiver makes of a character. It never yields the
// prompt or the letter that starts an error report, so a garbled answer can
// never pass for a good or an error answer.
uint8_t GarbageByte(CSimRandom& random) {
    uint8_t nByte = random.Byte();
    if (random.Chance(0.5)) {
        nByte |= 0x80;
    }
    // Setting the top bit moves the byte out of ASCII: '>' (0x3E) becomes 0xBE.
    if (nByte == '>' || nByte == 'E' || nByte == 'e' || nByte == '\r' || nByte == '\n') {
        nByte |= 0x80;
    }
    return nByte;
}

}  // namespace

// Each direction draws from its own stream, so traffic one way does not shift the garbage and
// noise of the other. Seed 0 gives 1 and 2, seed 1 gives 3 and 4, so neighbouring seeds share no
// stream.
CSimWire::CSimWire(uint64_t nSeed) : m_randomToInstrument(nSeed * 2 + 1), m_randomToHost(nSeed * 2 + 2) {}

// Clears what the host had received and its errors, but leaves characters still on the line,
// either way, to arrive later.
void CSimWire::OpenHost(const SimLineSettings& settings) {
    m_bHostOpen = true;
    m_hostSettings = settings;
    m_queHostInput.clear();
    m_nHostLineErrors = 0;
}

void CSimWire::CloseHost() {
    m_bHostOpen = false;
    m_queHostInput.clear();
}

uint64_t CSimWire::HostWrite(uint64_t nNowNanos, const uint8_t* pBytes, uint32_t nCount) {
    // Starts when the line is free, or now if that is later. With the line busy until 500, now at
    // 300 and a frame of 100, two bytes end at 600 and 700.
    uint64_t nEnd = std::max(m_nHostTxFree, nNowNanos);
    const uint64_t nFrame = m_hostSettings.FrameNanos();
    for (uint32_t i = 0; i < nCount; ++i) {
        nEnd += nFrame;
        m_queToInstrument.push_back({nEnd, pBytes[i], m_hostSettings});
    }
    m_nHostTxFree = nEnd;
    return nEnd;
}

uint32_t CSimWire::TakeHostLineErrors() { return std::exchange(m_nHostLineErrors, 0); }

uint64_t CSimWire::InstrumentSend(uint64_t nEarliestNanos, uint8_t nByte, const SimLineSettings& settings) {
    const uint64_t nEnd = std::max(m_nInstrumentTxFree, nEarliestNanos) + settings.FrameNanos();
    m_queToHost.push_back({nEnd, nByte, settings});
    m_nInstrumentTxFree = nEnd;
    return nEnd;
}

void CSimWire::CancelInstrumentOutput(uint64_t nNowNanos) {
    m_queToHost.clear();
    m_nInstrumentTxFree = nNowNanos;
}

uint64_t CSimWire::NextToInstrumentNanos() const {
    return m_queToInstrument.empty() ? UINT64_MAX : m_queToInstrument.front().nEndNanos;
}

uint64_t CSimWire::NextToHostNanos() const { return m_queToHost.empty() ? UINT64_MAX : m_queToHost.front().nEndNanos; }

uint64_t CSimWire::AwaitedToHostNanos(const platform::AwaitedInput& awaited, size_t nQueued) const {
    // Compares characters as the host will read them: with 7 data bits the mask is 0x7F.
    const auto nMask = static_cast<uint8_t>(m_hostSettings.nByteSize < 8 ? (1u << m_hostSettings.nByteSize) - 1 : 0xFF);
    size_t nCount = nQueued;
    for (const Character& character : m_queToHost) {
        ++nCount;
        // Stops at the first character that might end the read, even if it then does not. Waking
        // too early costs another look; waking too late would distort the timing.
        if (!m_bHostOpen || !(character.sender == m_hostSettings) || m_dNoiseRate > 0 ||
            awaited.setEnding.test(character.nByte & nMask) || nCount >= awaited.nCount ||
            nCount >= m_nHostInQueueSize) {
            return character.nEndNanos;
        }
    }
    return m_queToHost.empty() ? UINT64_MAX : m_queToHost.back().nEndNanos;
}

// The queue must not be empty, and the arrival time is not checked here: the caller compares
// NextToInstrumentNanos with its clock first.
std::vector<uint8_t> CSimWire::PopToInstrument(const SimLineSettings& receiver) {
    const Character character = m_queToInstrument.front();
    m_queToInstrument.pop_front();
    uint32_t nErrors = 0;
    std::vector<uint8_t> vecBytes = Receive(character, receiver, m_randomToInstrument, nErrors);
    // The instrument's firmware drops what its UART flags as a bad frame.
    if (!(character.sender == receiver)) {
        vecBytes.clear();
    }
    return vecBytes;
}

void CSimWire::DeliverToHost(uint64_t nNowNanos) {
    while (!m_queToHost.empty() && m_queToHost.front().nEndNanos <= nNowNanos) {
        const Character character = m_queToHost.front();
        m_queToHost.pop_front();
        uint32_t nErrors = 0;
        // Runs even for a closed port, so the character still leaves the line and uses up its
        // random draws; its errors are then dropped with it.
        const std::vector<uint8_t> vecBytes = Receive(character, m_hostSettings, m_randomToHost, nErrors);
        if (!m_bHostOpen) {
            continue;  // a closed port hears nothing
        }
        m_nHostLineErrors |= nErrors;
        for (const uint8_t nByte : vecBytes) {
            if (m_queHostInput.size() < m_nHostInQueueSize) {
                m_queHostInput.push_back(nByte);
            } else {
                // A full queue keeps the older bytes and loses the new one.
                m_nHostLineErrors |= platform::CE_RXOVER;
            }
        }
    }
}

std::vector<uint8_t> CSimWire::Receive(const Character& character, const SimLineSettings& receiver, CSimRandom& random,
                                       uint32_t& nErrors) {
    const SimLineSettings& sender = character.sender;
    if (sender.nBaudRate != receiver.nBaudRate) {
        // A faster sender's characters merge into fewer, a slower sender's
        // character breaks up into several.
        nErrors |= platform::CE_FRAME;
        std::vector<uint8_t> vecOut;
        if (sender.nBaudRate > receiver.nBaudRate) {
            // The chance that a character leaves a trace at all: 19200 sent to a receiver at 9600
            // gives 0.5, so about every second one is heard.
            const double dKeep = static_cast<double>(receiver.nBaudRate) / sender.nBaudRate;
            if (random.Chance(dKeep)) {
                vecOut.push_back(GarbageByte(random));
            }
        } else {
            // The quotient is at least 1, as the receiver is faster here: 9600 heard at 19200
            // gives 2, while 9600 heard at 115200 gives 12, cut to 3.
            const uint32_t nPieces = std::min<uint32_t>(3, receiver.nBaudRate / sender.nBaudRate);
            const uint32_t nCount = 1 + random.Below(nPieces);
            for (uint32_t i = 0; i < nCount; ++i) {
                vecOut.push_back(GarbageByte(random));
            }
        }
        return vecOut;
    }
    if (!(sender == receiver)) {
        // Same rate, other frame: the parity or stop bit lands in the data or
        // the frame check fails; every character comes out wrong or is dropped.
        nErrors |= sender.nParity != receiver.nParity ? platform::CE_RXPARITY : platform::CE_FRAME;
        if (random.Chance(0.25)) {
            return {};
        }
        // The top bit is set here too, so the result cannot pass for a prompt: 'A' (0x41) turns
        // into 0xA0 or 0xA1.
        return {static_cast<uint8_t>(0x80 | (character.nByte >> 1) | random.Below(2))};
    }
    uint8_t nByte = character.nByte;
    if (receiver.nByteSize < 8) {
        nByte &= static_cast<uint8_t>((1u << receiver.nByteSize) - 1);
    }
    // Only characters with matching settings get this far. Noise flips a single bit and raises the
    // frame error, but the damaged byte is still delivered.
    if (random.Chance(m_dNoiseRate)) {
        nErrors |= platform::CE_FRAME;
        nByte ^= static_cast<uint8_t>(1u << random.Below(8));
    }
    return {nByte};
}
