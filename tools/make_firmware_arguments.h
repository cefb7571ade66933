#pragma once
// The command line of the firmware file generator:
//   sondrel_make_firmware [--] OUTPUT [VERSION]
// Anything that looks like an option and is not one is refused, so a
// mistyped option never becomes the name of the file written.
#include <string>
#include <vector>

namespace sample_firmware {

enum class MakeFirmwareCommand { Write, Help, UsageError };

struct MakeFirmwareArguments {
    MakeFirmwareCommand eCommand = MakeFirmwareCommand::UsageError;
    std::string strOutput;
    std::string strVersion = "16.30";
    std::string strError;  // what is wrong, on a usage error
};

inline MakeFirmwareArguments ParseMakeFirmwareArguments(const std::vector<std::string>& vecArgs) {
    MakeFirmwareArguments result;
    std::vector<std::string> vecPlain;
    bool bOptionsEnded = false;
    for (const std::string& strArg : vecArgs) {
        if (bOptionsEnded || strArg.size() < 2 || strArg[0] != '-') {
            vecPlain.push_back(strArg);
        } else if (strArg == "--") {
            bOptionsEnded = true;
        } else if (strArg == "--help" || strArg == "-h") {
            result.eCommand = MakeFirmwareCommand::Help;
            return result;
        } else {
            result.strError = "unknown option \"" + strArg + "\"";
            return result;
        }
    }
    if (vecPlain.empty()) {
        result.strError = "no output file named";
    } else if (vecPlain.size() > 2) {
        result.strError = "unexpected argument \"" + vecPlain[2] + "\"";
    } else if (vecPlain[0].empty()) {
        result.strError = "the output file's name is empty";
    } else if (vecPlain.size() == 2 && vecPlain[1].empty()) {
        result.strError = "the version is empty";
    } else {
        result.eCommand = MakeFirmwareCommand::Write;
        result.strOutput = vecPlain[0];
        if (vecPlain.size() == 2) {
            result.strVersion = vecPlain[1];
        }
    }
    return result;
}

inline std::string MakeFirmwareUsage() {
    return "Usage: sondrel_make_firmware [--] OUTPUT [VERSION]\n"
           "Writes the sample package's firmware file (Motorola S-records) to OUTPUT;\n"
           "VERSION (default 16.30) goes into its header record.\n"
           "\n"
           "  --help    this text\n"
           "  --        what follows is a file name or version, even if it starts with \"-\"\n";
}

}  // namespace sample_firmware
