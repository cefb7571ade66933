#pragma once
// The program's version resource: the product name and four-part version
// compiled in from the build, read through the steps of a version resource
// (the fixed record, the translation table, the string table of a language
// and code page).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The fixed record: each version as two 32-bit words, a.b in the most and
// c.d in the least significant word, the first of each pair in the high half.
struct FixedFileInfo {
    uint32_t dwFileVersionMS = 0;
    uint32_t dwFileVersionLS = 0;
    uint32_t dwProductVersionMS = 0;
    uint32_t dwProductVersionLS = 0;
};

// What a version resource holds.
struct VersionResource {
    std::optional<FixedFileInfo> fixed;
    // Each entry: language in the low 16 bits, code page in the high 16 bits.
    std::vector<uint32_t> vecTranslations;
    // By "llllcccc" (language and code page in hex), the named texts.
    std::map<std::string, std::map<std::string, std::string>> mapStringTables;
};

// The resource the build gave the program.
VersionResource BuiltInVersionResource();
// The four 16-bit parts of a version as the two words of the fixed record.
FixedFileInfo MakeFixedFileInfo(uint16_t a, uint16_t b, uint16_t c, uint16_t d);

// The product version as the program shows it: a.bb, a.bb.cc when c is not
// 0, a.bb.cc.dd when d is not 0.
std::string FormatProductVersion(const FixedFileInfo& fixed);
// "PROGRAM VERSION (PRODUCT NAME)" from the built-in resource: the answer to
// a program's --version.
std::string BuiltInVersionText(const std::string& strProgram);

// The program's own file; empty when the system cannot tell.
std::string GetModuleFileName();

// Only the program's own file carries a resource. False (last error set)
// when the file has none.
bool GetFileVersionInfo(const std::string& strFileName, VersionResource& resource);

// A value of the resource by its path: "\" gives the FixedFileInfo,
// "\VarFileInfo\Translation" the table of 32-bit entries,
// "\StringFileInfo\llllcccc\Name" the NUL-ended text. False when the resource
// has no such value. The pointer stays valid as long as the resource.
bool VerQueryValue(const VersionResource& resource, const std::string& strSubBlock, const void*& pValue,
                   uint32_t& nLength);

// Tests: while it lives, the program reports the given resource instead of
// the built-in one, or none at all.
class CVersionResourceOverride {
public:
    explicit CVersionResourceOverride(std::optional<VersionResource> resource);
    ~CVersionResourceOverride();
    CVersionResourceOverride(const CVersionResourceOverride&) = delete;
    CVersionResourceOverride& operator=(const CVersionResourceOverride&) = delete;

private:
    CVersionResourceOverride* m_pPrevious;
    std::optional<VersionResource> m_resource;

    friend bool GetFileVersionInfo(const std::string&, VersionResource&);
};

}  // namespace platform
