/*
 * Checks the three XDG base folders by setting their variables and HOME for a short scope and
 * calling the getters, whose results end in a slash.
 */
#include "platform/user_dirs.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace {

// Sets a variable for the test's time, or removes it, and puts it back.
class CEnvScope {
public:
    // The old value is copied before the change, since setenv may invalidate the pointer that
    // getenv returned. A null pszValue removes the variable.
    CEnvScope(const char* pszName, const char* pszValue) : m_strName(pszName) {
        if (const char* pszOld = ::getenv(pszName)) {
            m_strOld = pszOld;
        }
        pszValue ? ::setenv(pszName, pszValue, 1) : ::unsetenv(pszName);
    }
    ~CEnvScope() { m_strOld ? ::setenv(m_strName.c_str(), m_strOld->c_str(), 1) : ::unsetenv(m_strName.c_str()); }

private:
    std::string m_strName;
    // Empty means that the variable was not set, which is different from set to an empty text; the
    // destructor then removes it.
    std::optional<std::string> m_strOld;
};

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
            CEnvScope set(c.pszVariable, "/srv/kept");
            EXPECT_EQ(c.fnGet(), "/srv/kept/");
        }
        {
            // A relative path counts as not set, so the folder under HOME is expected, just as
            // with the variable removed.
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
