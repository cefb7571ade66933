// setup.ini reading over any file and any names: a value fits the buffer
// with its NUL, the count is its length, and a larger buffer only adds to
// what a smaller one got.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/profile.h"

// The pieces between 0x1E bytes: the file, then the section, the key and
// the default asked for (the package's own names when absent).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    std::vector<std::string> vecPieces = fuzz::SplitInput(pData, nSize, '\x1E');
    vecPieces.resize(std::max<size_t>(vecPieces.size(), 4));
    const std::string strSection = vecPieces[1].empty() ? "Upgrade" : vecPieces[1];
    const std::string strKey = vecPieces[2].empty() ? "Version" : vecPieces[2];
    const std::string strPath =
        fuzz::WriteInputFile("setup.ini", reinterpret_cast<const uint8_t*>(vecPieces[0].data()), vecPieces[0].size());
    std::string strWider;
    for (const uint32_t nBuffer : {4096u, 81u, 2u, 1u}) {
        const auto pBuffer = std::make_unique<char[]>(nBuffer);
        const uint32_t nCopied =
            platform::GetPrivateProfileString(strSection, strKey, vecPieces[3], pBuffer.get(), nBuffer, strPath);
        fuzz::Require(nCopied < nBuffer && std::strlen(pBuffer.get()) <= nCopied);
        const std::string strValue(pBuffer.get(), nCopied);
        fuzz::Require(strWider.empty() || strWider.compare(0, nCopied, strValue) == 0);
        strWider = strValue;
    }
    platform::GetPrivateProfileInt(strSection, strKey, -1, strPath);
    return 0;
}
