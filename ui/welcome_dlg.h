#pragma once
// The first page: names the firmware this run installs, asks for the
// instrument to be switched on and connected, and opens the read-me file.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "platform/toolkit/property_page.h"

class CWelcomeDlg : public platform::CPropertyPage {
public:
    CWelcomeDlg();

    void SetVersion(const std::string& strVersion) { m_strVersion = strVersion; }
    void SetUnit(const std::string& strUnit) { m_strUnit = strUnit; }
    // Asked when Next is pressed: a text that is not empty shows in an error
    // box and keeps the wizard on this page.
    void SetNextCheck(std::function<std::string()> fnCheck) { m_fnNextCheck = std::move(fnCheck); }

    bool OnSetActive() override;
    intptr_t OnWizardNext() override;

protected:
    bool OnCommand(int nId, int nCode) override;

private:
    void ShowReadMe();

    std::string m_strVersion;
    std::string m_strUnit;
    std::function<std::string()> m_fnNextCheck;
};
