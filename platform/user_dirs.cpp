/*
 * Works out each folder from its environment variable, else from a fixed path under the home
 * directory, and only builds the string.
 */
#include "platform/user_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {

namespace {

std::string WithSeparator(std::string strPath) {
    if (strPath.empty() || strPath.back() != '/') {
        strPath += '/';
    }
    return strPath;
}

std::string HomeDirectory() {
    const char* pszHome = std::getenv("HOME");
    // An unset, empty or relative HOME is passed over for the effective user's password entry, and
    // "/" is the last resort.
    if (pszHome != nullptr && *pszHome == '/') {
        return pszHome;
    }
    const struct passwd* pEntry = ::getpwuid(::geteuid());
    return pEntry != nullptr && pEntry->pw_dir != nullptr ? pEntry->pw_dir : "/";
}

// A relative value is ignored, as the convention asks.
std::string BaseDirectory(const char* pszVariable, const char* pszUnderHome) {
    const char* pszValue = std::getenv(pszVariable);
    if (pszValue != nullptr && *pszValue == '/') {
        return WithSeparator(pszValue);
    }
    // HOME=/home/user with .config gives /home/user/.config/, and a HOME of "/" gives /.config/
    // without a doubled slash.
    return WithSeparator(WithSeparator(HomeDirectory()) + pszUnderHome);
}

}  // namespace

std::string GetDataHome() { return BaseDirectory("XDG_DATA_HOME", ".local/share"); }
std::string GetStateHome() { return BaseDirectory("XDG_STATE_HOME", ".local/state"); }
std::string GetConfigHome() { return BaseDirectory("XDG_CONFIG_HOME", ".config"); }

}  // namespace platform
