/*
 * Turns facts about the user, the serial ports and the settings files into findings, each fine or
 * wrong, and a wrong one carries a command or step that mends it. RunDoctor drives the order:
 * GatherDoctorFacts asks the system and fills a DoctorFacts, Diagnose judges it, and one of two
 * formatters prints the result. The judging reads nothing but the gathered facts, so the same
 * facts give the same findings. The fixes are text for the person to run; nothing here runs them.
 * The exit code follows from whether a finding is wrong.
 */
#include "app/doctor.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "app/command_line.h"
#include "app/exit_codes.h"
#include "session/program_settings.h"
#include "app/records/run_log.h"
#include "platform/durable_files.h"
#include "platform/last_error.h"
#include "platform/profile.h"
#include "platform/ports/port_listing.h"
#include "platform/ports/port_map.h"
#include "platform/terminal_output.h"

namespace {

// Text, not a number, because CheckLatency compares it with the latency exactly as read: "1"
// matches, "01" or "1 " would not.
constexpr const char* kWantedLatency = "1";

// Writes the mode as ls does, with the type letter first: a character device of mode 0660 gives
// "crw-rw----". Anything other than a character device gets "-", directories included.
std::string ModeText(const platform::NodeAccess& node) {
    std::string strMode = node.bCharDevice ? "c" : "-";
    const char* const pszLetters = "rwxrwxrwx";
    for (int nBit = 0; nBit < 9; ++nBit) {
        // 0400 is the owner's read bit. Shifting it right by nBit walks down to 0001, the others'
        // execute bit, in step with the letters.
        strMode += (node.nMode & (0400u >> nBit)) ? pszLetters[nBit] : '-';
    }
    return strMode;
}

// Groups are given to a session at login, so a membership added later needs a new one. newgrp
// starts a shell that has the group, which helps that shell alone.
std::string NewLoginFix(const std::string& strGroup) {
    return "log out and log in again (in this shell alone: newgrp " + strGroup + ")";
}

// The -a matters: usermod -G without it replaces the user's supplementary groups instead of adding
// to them.
std::string JoinGroupFix(const std::string& strGroup, const std::string& strUser) {
    return "sudo usermod -aG " + strGroup + " " + strUser + ", then log out and log in again";
}

// A rule that gives the tty to dialout for good: udev makes the node anew at
// every plug.
std::string UdevModeFix(const std::string& strTty) {
    // tee -a appends because the rule names one tty: a second port's rule must not wipe out the
    // first one's. The latency rule names no tty and overwrites its file instead.
    return "echo 'KERNEL==\"" + strTty +
           "\", GROUP=\"dialout\", MODE=\"0660\"' | sudo tee -a /etc/udev/rules.d/70-sondrel-serial.rules && sudo "
           "udevadm control --reload-rules && sudo udevadm trigger";
}

// The programs that take serial ports for themselves, and how each is
// stopped for good. A braille driver is only in the way unless a braille
// display is in use.
const struct {
    // Compared whole and case by case with the name of the process, so it must be spelled as the
    // system reports it.
    const char* pszProgram;
    const char* pszFix;
} kGrabberFixes[] = {
    {"ModemManager", "sudo systemctl disable --now ModemManager"},
    {"brltty", "sudo systemctl mask --now brltty-udev.service brltty.service"},
};

// A program from the table gets its lasting fix. Any other gets a kill of this one process, for
// example "kill 812", which does not stop it from being started again.
std::string GrabberFix(const platform::ProcessHold& hold) {
    for (const auto& grabber : kGrabberFixes) {
        if (hold.strProgram == grabber.pszProgram) {
            return grabber.pszFix;
        }
    }
    return "kill " + std::to_string(hold.nPid);
}

// Gives "COM3 (/dev/ttyUSB0)" for a mapped name, and the bare path when the port was named by its
// path.
std::string PortSubject(const DoctorPort& port) {
    return port.strName == port.node.strPath ? port.strName : port.strName + " (" + port.node.strPath + ")";
}

// One diagnosis of one set of facts. It keeps a reference, so the facts must outlive it, and Run
// is meant to be called once because it gives the findings away.
class CDiagnosis {
public:
    explicit CDiagnosis(const DoctorFacts& facts) : m_facts(facts) {}

