// Who may open a device node, as the texts of a refused port give it.
#include "platform/ports/device_access.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/scoped_folder.h"

namespace {

using platform::DeviceAccess;

TEST(DeviceAccessTest, TheModeReadsAsLsShowsIt) {
    CScopedFolder folder("access");
    struct Case {
        mode_t nMode;
        bool bFolder;
        const char* pszShown;
    };
    // A leading 4, 2 or 1 is the set-user, set-group or sticky bit, which shows in the execute
    // place of owner, group or others: lower case where that execute bit is set too, upper case
    // where it is not. So 04755 gives rws, 04644 gives rwS, and 01770 ends in T.
    const Case kCases[] = {
        {0640, false, "-rw-r-----"},  {0660, false, "-rw-rw----"},  {04755, false, "-rwsr-xr-x"},
        {04644, false, "-rwSr--r--"}, {02750, false, "-rwxr-s---"}, {01777, true, "drwxrwxrwt"},
        {01770, true, "drwxrwx--T"},
    };
    int nFile = 0;
    for (const Case& c : kCases) {
        const std::string strPath = folder / std::to_string(nFile++);
        SCOPED_TRACE(c.pszShown);
        if (c.bFolder) {
            std::filesystem::create_directory(strPath);
        } else {
            std::ofstream(strPath).put('x');
        }
        // Set after the creation, because the umask takes bits away from the mode a new file or
        // folder gets, while chmod is not subject to it.
        ASSERT_EQ(::chmod(strPath.c_str(), c.nMode), 0);
        DeviceAccess access;
        ASSERT_TRUE(platform::ReadDeviceAccess(strPath, access));
        EXPECT_EQ(access.strMode, c.pszShown);
    }
    DeviceAccess access;
    EXPECT_FALSE(platform::ReadDeviceAccess(folder / "nothing", access));
    // A node every Linux system has, owned and moded alike everywhere.
    ASSERT_TRUE(platform::ReadDeviceAccess("/dev/null", access));
    EXPECT_EQ(platform::DescribeDeviceAccess(access), "owner root, group root, mode crw-rw-rw-");
}

// The dialout group's remedy helps only where that group may use the node.
TEST(DeviceAccessTest, APermissionRefusalNamesTheRemedyOnlyWhereItHelps) {
    struct Case {
        const char* pszGroup;  // null: the node's access is not known
        const char* pszMode;
        const char* pszText;
    };
    // The remedy takes both the dialout group and a group that may read and write: the third row
    // has the group with r-- only, so it gets the plain description.
    const Case kCases[] = {
        {"dialout", "crw-rw----",
         "permission denied on /dev/ttyUSB0: add your user to the dialout group and log in again"},
        {"uucp", "crw-rw----", "permission denied on /dev/ttyUSB0: owner root, group uucp, mode crw-rw----"},
        {"dialout", "crw-r-----", "permission denied on /dev/ttyUSB0: owner root, group dialout, mode crw-r-----"},
        {"root", "crw-------", "permission denied on /dev/ttyUSB0: owner root, group root, mode crw-------"},
        {nullptr, "", "permission denied on /dev/ttyUSB0"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszText);
        // A std::string cannot be made from null, so the unknown case gets an empty group here;
        // the call below then passes no access at all.
        const DeviceAccess access{"root", c.pszGroup ? c.pszGroup : "", c.pszMode};
        EXPECT_EQ(platform::PermissionDeniedText("/dev/ttyUSB0", c.pszGroup ? &access : nullptr), c.pszText);
    }
}

}  // namespace
