/*
 * Turns two build macros, the product's name and its four-part version, into a version resource
 * and answers path queries on it. GetFileVersionInfo copies the built-in resource, or that of the
 * innermost live override, into the caller's object; VerQueryValue then hands out pointers into
 * that object, so it must outlive them. The shared state is g_pOverride, which only the override's
 * constructor and destructor change. BuiltInVersionText goes straight to the built-in resource and
 * so ignores overrides.
 */
#include "platform/version_info.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/last_error.h"

#ifndef SONDREL_PRODUCT_VERSION
#error "SONDREL_PRODUCT_VERSION must name the build's four-part version"
#endif
#ifndef SONDREL_PRODUCT_NAME
#error "SONDREL_PRODUCT_NAME must name the product"
#endif

namespace platform {

namespace {

// US English in the Windows-1252 code page.
constexpr uint32_t kLanguage = 0x0409;
constexpr uint32_t kCodePage = 0x04E4;
constexpr uint32_t ERROR_RESOURCE_TYPE_NOT_FOUND = ENODATA;

CVersionResourceOverride* g_pOverride = nullptr;

// Sizes are compared first because std::equal with three iterators would otherwise read past the
// end of a shorter b. The casts keep negative char values from std::tolower, whose behaviour for
// them is undefined.
bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Empty parts are dropped, so "\" gives no parts at all and "\VarFileInfo\Translation" gives two;
// doubled or trailing backslashes change nothing.
std::vector<std::string> SplitPath(const std::string& strSubBlock) {
    std::vector<std::string> vecParts;
    std::string strPart;
    for (char c : strSubBlock) {
        if (c == '\\') {
            if (!strPart.empty()) {
                vecParts.push_back(strPart);
            }
            strPart.clear();
        } else {
            strPart += c;
        }
    }
    if (!strPart.empty()) {
        vecParts.push_back(strPart);
    }
    return vecParts;
}

}  // namespace

FixedFileInfo MakeFixedFileInfo(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    FixedFileInfo info;
    info.dwProductVersionMS = static_cast<uint32_t>(a) << 16 | b;
    info.dwProductVersionLS = static_cast<uint32_t>(c) << 16 | d;
    info.dwFileVersionMS = info.dwProductVersionMS;
    info.dwFileVersionLS = info.dwProductVersionLS;
    return info;
}

VersionResource BuiltInVersionResource() {
    // Zeros stand in for parts the text lacks, since sscanf leaves those untouched: "2.5" gives 2,
    // 5, 0, 0.
    unsigned int anParts[4] = {0, 0, 0, 0};
    std::sscanf(SONDREL_PRODUCT_VERSION, "%u.%u.%u.%u", &anParts[0], &anParts[1], &anParts[2], &anParts[3]);
    VersionResource resource;
    resource.fixed = MakeFixedFileInfo(static_cast<uint16_t>(anParts[0]), static_cast<uint16_t>(anParts[1]),
                                       static_cast<uint16_t>(anParts[2]), static_cast<uint16_t>(anParts[3]));
    // The entry is 0x04E40409, code page in the high half, while the string table's key below puts
    // the language first: "040904e4".
    resource.vecTranslations.push_back(kLanguage | kCodePage << 16);
    char szKey[16];
    std::snprintf(szKey, sizeof szKey, "%04x%04x", kLanguage, kCodePage);
    resource.mapStringTables[szKey] = {
        {"ProductName", SONDREL_PRODUCT_NAME},
        {"ProductVersion", SONDREL_PRODUCT_VERSION},
    };
    return resource;
}

std::string FormatProductVersion(const FixedFileInfo& fixed) {
    const unsigned a = fixed.dwProductVersionMS >> 16;
    const unsigned b = fixed.dwProductVersionMS & 0xFFFF;
    const unsigned c = fixed.dwProductVersionLS >> 16;
    const unsigned d = fixed.dwProductVersionLS & 0xFFFF;
    char szText[32];
    if (c == 0 && d == 0) {
        std::snprintf(szText, sizeof szText, "%u.%02u", a, b);
    } else if (d != 0) {
        std::snprintf(szText, sizeof szText, "%u.%02u.%02u.%02u", a, b, c, d);
    } else {
        std::snprintf(szText, sizeof szText, "%u.%02u.%02u", a, b, c);
    }
    return szText;
}

std::string BuiltInVersionText(const std::string& strProgram) {
    const VersionResource resource = BuiltInVersionResource();
    return strProgram + " " + FormatProductVersion(*resource.fixed) + " (" SONDREL_PRODUCT_NAME ")";
}

std::string GetModuleFileName() {
    std::vector<char> vecBuffer(4096);
    const ssize_t nLength = ::readlink("/proc/self/exe", vecBuffer.data(), vecBuffer.size() - 1);
    if (nLength < 0) {
        SetLastErrorFromErrno();
        return {};
    }
    return std::string(vecBuffer.data(), static_cast<size_t>(nLength));
}

bool GetFileVersionInfo(const std::string& strFileName, VersionResource& resource) {
    // The empty name is refused first, as GetModuleFileName returns one too when it fails and the
    // two would match. The comparison is of exact text, so another path to the same file is
    // refused.
    if (strFileName.empty() || strFileName != GetModuleFileName()) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return false;
    }
    if (g_pOverride == nullptr) {
        resource = BuiltInVersionResource();
        return true;
    }
    if (!g_pOverride->m_resource) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return false;
    }
    resource = *g_pOverride->m_resource;
    return true;
}

bool VerQueryValue(const VersionResource& resource, const std::string& strSubBlock, const void*& pValue,
                   uint32_t& nLength) {
    pValue = nullptr;
    nLength = 0;
    const std::vector<std::string> vecParts = SplitPath(strSubBlock);
    if (vecParts.empty()) {
        if (!resource.fixed) {
            return false;
        }
        pValue = &*resource.fixed;
        nLength = sizeof(FixedFileInfo);
        return true;
    }
    if (vecParts.size() == 2 && SameText(vecParts[0], "VarFileInfo") && SameText(vecParts[1], "Translation")) {
        if (resource.vecTranslations.empty()) {
            return false;
        }
        pValue = resource.vecTranslations.data();
        // In bytes, not entries: one translation gives 4.
        nLength = static_cast<uint32_t>(resource.vecTranslations.size() * sizeof(uint32_t));
        return true;
    }
    if (vecParts.size() == 3 && SameText(vecParts[0], "StringFileInfo")) {
        // A scan rather than a map lookup, because names match in either case: "040904E4" finds
        // "040904e4".
        for (const auto& [strTable, mapTexts] : resource.mapStringTables) {
            if (!SameText(strTable, vecParts[1])) {
                continue;
            }
            for (const auto& [strName, strText] : mapTexts) {
                if (SameText(strName, vecParts[2])) {
                    pValue = strText.c_str();
                    // Counts the closing NUL: "16.30" gives 6.
                    nLength = static_cast<uint32_t>(strText.size() + 1);
                    return true;
                }
            }
        }
    }
    return false;
}

// Overrides nest: each remembers the one it hides and the destructor puts that back. They must be
// destroyed in the reverse order of their creation, or g_pOverride would point to a destroyed
// object.
CVersionResourceOverride::CVersionResourceOverride(std::optional<VersionResource> resource)
    : m_pPrevious(g_pOverride), m_resource(std::move(resource)) {
    g_pOverride = this;
}

CVersionResourceOverride::~CVersionResourceOverride() { g_pOverride = m_pPrevious; }

}  // namespace platform
