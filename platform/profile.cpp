/*
 * Looks up single values in INI-style files. Both the text reader and the integer reader go
 * through FindValue, which reads the file and scans it from the top on every call, so nothing is
 * cached here between lookups. An absent value comes back as nullopt, which the readers turn into
 * the caller's default. ProfileFileProblem makes the same bounded read only for the reason of a
 * refusal.
 */
#include "platform/profile.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <sstream>
#include <string_view>

#include "platform/durable_files.h"
#include "platform/last_error.h"

namespace platform {

namespace {

// Counting the carriage return as blank lets files with CRLF line ends read like others.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string Trim(std::string_view text) {
    size_t nBegin = 0;
    size_t nEnd = text.size();
    while (nBegin < nEnd && IsBlank(text[nBegin])) {
        ++nBegin;
    }
    while (nEnd > nBegin && IsBlank(text[nEnd - 1])) {
        --nEnd;
    }
    return std::string(text.substr(nBegin, nEnd - nBegin));
}

bool SameName(std::string_view a, std::string_view b) {
    // The casts matter: tolower is undefined for a negative char, which bytes above 127 can be.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The value of the first matching key in the first matching section; nothing
// when the file, the section or the key is missing.
std::optional<std::string> FindValue(const std::string& strSection, const std::string& strKey,
                                     const std::string& strFileName) {
    std::string strBytes;
    std::string strProblem;
    if (!ReadInputFile(strFileName, kMaxProfileBytes, strBytes, strProblem)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return std::nullopt;
    }
    std::istringstream file(strBytes);
    const std::string strWantedSection = Trim(strSection);
    const std::string strWantedKey = Trim(strKey);
    bool bInSection = false;
    bool bSectionSeen = false;
    std::string strLine;
    while (std::getline(file, strLine)) {
        const std::string strText = Trim(strLine);
        // A semicolon starts a comment only at the front of a line: "a=1 ; x" has the value "1 ;
        // x".
        if (strText.empty() || strText[0] == ';') {
            continue;
        }
        if (strText[0] == '[') {
            if (bSectionSeen) {
                // Only the first section of the name is searched.
                break;
            }
            // "[ Main ] x" names the section Main; without a closing bracket the rest of the line
            // is the name.
            const size_t nClose = strText.find(']');
            const std::string strName =
                Trim(std::string_view(strText).substr(1, nClose == std::string::npos ? std::string::npos : nClose - 1));
            bInSection = SameName(strName, strWantedSection);
            bSectionSeen = bInSection;
            continue;
        }
        if (!bInSection) {
            continue;
        }
        // The first equals sign splits, so "a=b=c" gives a the value "b=c". A line without one is
        // a key with an empty value, which still counts as found.
        const size_t nEquals = strText.find('=');
        const std::string strName = Trim(std::string_view(strText).substr(0, nEquals));
        if (!SameName(strName, strWantedKey)) {
            continue;
        }
        std::string strValue =
            nEquals == std::string::npos ? std::string() : Trim(std::string_view(strText).substr(nEquals + 1));
        // The length test keeps a lone quote from serving as both ends. One pair is removed and
        // the result is not trimmed again, so blanks inside the quotes survive.
        if (strValue.size() >= 2 && (strValue.front() == '"' || strValue.front() == '\'') &&
            strValue.back() == strValue.front()) {
            strValue = strValue.substr(1, strValue.size() - 2);
        }
        return strValue;
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return std::nullopt;
}

}  // namespace

std::string ProfileFileProblem(const std::string& strFileName) {
    std::string strBytes;
    std::string strProblem;
    // A missing file is no problem to report. The last error is asked only after a failed read,
    // when it belongs to that read.
    if (!ReadInputFile(strFileName, kMaxProfileBytes, strBytes, strProblem) && GetLastError() == ERROR_FILE_NOT_FOUND) {
        return {};
    }
    return strProblem;
}

uint32_t GetPrivateProfileString(const std::string& strSection, const std::string& strKey,
                                 const std::string& strDefault, char* pszBuffer, uint32_t nSize,
                                 const std::string& strFileName) {
    // Besides having no room for the NUL, a size of 0 would make nSize - 1 wrap to a huge count.
    if (pszBuffer == nullptr || nSize == 0) {
        return 0;
    }
    std::optional<std::string> value = FindValue(strSection, strKey, strFileName);
    if (!value) {
        std::string strTrimmedDefault = strDefault;
        while (!strTrimmedDefault.empty() && IsBlank(strTrimmedDefault.back())) {
            strTrimmedDefault.pop_back();
        }
        value = strTrimmedDefault;
    }
    // With nSize 4, "abcdef" is copied as "abc" and 3 is returned. A result of nSize - 1 can
    // therefore mean an exact fit or a cut.
    const uint32_t nCopied = static_cast<uint32_t>(std::min<size_t>(value->size(), nSize - 1));
    std::memcpy(pszBuffer, value->data(), nCopied);
    pszBuffer[nCopied] = '\0';
    return nCopied;
}

int32_t GetPrivateProfileInt(const std::string& strSection, const std::string& strKey, int32_t nDefault,
                             const std::string& strFileName) {
    const std::optional<std::string> value = FindValue(strSection, strKey, strFileName);
    // An empty value must leave here, since the sign test below reads the first character.
    if (!value || value->empty()) {
        return nDefault;
    }
    const std::string& strValue = *value;
    size_t nPos = 0;
    bool bNegative = false;
    if (strValue[nPos] == '+' || strValue[nPos] == '-') {
        bNegative = strValue[nPos] == '-';
        ++nPos;
    }
    int nBase = 10;
    // "0x1F" gives 31, while "0x" alone leaves no digits and gives 0.
    if (nPos + 1 < strValue.size() && strValue[nPos] == '0' &&
        (strValue[nPos + 1] == 'x' || strValue[nPos + 1] == 'X')) {
        nBase = 16;
        nPos += 2;
    }
    // Accumulated in 32 bits; an overlong number wraps.
    uint32_t nResult = 0;
    // Stops at the first character that is no digit of the base: "-12ab" goes through 1 and 12,
    // stops at a and gives -12. A lone sign gives 0.
    for (; nPos < strValue.size(); ++nPos) {
        const char c = strValue[nPos];
        uint32_t nDigit;
        if (c >= '0' && c <= '9') {
            nDigit = static_cast<uint32_t>(c - '0');
        } else if (nBase == 16 && c >= 'a' && c <= 'f') {
            nDigit = static_cast<uint32_t>(c - 'a' + 10);
        } else if (nBase == 16 && c >= 'A' && c <= 'F') {
            nDigit = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            break;
        }
        nResult = nResult * static_cast<uint32_t>(nBase) + nDigit;
    }
    // Negated while unsigned, where wrapping is defined, so "-2147483648" works too; "4294967295"
    // comes out as -1.
    return static_cast<int32_t>(bNegative ? 0u - nResult : nResult);
}

}  // namespace platform