    std::vector<DoctorFinding> Run() {
        CheckUser();
        if (m_facts.vecPorts.empty()) {
            Wrong("port", "", "no serial device is there",
                  "plug the adapter in; sondrel --list-ports lists the ports there are");
        }
        for (const DoctorPort& port : m_facts.vecPorts) {
            CheckPort(port);
        }
        for (const DoctorSettingsFile& file : m_facts.vecSettings) {
            CheckSettings(file);
        }
        // A member is not moved by a plain return, which would copy the list; after this the
        // member no longer holds the findings.
        return std::move(m_vecFindings);
    }

private:
    // The order of the tests counts: root passes whatever the groups say, and the listing and the
    // session mean something only once the group exists. Exactly one finding comes out.
    void CheckUser() {
        const platform::UserAccess& user = m_facts.user;
        const platform::GroupAccess& dialout = user.dialout;
        if (user.bRoot) {
            Fine("group", user.strUser, "the groups do not count for root");
        } else if (!dialout.bKnown) {
            // Not wrong by itself, since AccessFix later judges a port by the group of its own
            // node.
            Fine("group", user.strUser, "there is no dialout group: each port's own group counts");
        } else if (!dialout.bListed) {
            Wrong("group", user.strUser, user.strUser + " is not in the dialout group",
                  JoinGroupFix(platform::kDialoutGroup, user.strUser));
        } else if (!dialout.bInSession) {
            Wrong("group", user.strUser,
                  user.strUser + " is in the dialout group, but this login session does not have it yet",
                  NewLoginFix(platform::kDialoutGroup));
        } else {
            Fine("group", user.strUser, user.strUser + " is in the dialout group, and this session has it");
        }
    }

    // A port can yield several findings: its own state, its holders and its latency timer. A
    // missing node or one that is no character device ends the check at once, as the rest would
    // describe nothing useful.
    void CheckPort(const DoctorPort& port) {
        const platform::NodeAccess& node = port.node;
        const std::string strSubject = PortSubject(port);
        if (!node.bThere) {
            Wrong("port", strSubject, node.strPath + " is not there",
                  "plug the adapter in; sondrel --list-ports lists the ports there are");
            return;
        }
        if (!node.bCharDevice) {
            Wrong("port", strSubject, node.strPath + " is no serial device",
                  "sondrel --list-ports lists the ports there are");
            return;
        }
        const std::string strNode =
            "owner " + node.strOwner + ", group " + node.group.strName + ", mode " + ModeText(node) + "; ";
        const std::string strOpens = port.strOpenProblem.empty() ? "opens" : port.strOpenProblem;
        // Missing permission comes before a failed open, because its fix has to be applied first;
        // the open's result still stands in the text.
        if (!node.bReadWrite) {
            Wrong("port", strSubject, strNode + m_facts.user.strUser + " may not open it read-write; " + strOpens,
                  AccessFix(node));
        } else if (!port.strOpenProblem.empty() && node.vecHolders.empty()) {
            // With a known holder this branch is skipped: the port's own line then counts as fine,
            // though it tells the open problem, and the holder's finding below carries the fix.
            Wrong("port", strSubject, strNode + strOpens, BusyFix(node));
        } else {
            Fine("port", strSubject, strNode + strOpens);
        }
        for (const platform::ProcessHold& hold : node.vecHolders) {
            Wrong("holder", strSubject,
                  hold.strProgram + " (pid " + std::to_string(hold.nPid) + ") holds " + node.strPath, GrabberFix(hold));
        }
        // Said only when the port opens. When it does not, these same processes are the suspects
        // that BusyFix names.
        if (port.strOpenProblem.empty()) {
            for (const platform::ProcessHold& hold : node.vecUnseen) {
                Fine("holder", strSubject,
                     hold.strProgram + " (pid " + std::to_string(hold.nPid) + ") runs, but does not hold the port now");
            }
        }
        CheckLatency(strSubject, node);
    }

    // Picks the smallest change that gives access: join the group, else log in anew, else change
    // the node by a udev rule.
    std::string AccessFix(const platform::NodeAccess& node) const {
        const platform::GroupAccess& group = node.group;
        // Both the group's read and write bits are needed: 0660 passes, 0640 does not, and joining
        // the group would not help there.
        const bool bGroupMay = (node.nMode & 060) == 060;
        if (bGroupMay && group.bKnown && !group.bListed) {
            return JoinGroupFix(group.strName, m_facts.user.strUser);
        }
        if (bGroupMay && group.bListed && !group.bInSession) {
            return NewLoginFix(group.strName);
        }
        // Reached when the group lacks read or write, when it is not known, or when the session
        // already has it and access is still refused.
        return UdevModeFix(node.strTty);
    }

