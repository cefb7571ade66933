// Writes the sample package's firmware file:
//   sondrel_make_firmware <output path> [version]
#include <cstdio>
#include <fstream>
#include <string>

#include "tools/sample_firmware.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <output path> [version]\n", argv[0]);
        return 2;
    }
    const std::string strVersion = argc == 3 ? argv[2] : "16.30";
    const std::string strFile = sample_firmware::SRecordFile(strVersion);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(strFile.data(), static_cast<std::streamsize>(strFile.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
