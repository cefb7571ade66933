#pragma once
// The first page: names the firmware this run installs, asks for the
// instrument to be switched on and connected, and opens the read-me file.
#include <string>

#include "platform/toolkit/property_page.h"

class CWelcomeDlg : public platform::CPropertyPage {
public:
    CWelcomeDlg();

    void SetVersion(const std::string& strVersion) { m_strVersion = strVersion; }
    void SetUnit(const std::string& strUnit) { m_strUnit = strUnit; }

    bool OnSetActive() override;

protected:
    bool OnCommand(int nId, int nCode) override;

private:
    void ShowReadMe();

    std::string m_strVersion;
    std::string m_strUnit;
};