    // Joins the fixes of all suspects into one command line, such as "sudo systemctl disable --now
    // ModemManager && kill 812". With no suspect, fuser has to find the holder.
    static std::string BusyFix(const platform::NodeAccess& node) {
        if (!node.vecUnseen.empty()) {
            std::string strFix;
            for (const platform::ProcessHold& hold : node.vecUnseen) {
                strFix += (strFix.empty() ? "" : " && ") + GrabberFix(hold);
            }
            return strFix;
        }
        return "sudo fuser -v " + node.strPath + " names the program that holds it: close that";
    }

    // An empty file name means the port has no latency timer to judge, so no finding is made. A
    // value other than 1 is wrong only if the program cannot write the file: at 16, answers may
    // come up to 16 ms late.
    void CheckLatency(const std::string& strSubject, const platform::NodeAccess& node) {
        if (node.strLatencyFile.empty()) {
            return;
        }
        const std::string strValue = "latency timer " + node.strLatency + " ms (" + node.strLatencyFile + ")";
        if (node.strLatency == kWantedLatency) {
            Fine("latency", strSubject, strValue);
        } else if (node.bLatencyWritable) {
            Fine("latency", strSubject, strValue + "; the program sets it to 1 ms while it holds the port");
        } else {
            Wrong("latency", strSubject,
                  strValue + ", which the program may not set to 1 ms: every answer comes up to " + node.strLatency +
                      " ms late",
                  "echo 'ACTION==\"add\", SUBSYSTEM==\"usb-serial\", ATTR{latency_timer}=\"1\"' | sudo tee "
                  "/etc/udev/rules.d/70-sondrel-latency.rules && sudo udevadm control --reload-rules && sudo udevadm "
                  "trigger");
        }
    }

    // A missing file is fine. A denied one needs just the read permission, while one that fails
    // otherwise is moved aside, not deleted, so its content is kept. Installed files need sudo for
    // either step.
    void CheckSettings(const DoctorSettingsFile& file) {
        const std::string strSudo = file.bInstalled ? "sudo " : "";
        if (!file.bThere) {
            Fine("settings", file.strPath, "none at this name");
        } else if (file.strProblem.empty()) {
            Fine("settings", file.strPath, "reads");
        } else if (file.bDenied) {
            Wrong("settings", file.strPath, file.strProblem, strSudo + "chmod a+r " + file.strPath);
        } else {
            Wrong("settings", file.strPath, file.strProblem,
                  strSudo + "mv " + file.strPath + " " + file.strPath + ".away, then put a settings file there");
        }
    }

    void Fine(const std::string& strCheck, const std::string& strSubject, const std::string& strText) {
        m_vecFindings.push_back({strCheck, strSubject, false, strText, {}});
    }
    // The fix must not be empty, as both formatters print it for every wrong finding; Fine leaves
    // it empty and they skip it.
    void Wrong(const std::string& strCheck, const std::string& strSubject, const std::string& strText,
               const std::string& strFix) {
        m_vecFindings.push_back({strCheck, strSubject, true, strText, strFix});
    }

    const DoctorFacts& m_facts;
    std::vector<DoctorFinding> m_vecFindings;
};

}  // namespace

std::vector<DoctorFinding> Diagnose(const DoctorFacts& facts) { return CDiagnosis(facts).Run(); }

// Both marks and the indent of the fix line are seven characters wide, so the texts line up. An
// empty subject drops its colon too.
std::string FormatDoctorText(const std::vector<DoctorFinding>& vecFindings) {
    std::string strText;
    size_t nWrong = 0;
    for (const DoctorFinding& finding : vecFindings) {
        strText += std::string(finding.bWrong ? "WRONG  " : "ok     ") +
                   (finding.strSubject.empty() ? "" : finding.strSubject + ": ") + finding.strText + "\n";
        if (finding.bWrong) {
            strText += "       fix: " + finding.strFix + "\n";
            ++nWrong;
        }
    }
    // Gives "1 thing to mend." but "2 things to mend."; an empty list counts as nothing wrong.
    return strText + (nWrong == 0 ? "Nothing keeps you from the ports.\n"
                                  : std::to_string(nWrong) + (nWrong == 1 ? " thing" : " things") + " to mend.\n");
}

