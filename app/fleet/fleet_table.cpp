/*
 * Turns the text of a fleet table into entries, each a port with the arguments its run will be
 * given, and finds ports that would share a backup folder. ParseFleetTable walks the lines,
 * ParseLine translates one into options and tries them on the command line parser, and
 * FleetPortClash looks over the finished list. It is all or nothing: the first problem empties the
 * entries and leaves its message in strError, so a caller has to look at strError before using the
 * entries.
 */
#include "app/fleet/fleet_table.h"

#include <map>
#include <sstream>

#include "backup/backup_lock.h"
#include "app/command_line.h"
#include "app/input_text.h"

namespace {

std::vector<std::string> Split(const std::string& strText, char chAt) {
    std::vector<std::string> vecParts;
    std::string strPart;
    std::istringstream in(strText);
    while (std::getline(in, strPart, chAt)) {
        vecParts.push_back(strPart);
    }
    // getline yields no last part when the text ends in the separator, so "9600/" would pass as
    // "9600" alone. The added empty part makes it {"9600", ""}, and the option parser gets to see
    // the missing value.
    if (!strText.empty() && strText.back() == chAt) {
        vecParts.emplace_back();
    }
    return vecParts;
}

// The line's settings field as options; false when it has more than three
// parts.
bool TakeSettings(const std::string& strField, std::vector<std::string>& vecArgs) {
    if (strField == "-") {
        return true;
    }
    if (strField == "auto") {
        vecArgs.emplace_back("--auto-detect");
        return true;
    }
    // The order is that of the parts: "9600/even" becomes --baud=9600 and --parity=even. An empty
    // part is passed on as an empty value.
    static const char* const kOptions[] = {"--baud", "--parity", "--stop-bits"};
    const std::vector<std::string> vecParts = Split(strField, '/');
    // Has to come before the loop, which would otherwise index past the three options.
    if (vecParts.size() > 3) {
        return false;
    }
    for (size_t i = 0; i < vecParts.size(); ++i) {
        vecArgs.push_back(std::string(kOptions[i]) + "=" + vecParts[i]);
    }
    return true;
}

// One line's entry, or why it is not one.
std::string ParseLine(const std::string& strLine, FleetEntry& entry) {
    std::istringstream in(strLine);
    std::vector<std::string> vecFields;
    for (std::string strField; in >> strField;) {
        vecFields.push_back(strField);
    }
    entry.strPort = vecFields.front();
    std::vector<std::string> vecPositional;
    for (size_t i = 1; i < vecFields.size(); ++i) {
        // An answer is known by its "=" and may stand anywhere after the port: "P1 Ready=yes 9600"
        // gives one answer and the settings 9600. The other fields count by position, which is why
        // "-" is needed to skip the settings and still give a rate.
        if (vecFields[i].find('=') != std::string::npos) {
            entry.vecArgs.push_back("--answer=" + vecFields[i]);
        } else {
            vecPositional.push_back(vecFields[i]);
        }
    }
    if (vecPositional.size() > 2) {
        return "\"" + InputForMessage(vecPositional[2]) +
               "\" is one field too many (PORT, settings or auto, download rate, then QUESTION=yes|no)";
    }
    if (!vecPositional.empty() && !TakeSettings(vecPositional[0], entry.vecArgs)) {
        return "\"" + InputForMessage(vecPositional[0]) + "\" is not BAUD[/PARITY[/STOP]], auto or -";
    }
    if (vecPositional.size() == 2 && vecPositional[1] != "-") {
        entry.vecArgs.push_back("--download-rate=" + vecPositional[1]);
    }
    // Checked as the single run will read it.
    std::vector<std::string> vecCheck = {"--batch", "--port", entry.strPort};
    // The port and the mode are added for the check alone; entry.vecArgs keeps just the line's own
    // options.
    vecCheck.insert(vecCheck.end(), entry.vecArgs.begin(), entry.vecArgs.end());
    const CommandLine line = ParseCommandLine(vecCheck);
    // The command line's message quotes the field whole.
    return line.eCommand == ProgramCommand::UsageError ? InputForMessage(line.strError, 2 * kInputTextLength)
                                                       : std::string();
}

std::string Where(const FleetEntry& entry) {
    return entry.nLine > 0 ? "line " + std::to_string(entry.nLine) : "--port " + InputForMessage(entry.strPort);
}

}  // namespace

FleetTable ParseFleetTable(const std::string& strText) {
    FleetTable table;
    std::istringstream in(strText);
    std::string strLine;
    // Skipped lines are counted too, so that messages give the line number an editor shows.
    for (int nLine = 1; std::getline(in, strLine); ++nLine) {
        // A "#" starts a comment even in the middle of a field.
        const size_t nComment = strLine.find('#');
        if (nComment != std::string::npos) {
            strLine.erase(nComment);
        }
        if (strLine.find_first_not_of(" \t\r") == std::string::npos) {
            continue;
        }
        FleetEntry entry;
        entry.nLine = nLine;
        const std::string strProblem = ParseLine(strLine, entry);
        if (!strProblem.empty()) {
            table.strError = "line " + std::to_string(nLine) + ": " + strProblem;
            table.vecEntries.clear();
            return table;
        }
        table.vecEntries.push_back(entry);
    }
    if (table.vecEntries.empty()) {
        table.strError = "no instrument in the table";
    } else {
        table.strError = FleetPortClash(table.vecEntries);
        if (!table.strError.empty()) {
            table.vecEntries.clear();
        }
    }
    return table;
}

std::string FleetPortClash(const std::vector<FleetEntry>& vecEntries) {
    std::map<std::string, const FleetEntry*> mapByKey;
    for (const FleetEntry& entry : vecEntries) {
        // emplace leaves the first entry of a key in place and returns it, so the message can name
        // both. The key, not the port's spelling, is compared: two different names clash when they
        // lead to one folder.
        const auto [it, bNew] = mapByKey.emplace(PortFolderKey(entry.strPort), &entry);
        if (!bNew) {
            return Where(entry) + ": " + InputForMessage(entry.strPort) + " would keep its backups in the folder of " +
                   Where(*it->second) + " (" + InputForMessage(it->second->strPort) + "); one run per port";
        }
    }
    return {};
}
