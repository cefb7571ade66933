#pragma once
// What the fuzz targets share: a broken property ends the run as a crash
// does, and the readers that take files get each input as one file in a
// folder of the fuzzing run's own, made at the first input.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The same, naming what broke on standard error first.
inline void Require(bool bHolds, const std::string& strWhat) {
    if (!bHolds) {
        std::fprintf(stderr, "fuzz target: %s\n", strWhat.c_str());
        std::abort();
    }
}

// A descriptor that inputs leave open ends a long run far from its cause,
// once the process's limit is reached (an input that no longer opens): the
// count is looked at every few thousand inputs, so the run ends near the
// leak and says so. The first look sets the level; the slack is for what
// the fuzzer itself opens now and then.
class CDescriptorWatch {
public:
    static constexpr uint64_t kEvery = 4096;
    static constexpr size_t kSlack = 8;

    void Look() {
        if (++m_nInputs % kEvery != 0) {
            return;
        }
        const size_t nOpen = OpenCount();
        if (m_nLevel == 0) {
            m_nLevel = nOpen;
            return;
        }
        Require(nOpen <= m_nLevel + kSlack, std::to_string(nOpen) + " descriptors open after " +
                                                std::to_string(m_nInputs) + " inputs, " + std::to_string(m_nLevel) +
                                                " after the first " + std::to_string(kEvery));
    }

private:
    static size_t OpenCount() {
        std::error_code error;
        size_t nCount = 0;
        for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
             it.increment(error)) {
            ++nCount;
        }
        return nCount;
    }

    uint64_t m_nInputs = 0;
    size_t m_nLevel = 0;
};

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

// A write that fails (a full disk, the folder gone, no descriptor left)
// ends the run here, not as a reader's failure to open its input.
inline std::string WriteInputFile(const std::string& strName, const uint8_t* pData, size_t nSize) {
    static CDescriptorWatch s_watch;
    s_watch.Look();
    const std::string strPath = (RunFolder() / strName).string();
    std::ofstream file(strPath, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(pData), static_cast<std::streamsize>(nSize));
    file.close();
    Require(!file.fail(), "the input could not be written to " + strPath + ": " + std::strerror(errno));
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
