#pragma once
// Sets an environment variable for a test's scope, or removes it, and puts the
// old value back.
#include <stdlib.h>

#include <optional>
#include <string>

class CEnvScope {
public:
    CEnvScope(const char* pszName, const char* pszValue) : m_strName(pszName) {
        if (const char* pszOld = ::getenv(pszName)) {
            m_strOld = pszOld;
        }
        pszValue ? ::setenv(pszName, pszValue, 1) : ::unsetenv(pszName);
    }
    CEnvScope(const char* pszName, const std::string& strValue) : CEnvScope(pszName, strValue.c_str()) {}
    ~CEnvScope() { m_strOld ? ::setenv(m_strName.c_str(), m_strOld->c_str(), 1) : ::unsetenv(m_strName.c_str()); }
    CEnvScope(const CEnvScope&) = delete;
    CEnvScope& operator=(const CEnvScope&) = delete;

private:
    std::string m_strName;
    std::optional<std::string> m_strOld;
};
