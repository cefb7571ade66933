#pragma once
// The running firmware's command interpreter: lines ended by a carriage
// return or a line feed, each answered and ended with the prompt ">", and the
// few commands that hold a short dialog (the access word, the matrix rows,
// the confirmations).
#include <cstdint>
#include <string>

#include "sim/matrix.h"

class CSimInstrument;

class CSimFirmware {
public:
    explicit CSimFirmware(CSimInstrument& instrument) : m_instrument(instrument) {}

    // Forgets a half-typed line and any dialog (break, restart).
    void Reset();
    void OnByte(uint8_t nByte);

    std::string WakeupBanner() const;

    struct Command {
        const char* pszName;  // upper case; a trailing '*' takes arguments
        void (CSimFirmware::*pfnHandler)(const std::string& strArguments);
    };

private:
    enum class Dialog { None, AccessWord, MatrixRowEntry, MatrixConfirm, AcceptConfirm, FinishContinue, FinishBegin };

    void OnLine(const std::string& strLine);
    void OnDialogLine(const std::string& strLine);
    void Execute(const std::string& strLine);

    void SystemConfiguration(const std::string&);
    void Transformation(const std::string&);
    void MemoryMap(const std::string&);
    void SerialSettings(const std::string& strArguments);
    void KeepSettings(const std::string&);
    void RetrieveParameters(const std::string& strArguments);
    void FinishSetup(const std::string&);
    void TemperatureOffset(const std::string& strArguments);
    void AcceptCalibration(const std::string&);
    void Deploy(const std::string&);
    void PowerDown(const std::string&);
    void EngineeringOn(const std::string&);
    void EngineeringOff(const std::string&);
    void AtCommand(const std::string& strArguments);
    void LoadMatrix(const std::string&);

    static const Command kCommands[];

    CSimInstrument& m_instrument;
    std::string m_strLine;
    Dialog m_eDialog = Dialog::None;
    int m_nMatrixRow = 0;
    SimMatrix m_pendingMatrix{};
};
