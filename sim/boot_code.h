#pragma once
// The boot code: a few commands at its prompt ">" (rate, start of packet
// reception, restart of the firmware), and the reception of the firmware
// image as binary packets: 0x7F, type, count c, c - 1 address and data
// bytes, and the one's complement of the 8-bit sum of the count and those
// bytes. A good packet is answered with a line feed, a bad one with an
// "ERR" line; the last one (type 5, 8 or 9) also with the prompt.
#include <cstdint>
#include <string>
#include <vector>

class CSimInstrument;

class CSimBootCode {
public:
    static constexpr uint8_t kPacketStart = 0x7F;
    // A packet whose bytes stop coming is dropped after this silence.
    static constexpr uint32_t kPacketTimeoutMillis = 1000;
    // Time the boot code takes to program a packet, and the whole image.
    static constexpr uint32_t kPacketMillis = 1;
    static constexpr uint32_t kProgramMillis = 250;

    explicit CSimBootCode(CSimInstrument& instrument) : m_instrument(instrument) {}

    void Reset();
    void StartReceiving();
    void OnByte(uint8_t nByte);
    // In packet reception: how many of the next bytes, as the boot code will
    // take them, come before the one that ends a packet, the only byte it
    // answers; all of them when none ends one.
    size_t BytesBeforeAnswer(const std::vector<uint8_t>& vecNext) const;
    // The shortest delay after a packet's end before its answer begins,
    // whatever the packet held.
    uint32_t LeastAnswerDelayMillis() const;
    static std::string WakeupBanner();

private:
    enum class Stage { Start, Type, Count, Body, Checksum };
    // Where reception stands in a packet.
    struct PacketCursor {
        Stage eStage = Stage::Start;
        uint8_t nCount = 0;
        size_t nBody = 0;
        // Moves on by one byte; true when the byte ends a packet (its checksum).
        bool Take(uint8_t nByte);
    };

    void OnCommandByte(uint8_t nByte);
    void Execute(const std::string& strLine);
    void OnPacketByte(uint8_t nByte);
    void FinishPacket(uint8_t nChecksum);
    void ArmPacketTimeout();
    void CheckPacketTimeout();

    CSimInstrument& m_instrument;
    std::string m_strLine;
    PacketCursor m_cursor;
    uint8_t m_nType = 0;
    std::vector<uint8_t> m_vecBody;
    uint64_t m_nPacketDeadline = 0;
    bool m_bTimerPending = false;
};
