#pragma once
// Reading the instrument's system configuration over the application's
// direct port: the wake-up, the boot-code probe, the serial number and
// firmware version from "PS0", the eligibility rules and, for a running
// instrument that may be upgraded, the transformation matrix into its backup
// file.
#include <cstddef>
#include <functional>
#include <string>

class CUpgradeApp;

// Where the read tells the user what it is doing (the page's status text).
using StatusTextFn = std::function<void(const std::string&)>;

enum class MatrixCapture {
    Written,      // read from the instrument into a new backup file
    KeptEarlier,  // the user chose the file an incomplete upgrade left
    Failed,       // not read whole, or not written: no file
};

class CSystemConfiguration {
public:
    // Lines of the instrument are read into a buffer of this size; longer
    // ones are cut.
    static constexpr size_t kLineSize = 80;
    // Bounds of the waits that have no end of their own, in line reads.
    static constexpr int kWakeupLineLimit = 20;
    static constexpr int kConfigurationLineLimit = 40;
    static constexpr int kVersionLineLimit = 20;
    static constexpr int kMatrixHeaderLineLimit = 40;

    CSystemConfiguration(CUpgradeApp& app, StatusTextFn fnStatusText);

    // The direct port must be open; it is closed on every way out. An empty
    // text: the upgrade may go on. Otherwise the message to show ("\n" breaks
    // a line). The fields of the application are set as far as the read got.
    std::string GetSystemConfiguration();

    // On a running instrument that has just answered "PS0": the matrix into
    // the transform backup file, or the file of an incomplete upgrade kept
    // when the user asks for it.
    MatrixCapture CaptureTransformMatrix();

private:
    // One line into m_szLine. False when it timed out; the buffer then holds
    // what came before the silence, which counts as the line.
    bool ReadLine();
    bool LineContains(const char* pszText) const;
    // Reads the serial number from a line that names it.
    void ExamineSerialNumberLine(int& nSerialNumber) const;
    std::string ReadVersionAndDecide(int nSerialNumber);
    bool ReadMatrixRows(std::string& strFileText);
    bool WriteMatrixFile(const std::string& strFileText);
    // The leftover matrix question with whose the file is.
    std::string LeftoverMatrixQuestion() const;
    // A backup file of another instrument is never written into this one:
    // the refusal naming both serial numbers, or empty.
    std::string RefuseOtherInstrumentsLeftovers() const;
    // The archive's pending capture of this instrument is offered before a
    // capture of its own is taken: the refusal when it cannot be asked, or
    // empty. Leftover files that are its working copies stand for it, and
    // their own questions are asked instead.
    std::string ConsultArchive();

    CUpgradeApp& m_app;
    StatusTextFn m_fnStatusText;
    char m_szLine[kLineSize] = {};
};
