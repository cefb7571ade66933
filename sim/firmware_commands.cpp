/*
 * Turns received bytes into lines and lines into commands or dialog answers. OnByte collects a
 * line, and OnLine hands it to the open dialog if there is one, otherwise to Execute, which looks
 * it up in the command table and calls the handler. Handlers read and change the instrument's
 * shared state and reply through Answer; those that ask a question set m_eDialog, which steers the
 * next line to OnDialogLine. Commands, and most dialog answers, first pass through the
 * instrument's Step, which logs them and may cut the power; after a false result nothing more may
 * be done or answered.
 */
#include "sim/firmware_commands.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "sim/instrument.h"

namespace {

// Characters past this length are dropped, yet the line still runs with its first 80.
constexpr size_t kMaxLine = 80;
constexpr const char* kPrompt = "\r\n>";
constexpr const char* kUnknown = "\r\nERR 001:  UNRECOGNIZED COMMAND\r\n>";
constexpr const char* kBadParameter = "\r\nERR 010:  PARAMETER OUT OF BOUNDS\r\n>";

std::string Upper(std::string str) {
    for (char& ch : str) {
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    return str;
}

// Strips spaces only, not tabs. A line of nothing but spaces becomes empty, which Execute treats
// like a bare line end.
std::string Trimmed(const std::string& str) {
    const size_t nFirst = str.find_first_not_of(' ');
    if (nFirst == std::string::npos) {
        return {};
    }
    return str.substr(nFirst, str.find_last_not_of(' ') - nFirst + 1);
}

// Text beyond 255 characters is cut off, so long answers are put together from several pieces.
std::string Format(const char* pszFormat, auto... args) {
    char szText[256];
    std::snprintf(szText, sizeof szText, pszFormat, args...);
    return szText;
}

}  // namespace

// Searched from the top, and the first match wins. A name without '*' must equal the whole line,
// while a starred one matches any line that begins with it, so a starred entry placed above a
// longer name with the same beginning would swallow that command.
const CSimFirmware::Command CSimFirmware::kCommands[] = {
    {"PS0", &CSimFirmware::SystemConfiguration},
    {"PS3", &CSimFirmware::Transformation},
    {"&M15", &CSimFirmware::MemoryMap},
    {"CB*", &CSimFirmware::SerialSettings},
    {"CK", &CSimFirmware::KeepSettings},
    {"CR*", &CSimFirmware::RetrieveParameters},
    {"AF", &CSimFirmware::FinishSetup},
    {"&K*", &CSimFirmware::TemperatureOffset},
    {"AR", &CSimFirmware::AcceptCalibration},
    {"CG", &CSimFirmware::Deploy},
    {"CZ", &CSimFirmware::PowerDown},
    {"ENGRON", &CSimFirmware::EngineeringOn},
    {"ENGROFF", &CSimFirmware::EngineeringOff},
    {"@*", &CSimFirmware::AtCommand},
    {"&V", &CSimFirmware::LoadMatrix},
};

void CSimFirmware::Reset() {
    m_strLine.clear();
    m_eDialog = Dialog::None;
    m_nMatrixRow = 0;
}

void CSimFirmware::OnByte(uint8_t nByte) {
    if (nByte == '\r' || nByte == '\n') {
        // The line is copied and the buffer emptied before anything runs, because a handler or a
        // power loss can call Reset, which clears m_strLine while the text is still in use.
        const std::string strLine = m_strLine;
        m_strLine.clear();
        OnLine(strLine);
        return;
    }
    // NUL bytes leave no trace in the line, so they cannot spoil a command that follows them.
    if (nByte == 0) {
        return;
    }
    if (m_strLine.size() < kMaxLine) {
        m_strLine += static_cast<char>(nByte);
    }
}

void CSimFirmware::OnLine(const std::string& strLine) {
    if (m_eDialog != Dialog::None) {
        // A host that ends lines with CR LF produces an empty line after each real one. Ignoring
        // it here keeps the line feed from answering the question that the carriage return has
        // just brought up.
        if (!strLine.empty()) {
            OnDialogLine(strLine);
        }
        return;
    }
    Execute(strLine);
}

void CSimFirmware::Execute(const std::string& strLine) {
    // Handlers therefore see their arguments in upper case without outer spaces, while the log
    // gets the line as it was typed.
    const std::string strCommand = Upper(Trimmed(strLine));
    if (strCommand.empty()) {
        if (m_instrument.Step("empty", "<line end>")) {
            m_instrument.Answer(kPrompt);
        }
        return;
    }
    for (const Command& command : kCommands) {
        std::string strName = command.pszName;
        const bool bTakesArguments = strName.back() == '*';
        if (bTakesArguments) {
            strName.pop_back();
        }
        // For example " cb411" becomes "CB411", matches "CB*" by its beginning and calls
        // SerialSettings with "411"; "CK1" does not match "CK" and ends up as unknown.
        const bool bMatches = bTakesArguments ? strCommand.rfind(strName, 0) == 0 : strCommand == strName;
        if (bMatches) {
            if (m_instrument.Step(strName, strLine)) {
                (this->*command.pfnHandler)(Trimmed(strCommand.substr(strName.size())));
            }
            return;
        }
    }
    if (m_instrument.Step("unknown", strLine)) {
        m_instrument.Answer(kUnknown);
    }
}

// Built from the state at the moment of the call, so a version just installed or an offset fault
// just cleared shows in the next banner. The minor version has at least two digits: 8 and 5 give
// "8.05".
std::string CSimFirmware::WakeupBanner() const {
    const SimState& state = m_instrument.State();
    std::string strBanner = "\r\n\r\nHalvard Sonics\r\n" + m_instrument.Profile().strModelLine + "\r\n";
    strBanner += Format("Version %d.%02d\r\n", state.installed.nMajor, state.installed.nMinor);
    strBanner += "Halvard Sonics (c) 1996-2007\r\nAll rights reserved.\r\n";
    if (state.bTempOffsetFault) {
        strBanner += "ERR 032:  Self test Failed: Temp. Offset\r\n";
    }
    return strBanner + ">";
}

void CSimFirmware::SystemConfiguration(const std::string&) {
    const SimState& state = m_instrument.State();
    std::string strText = Format("\r\n    Instrument S/N:  %d\r\n", m_instrument.Profile().nSerialNumber);
    strText +=
        "       Frequency:  614400 HZ\r\n"
        "   Configuration:  4 BEAM, JANUS\r\n"
        "     Match Layer:  10\r\n"
        "      Beam Angle:  20 DEGREES\r\n"
        "    Beam Pattern:  CONVEX\r\n"
        "     Orientation:  DOWN\r\n"
        "       Sensor(s):  HEADING  TILT 1  TILT 2  TEMPERATURE\r\n";
    strText += Format("    CPU Firmware:  %d.%02d [0]\r\n", state.installed.nMajor, state.installed.nMinor);
    strText +=
        "   Boot Code Ver:  Required:  1.16   Actual:  1.16\r\n"
        "    DEMOD #1 Ver:  ad48, Type:  1f\r\n"
        "    DEMOD #2 Ver:  ad48, Type:  1f\r\n"
        "    PWRTIMG  Ver:  85d3, Type:   5\r\n"
        "\r\n>";
    m_instrument.Answer(strText);
}

void CSimFirmware::Transformation(const std::string&) {
    std::string strText =
        "\r\nBeam Width:   2.0 degrees\r\n"
        "\r\nBeam     Elevation     Azimuth\r\n"
        "  1         -70.00      270.00\r\n"
        "  2         -70.00       90.00\r\n"
        "  3         -70.00        0.00\r\n"
        "  4         -70.00      180.00\r\n"
        "\r\nInstrument Transformation Matrix (Down):    Q14:\r\n";
    // The rows come from the live matrix, so a host can read back here whether a replacement was
    // really kept.
    for (const auto& row : m_instrument.State().matrix) {
        strText += FormatMatrixRow(row) + "\r\n";
    }
    strText += "Beam Angle Corrections Are Loaded.\r\n>";
    m_instrument.Answer(strText);
}

void CSimFirmware::MemoryMap(const std::string&) {
    const char* pszNvram = m_instrument.Profile().bHasEeprom ? "  NVRAM:    EEPROM part 28C256\r\n"
                                                             : "  NVRAM:    Battery RAM part BQ4011\r\n";
    m_instrument.Answer(std::string("\r\nMemory Map 15\r\n  Flash:    1024 KB\r\n  RAM:       512 KB\r\n") + pszNvram +
                        ">");
}

void CSimFirmware::SerialSettings(const std::string& strArguments) {
    SimState& state = m_instrument.State();
    if (strArguments == "?") {
        m_instrument.Answer("\r\nCB = " + SettingsCodeText(state.settings) +
                            " ----------------- Serial Port Control (Baud; Par; Stop)\r\n>");
        return;
    }
    // One character each for baud rate, parity and stop bits. Any other length, or one unknown
    // code, leaves a value empty, and the whole command is refused before a setting changes.
    const auto nBaud = strArguments.size() == 3 ? BaudForCode(strArguments[0]) : std::nullopt;
    const auto nParity = strArguments.size() == 3 ? ParityForCode(strArguments[1]) : std::nullopt;
    const auto nStop = strArguments.size() == 3 ? StopBitsForCode(strArguments[2]) : std::nullopt;
    if (!nBaud || !nParity || !nStop) {
        m_instrument.Answer(kBadParameter);
        return;
    }
    // Starts from the current settings because the command has no code for the byte size, which
    // stays as it is.
    SimLineSettings settings = state.settings;
    settings.nBaudRate = *nBaud;
    settings.nParity = *nParity;
    settings.nStopBits = *nStop;
    // The answer still goes out at the old settings.
    m_instrument.Answer(kPrompt);
    // Must come after Answer, since AfterOutput takes the end of the output queued so far. The
    // settings are captured by value because the timer runs after this method has returned; a
    // break before then clears the timer and the change with it.
    m_instrument.AfterOutput([this, settings] { m_instrument.ChangeSettings(settings); });
}

void CSimFirmware::KeepSettings(const std::string&) {
    SimState& state = m_instrument.State();
    // StartFirmware goes back to the kept settings, so a change made with CB lasts through a
    // restart only after this command.
    state.kept = state.settings;
    m_instrument.Answer("\r\n[Parameters saved as USER defaults]\r\n>");
}

void CSimFirmware::RetrieveParameters(const std::string& strArguments) {
    if (strArguments == "1") {
        m_instrument.Answer("\r\n[Parameters set to FACTORY defaults]\r\n>");
    } else if (strArguments == "0") {
        m_instrument.Answer("\r\n[Parameters set to USER defaults]\r\n>");
    } else {
        m_instrument.Answer(kBadParameter);
    }
}

void CSimFirmware::FinishSetup(const std::string&) {
    m_eDialog = Dialog::FinishContinue;
    m_instrument.Answer("\r\nFinish setup, enter C to continue: ");
}

void CSimFirmware::TemperatureOffset(const std::string& strArguments) {
    char* pEnd = nullptr;
    std::strtod(strArguments.c_str(), &pEnd);
    // The whole argument must be a number: "1.5X" stops at the X and is refused. An empty argument
    // needs its own test, because strtod then stops at the terminating zero just as it does after
    // a good number.
    if (strArguments.empty() || *pEnd != '\0') {
        m_instrument.Answer(kBadParameter);
        return;
    }
    SimState& state = m_instrument.State();
    // Kept as text, so the digits stay as the host wrote them.
    state.strTempOffset = strArguments;
    state.bTempOffsetFault = false;
    m_instrument.Answer(kPrompt);
}

void CSimFirmware::AcceptCalibration(const std::string&) {
    m_eDialog = Dialog::AcceptConfirm;
    m_instrument.Answer("\r\nAccept the restored calibration (Y/N)?");
}

void CSimFirmware::Deploy(const std::string&) {
    m_instrument.Answer("\r\n");
    // The sleep waits until the line break is out. From then on DeliverByte discards incoming
    // bytes, and a break brings the firmware back.
    m_instrument.AfterOutput([this] { m_instrument.EnterMode(SimMode::Asleep); });
}

void CSimFirmware::PowerDown(const std::string&) {
    m_instrument.Answer("\r\nPowering Down Now\r\n");
    m_instrument.AfterOutput([this] { m_instrument.EnterMode(SimMode::Asleep); });
}

void CSimFirmware::EngineeringOn(const std::string&) {
    m_eDialog = Dialog::AccessWord;
    m_instrument.Answer("\r\nAccess word:");
}

void CSimFirmware::EngineeringOff(const std::string&) {
    m_instrument.State().bEngineering = false;
    m_instrument.Answer("\r\nEngineering mode off\r\n>");
}

void CSimFirmware::AtCommand(const std::string& strArguments) {
    // Needs no engineering mode, unlike the two memory mode letters below.
    if (strArguments == "N") {
        // Straight to the boot code at 9600 baud, without a word: the host
        // re-opens its port and repeats the command to the boot code at once.
        m_instrument.EnterBootCode();
        return;
    }
    // The letter is checked before the mode, so an unknown one gets ERR 010 even when engineering
    // mode is off.
    if (strArguments != "F" && strArguments != "E") {
        m_instrument.Answer(kBadParameter);
        return;
    }
    if (!m_instrument.State().bEngineering) {
        m_instrument.Answer("\r\nERR 022:  ENGINEERING MODE REQUIRED\r\n>");
        return;
    }
    // EnterMemoryMode sends the answer itself, with the memory mode's own prompt.
    m_instrument.EnterMemoryMode(strArguments[0]);
}

void CSimFirmware::LoadMatrix(const std::string&) {
    m_eDialog = Dialog::MatrixRowEntry;
    m_nMatrixRow = 0;
    m_instrument.Answer("\r\nEnter matrix row 1:");
}

void CSimFirmware::OnDialogLine(const std::string& strLine) {
    // The dialog counts as finished from here on, and a case that wants another line must set
    // m_eDialog again. Every early return thus falls back to the command prompt without further
    // care.
    const Dialog eDialog = std::exchange(m_eDialog, Dialog::None);
    switch (eDialog) {
        case Dialog::AccessWord:
            // A placeholder goes into the log in place of what was typed, which keeps the access
            // word out of transcripts.
            if (!m_instrument.Step("access word", "<access word>")) {
                return;
            }
            // Compared exactly as received: case and surrounding spaces matter here, unlike in the
            // other confirmations.
            if (strLine == m_instrument.Profile().strAccessWord) {
                m_instrument.State().bEngineering = true;
                m_instrument.Answer("\r\nEngineering mode on\r\n>");
            } else {
                m_instrument.Answer("\r\nERR 021:  ACCESS DENIED\r\n>");
            }
            return;
        case Dialog::MatrixRowEntry: {
            if (!m_instrument.Step("matrix row", strLine)) {
                return;
            }
            const auto row = ParseMatrixRow(strLine);
            // One bad row ends the dialog. The rows already taken stay in m_pendingMatrix without
            // effect, and the next &V starts again at row 1.
            if (!row) {
                m_instrument.Answer("\r\nERR 030:  BAD MATRIX ROW\r\n>");
                return;
            }
            // Rows gather apart from the live matrix, which changes only on the final yes. After
            // the first row the index is 1 and row 2 is asked for; after the fourth it is 4 and
            // the confirmation follows. The index must stay below 4 on entry, which LoadMatrix
            // ensures by setting it to 0.
            m_pendingMatrix[m_nMatrixRow++] = *row;
            if (m_nMatrixRow < 4) {
                m_eDialog = Dialog::MatrixRowEntry;
                m_instrument.Answer(Format("\r\nEnter matrix row %d:", m_nMatrixRow + 1));
            } else {
                m_eDialog = Dialog::MatrixConfirm;
                m_instrument.Answer("\r\nReplace the transformation matrix (yes/no)?");
            }
            return;
        }
        case Dialog::MatrixConfirm:
            if (!m_instrument.Step("matrix confirm", strLine)) {
                return;
            }
            if (Upper(Trimmed(strLine)) == "YES") {
                // The injected failure gives the same answer as a success, so only reading the
                // matrix back reveals it.
                if (m_instrument.Faults().nMatrixNotTaken > 0) {
                    --m_instrument.Faults().nMatrixNotTaken;
                    m_instrument.LogEvent("matrix not kept");
                } else {
                    m_instrument.State().matrix = m_pendingMatrix;
                }
                m_instrument.Answer("\r\nMatrix saved\r\n>");
            } else {
                m_instrument.Answer("\r\nMatrix unchanged\r\n>");
            }
            return;
        case Dialog::AcceptConfirm:
            if (!m_instrument.Step("accept confirm", strLine)) {
                return;
            }
            if (Upper(Trimmed(strLine)) == "Y") {
                m_instrument.State().bCalibrationAccepted = true;
                m_instrument.Answer("\r\nCalibration accepted\r\n>");
            } else {
                m_instrument.Answer("\r\nNothing changed\r\n>");
            }
            return;
        // Two questions in a row: C leads on to the second, B completes it, and any other
        // non-empty line cancels.
        case Dialog::FinishContinue:
            if (Upper(Trimmed(strLine)) == "C") {
                m_eDialog = Dialog::FinishBegin;
                m_instrument.Answer("\r\nEnter B to begin: ");
            } else {
                m_instrument.Answer("\r\nFinish cancelled\r\n>");
            }
            return;
        case Dialog::FinishBegin:
            m_instrument.Answer(Upper(Trimmed(strLine)) == "B" ? "\r\nFinish done\r\n>" : "\r\nFinish cancelled\r\n>");
            return;
        // OnLine comes here only with a dialog open, so this case just completes the switch.
        case Dialog::None: return;
    }
}
