/*
 * Checks that each directory getter follows its own environment variable when that holds an
 * absolute path, and otherwise falls back to a path under HOME.
 */
#include "platform/user_dirs.h"

#include <gtest/gtest.h>

#include <string>

#include "support/env_scope.h"

namespace {

TEST(UserDirsTest, TheVariablesLeadAndHomeIsTheFallback) {
    struct Case {
        const char* pszVariable;
        std::string (*fnGet)();
        const char* pszUnderHome;
    };
    const Case cases[] = {
        {"XDG_DATA_HOME", platform::GetDataHome, "/home/ann/.local/share/"},
        {"XDG_STATE_HOME", platform::GetStateHome, "/home/ann/.local/state/"},
        {"XDG_CONFIG_HOME", platform::GetConfigHome, "/home/ann/.config/"},
    };
    CEnvScope home("HOME", "/home/ann");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszVariable);
        {
            // The getter adds the closing slash itself.
            CEnvScope set(c.pszVariable, "/srv/kept");
            EXPECT_EQ(c.fnGet(), "/srv/kept/");
        }
        {
            // A relative path is ignored as if the variable were not set.
            CEnvScope relative(c.pszVariable, "relative/dir");
            EXPECT_EQ(c.fnGet(), c.pszUnderHome);
        }
        {
            CEnvScope unset(c.pszVariable, nullptr);
            EXPECT_EQ(c.fnGet(), c.pszUnderHome);
        }
    }
}

}  // namespace
