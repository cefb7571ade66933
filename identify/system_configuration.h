#pragma once
// Reading the instrument's system configuration over the application's
// direct port: the wake-up, the boot-code probe, the serial number and
// firmware version from "PS0", the eligibility rules and, for a running
// instrument that may be upgraded, the transformation matrix into its backup
// file.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "protocol/matrix_rows.h"

class CUpgradeApp;

// Where the read tells the user what it is doing (the page's status text).
using StatusTextFn = std::function<void(const std::string&)>;

enum class MatrixCapture {
    Written,      // read from the instrument into a new backup file
    KeptEarlier,  // the user chose the file an incomplete upgrade left
    Failed,       // not read whole, or not written: no file
};

// What a running instrument's "PS0" and "PS3" show.
struct InstrumentListing {
    int nSerialNumber = -1;  // -1: no serial-number line
    bool bVersionRead = false;
    int nFwMajor = 0;
    int nFwMinor = 0;
    std::vector<MatrixRow> vecMatrix;  // empty: not read whole
};

// How the instrument answered the break.
enum class WakeUpAnswer {
    Banner,      // the running firmware's banner
    BootPrompt,  // the bare prompt, as the boot code answers
    Unexpected,  // something, but no wake-up of the instrument
    Silent,      // nothing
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

    // The wake-up, then the serial number and firmware version from "PS0"
    // and the matrix from "PS3", up to the listing's prompt; nothing else is
    // sent, so nothing on the instrument changes. The direct port must be
    // open and stays open. The listings are read only after the banner.
    WakeUpAnswer ReadListings(InstrumentListing& listing);
    // The wake-up and one "PS0": the serial number and firmware version,
    // without the matrix. Sends nothing that changes the instrument; the
    // port stays open.
    WakeUpAnswer ReadIdentity(InstrumentListing& listing);

private:
    // The break and the instrument's answer to it, taken whole.
    WakeUpAnswer WakeUpInstrument();
    // From the wake-up's last line and the "PS0" listing, up to its prompt.
    int ReadSerialNumber();
    // "PS0" again, up to the line of the version.
    bool ReadFirmwareVersion(int& nMajor, int& nMinor);
    // Examines the line for the firmware version; true when it names one.
    bool ExamineFirmwareVersionLine(int& nMajor, int& nMinor) const;
    // One line into m_szLine. False when it timed out; the buffer then holds
    // what came before the silence, which counts as the line.
    bool ReadLine();
    bool LineContains(const char* pszText) const;
    // Reads the serial number from a line that names it.
    void ExamineSerialNumberLine(int& nSerialNumber) const;
    std::string ReadVersionAndDecide(int nSerialNumber);
    // The rows after the "PS3" listing's header; false when they were not
    // read whole.
    bool ReadMatrixRows(std::vector<MatrixRow>& vecRows);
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
