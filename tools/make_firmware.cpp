// Writes the sample package's firmware file (usage: --help).
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/sample_firmware.h"
#include "tools/make_firmware_arguments.h"

int main(int argc, char** argv) {
    using namespace sample_firmware;
    const MakeFirmwareArguments args = ParseMakeFirmwareArguments(std::vector<std::string>(argv + 1, argv + argc));
    switch (args.eCommand) {
        case MakeFirmwareCommand::Help: std::fputs(MakeFirmwareUsage().c_str(), stdout); return 0;
        case MakeFirmwareCommand::UsageError:
            std::fprintf(stderr, "sondrel_make_firmware: %s\nTry \"sondrel_make_firmware --help\".\n",
                         args.strError.c_str());
            return 2;
        case MakeFirmwareCommand::Write: break;
    }
    // With version 16.30 this is a header line of 48 bytes, 4096 data lines of 78 and an end line
    // of 14, together 319550 bytes.
    const std::string strFile = SRecordFile(args.strVersion);
    // Binary mode keeps the CR LF line ends as they are on every platform.
    std::ofstream out(args.strOutput, std::ios::binary | std::ios::trunc);
    out.write(strFile.data(), static_cast<std::streamsize>(strFile.size()));
    // Closing flushes what is still buffered, so a late write error shows in the test below, as a
    // failed opening does.
    out.close();
    if (!out) {
        std::fprintf(stderr, "sondrel_make_firmware: cannot write %s\n", args.strOutput.c_str());
        return 1;
    }
    return 0;
}
