#pragma once
// What `sondrel --verify` found: each item of the capture, the
// transformation matrix and the firmware version as equal, differs or not
// read, against which capture, and the exit code that says it.
#include <string>
#include <vector>

enum class VerifyResult { Equal, Differs, NotRead };

// "equal", "differs", "not read".
const char* VerifyResultText(VerifyResult eResult);

struct VerifiedEntry {
    std::string strName;  // the item's name, "transformation matrix" or "firmware version"
    VerifyResult eResult = VerifyResult::NotRead;
    std::string strNote;  // why it was not read, or what each side holds; empty: nothing to add
};

struct VerifyReport {
    enum class Outcome {
        Compared,      // read and compared with a capture
        NoCapture,     // read, but the archive holds no capture of it
        NotRead,       // it answered, but not so that it could be compared
        NotConnected,  // the port did not open, or nothing answered as an instrument
    };
    Outcome eOutcome = Outcome::NotRead;
    std::string strPort;          // as the user gave it
    std::string strSerialNumber;  // empty: not read
    std::string strFirmware;      // "16.30" as read; empty: not read
    std::string strCaptureId;     // empty: none compared with
    bool bCaptureRestored = false;
    std::vector<VerifiedEntry> vecEntries;
    // What stopped the verify or what could not be read, in words; a part
    // the family keeps out of reach is no problem, only noted.
    std::vector<std::string> vecProblems;
};

// kExitCompleted when everything read equals the capture, kExitVerifyDiffers
// when anything differs, kExitFailed when there is no capture or something
// that should have been read was not, kExitNotConnected when not connected.
int VerifyExitCode(const VerifyReport& report);

// The listing for a person: the instrument, the capture, one line an entry
// and the result.
std::string FormatVerifyText(const VerifyReport& report);
// The same as one JSON object.
std::string FormatVerifyJson(const VerifyReport& report);