// One object on one line, without a newline at the end, which RunDoctor adds. JsonString supplies
// the quotes around the values, and "fix" is present only where "ok" is false.
std::string FormatDoctorJson(const DoctorFacts& facts, const std::vector<DoctorFinding>& vecFindings) {
    const bool bWell = std::ranges::none_of(vecFindings, &DoctorFinding::bWrong);
    std::string strJson = std::string("{\"ok\": ") + (bWell ? "true" : "false") +
                          ", \"user\": " + JsonString(facts.user.strUser) + ", \"findings\": [";
    for (size_t i = 0; i < vecFindings.size(); ++i) {
        const DoctorFinding& finding = vecFindings[i];
        strJson += std::string(i > 0 ? ", " : "") + "{\"check\": " + JsonString(finding.strCheck) +
                   ", \"subject\": " + JsonString(finding.strSubject) +
                   ", \"ok\": " + (finding.bWrong ? "false" : "true") + ", \"found\": " + JsonString(finding.strText);
        if (finding.bWrong) {
            strJson += ", \"fix\": " + JsonString(finding.strFix);
        }
        strJson += "}";
    }
    return strJson + "]}";
}

// An empty strPort means all listed ports. False comes back only for a named port that leads to no
// device path; strError then says why, and facts holds the user alone.
bool GatherDoctorFacts(platform::CPortMap& map, const std::string& strPort, DoctorFacts& facts, std::string& strError) {
    facts.user = platform::ReadUserAccess();
    std::vector<std::pair<std::string, std::string>> vecNamed;  // the name, its device
    if (strPort.empty()) {
        for (const platform::PortListing& port : platform::ListPorts(map)) {
            // The map may bind a device sysfs does not know.
            if (port.bDevice || port.strTarget.rfind('/', 0) == 0) {
                vecNamed.emplace_back(port.strName, port.strTarget);
            }
        }
    } else {
        // A COM name goes through the map, anything else stands for itself. What results must
        // begin with "/", which rfind from position 0 tests, so a scheme target is refused here.
        const std::string strTarget = platform::CPortMap::ComNumber(strPort) > 0 ? map.Resolve(strPort) : strPort;
        if (strTarget.rfind('/', 0) != 0) {
            strError = strPort + (strTarget.empty() ? " stands for no serial device" : " is " + strTarget) +
                       ": --doctor checks serial devices";
            return false;
        }
        vecNamed.emplace_back(strPort, strTarget);
    }
    for (const auto& [strName, strTarget] : vecNamed) {
        // Braces evaluate from left to right, so the open is tried before the node's access and
        // holders are read.
        facts.vecPorts.push_back({strName, map.OpenProblem(strName, strName), platform::ReadNodeAccess(strTarget)});
    }
    const std::vector<std::string> vecFiles = ProgramSettingsFiles();
    for (size_t i = 0; i < vecFiles.size(); ++i) {
        // Starts as a file that is there and readable; a failed read below corrects that. From the
        // second file on it counts as installed, which puts sudo before its fixes.
        DoctorSettingsFile file{vecFiles[i], true, false, {}, i > 0};
        std::string strBytes;
        // The bytes are not looked at afterwards: this checks that the file can be read within the
        // size limit, not what it says.
        if (!platform::ReadInputFile(file.strPath, platform::kMaxProfileBytes, strBytes, file.strProblem)) {
            // Taken right after the failed read, before another call can replace the error.
            const uint32_t nError = platform::GetLastError();
            // Only "not found" makes the file absent, and its problem text is then cleared. Any
            // other error leaves it there with a problem to report.
            file.bThere = nError != platform::ERROR_FILE_NOT_FOUND;
            file.bDenied = nError == platform::ERROR_ACCESS_DENIED;
            file.strProblem = file.bThere ? file.strProblem : "";
        }
        facts.vecSettings.push_back(file);
    }
    return true;
}

int RunDoctor(platform::CPortMap& map, const ProgramOptions& options, std::FILE* pOut) {
    DoctorFacts facts;
    std::string strError;
    // Looks at vecPorts rather than strPort, whose default of "COM1" could not be told from a port
    // that was asked for. Of several ports, the first is checked.
    if (!GatherDoctorFacts(map, options.vecPorts.empty() ? std::string() : options.vecPorts.front(), facts, strError)) {
        // Errors go to stderr, so that pOut carries nothing but the report, which matters to a
        // reader of the JSON.
        platform::WriteTerminal(stderr, "sondrel: " + strError + "\n");
        return kExitUsage;
    }
    const std::vector<DoctorFinding> vecFindings = Diagnose(facts);
    platform::WriteTerminal(
        pOut, options.bJson ? FormatDoctorJson(facts, vecFindings) + "\n" : FormatDoctorText(vecFindings));
    // A single wrong finding is enough for kExitFailed, in the text form and the JSON form alike.
    return std::ranges::any_of(vecFindings, &DoctorFinding::bWrong) ? kExitFailed : kExitCompleted;
}
