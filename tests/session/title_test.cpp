#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "session/upgrade_app.h"
#include "platform/version_info.h"

namespace {

using platform::VersionResource;

VersionResource Resource(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    VersionResource resource;
    resource.fixed = platform::MakeFixedFileInfo(a, b, c, d);
    resource.vecTranslations = {0x04B00409};
    resource.mapStringTables["040904b0"]["ProductName"] = "Sondrel";
    return resource;
}

TEST(TitleTest, VersionFormatsAndMissingParts) {
    VersionResource noTranslation = Resource(1, 4, 0, 0);
    noTranslation.vecTranslations.clear();
    VersionResource otherTable = Resource(1, 4, 0, 0);
    otherTable.vecTranslations = {0x04E40407};
    VersionResource noFixedRecord = Resource(1, 4, 0, 0);
    noFixedRecord.fixed.reset();

    struct Case {
        const char* pszName;
        std::optional<VersionResource> resource;
        const char* pszTitle;
    };
    const Case kCases[] = {
        {"1.4.0.0", Resource(1, 4, 0, 0), "Halvard ADCP Firmware Upgrade Utility - Sondrel v1.04"},
        {"1.4.2.0", Resource(1, 4, 2, 0), "Halvard ADCP Firmware Upgrade Utility - Sondrel v1.04.02"},
        {"1.4.2.7", Resource(1, 4, 2, 7), "Halvard ADCP Firmware Upgrade Utility - Sondrel v1.04.02.07"},
        {"1.4.0.7", Resource(1, 4, 0, 7), "Halvard ADCP Firmware Upgrade Utility - Sondrel v1.04.00.07"},
        {"12.345.0.0", Resource(12, 345, 0, 0), "Halvard ADCP Firmware Upgrade Utility - Sondrel v12.345"},
        {"no version information", std::nullopt, "Halvard ADCP Firmware Upgrade Utility -  v"},
        {"no translation table", noTranslation, "Halvard ADCP Firmware Upgrade Utility -  v1.04"},
        {"translation without its string table", otherTable, "Halvard ADCP Firmware Upgrade Utility -  v1.04"},
        {"no fixed record", noFixedRecord, "Halvard ADCP Firmware Upgrade Utility - Sondrel v"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        platform::CVersionResourceOverride versionOverride(c.resource);
        CUpgradeApp app;
        app.ReadConfiguration();
        EXPECT_EQ(app.m_strTitle, c.pszTitle);
    }
}

TEST(TitleTest, TheBuildGivesTheProgramItsNameAndVersion) {
    CUpgradeApp app;
    app.ReadVersionResource();
    EXPECT_EQ(app.m_strProductName, "Halvard Firmware Upgrade");
    // The build's version is four numbers; the title shows at least two.
    EXPECT_THAT(app.m_strProductVersion, testing::MatchesRegex("[0-9]+\\.[0-9]{2,}(\\.[0-9]{2,}){0,2}"));
}

}  // namespace
