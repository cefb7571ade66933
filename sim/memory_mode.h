#pragma once
// The engineering memory mode: one-letter commands at the prompt "%" to dump
// memory ("G"), read an item ("R"), write an item ("W", with 0x06 for each
// accepted step) and leave ("X").
#include <cstdint>
#include <string>
#include <vector>

class CSimInstrument;

class CSimMemoryMode {
public:
    static constexpr uint8_t kAck = 0x06;
    static constexpr uint8_t kNak = 0x15;
    // A write whose bytes stop coming is given up after this silence.
    static constexpr uint32_t kWriteTimeoutMillis = 3000;

    explicit CSimMemoryMode(CSimInstrument& instrument) : m_instrument(instrument) {}

    void Enter(char chLetter);
    void Reset();
    void OnByte(uint8_t nByte);
    char Letter() const { return m_chLetter; }

private:
    enum class Stage { Command, DumpAddress, ReadId, WriteId, WriteData, Hung };

    void OnCommand(uint8_t nByte);
    void Dump(const std::string& strAddress);
    void ReadItem(const std::string& strId);
    void TakeWriteId(uint8_t nId);
    void TakeWriteByte(uint8_t nByte);
    void FinishWrite();
    void ArmWriteTimeout();
    void CheckWriteTimeout();

    CSimInstrument& m_instrument;
    Stage m_eStage = Stage::Command;
    char m_chLetter = 0;
    std::string m_strField;
    uint8_t m_nWriteId = 0;
    uint32_t m_nWriteLength = 0;
    std::vector<uint8_t> m_vecWrite;
    int m_nWritesTaken = 0;
    uint64_t m_nWriteDeadline = 0;
    bool m_bTimerPending = false;
};
