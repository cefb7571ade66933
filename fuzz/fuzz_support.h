#pragma once
// What the fuzz targets share: a broken property ends the run as a crash
// does, and the readers that take files get each input as one file in a
// folder of the fuzzing run's own, made at the first input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace fuzz {

inline void Require(bool bHolds) {
    if (!bHolds) {
        std::abort();
    }
}

// Made at the first use, removed when the fuzzer ends (a crash leaves it
// for a look).
class CRunFolder {
public:
    CRunFolder() {
        std::random_device random;
        m_path = std::filesystem::temp_directory_path() / ("sondrel-fuzz-" + std::to_string(random()));
        std::filesystem::create_directories(m_path);
    }
    ~CRunFolder() {
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    CRunFolder(const CRunFolder&) = delete;
    CRunFolder& operator=(const CRunFolder&) = delete;
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

inline const std::filesystem::path& RunFolder() {
    static const CRunFolder folder;
    return folder.Path();
}

inline std::string WriteInputFile(const std::string& strName, const uint8_t* pData, size_t nSize) {
    const std::string strPath = (RunFolder() / strName).string();
    std::ofstream(strPath, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(pData), static_cast<std::streamsize>(nSize));
    return strPath;
}

// The input's pieces between separator bytes, so one input can stand for
// several answers or values.
inline std::vector<std::string> SplitInput(const uint8_t* pData, size_t nSize, char chSeparator) {
    std::vector<std::string> vecPieces(1);
    for (const char ch : std::string_view(reinterpret_cast<const char*>(pData), nSize)) {
        if (ch == chSeparator) {
            vecPieces.emplace_back();
        } else {
            vecPieces.back() += ch;
        }
    }
    return vecPieces;
}

}  // namespace fuzz
