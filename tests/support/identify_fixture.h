#pragma once
// Identification against the simulator (or, for answers no simulated unit
// gives, a scripted line on COM1), on virtual time, with the backup files in
// the test's own temporary directory.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/upgrade_fixture.h"
#include "backup/backup_file_names.h"
#include "session/run_files.h"
#include "ui/splash_dlg.h"
#include "identify/system_configuration.h"
#include "platform/testing/scripted_line.h"
#include "platform/toolkit/messages.h"
#include "platform/toolkit/property_page.h"
#include "platform/toolkit/property_sheet.h"
#include "sim/exchange_log.h"

namespace identify_test {

using Overrides = std::vector<std::pair<std::string, std::string>>;

// What a scripted instrument says: its wake-up banner, and an answer for
// each command it knows (the boot-code probe is the two bytes CR and NUL).
struct ScriptedAnswers {
    std::string strBanner;
    std::map<std::string, std::string> mapAnswers;
};

// The wake-up banner and "PS0" answer of a running unit, line by line.
inline const char* const kRunningBanner = "\r\n\r\nHalvard Sonics\r\nStalwart Broadband ADCP\r\nVersion 16.30\r\n>";
inline std::string ConfigurationAnswer(const std::vector<std::string>& vecLines) {
    std::string strAnswer;
    for (const std::string& strLine : vecLines) {
        strAnswer += strLine + "\r\n";
    }
    return strAnswer + ">";
}
inline std::string MatrixRowLine(const std::string& strValues) { return std::string(40, ' ') + strValues; }
inline std::string MatrixAnswer(const std::vector<std::string>& vecRows) {
    std::string strAnswer = "\r\nInstrument Transformation Matrix (Down):    Q14:\r\n";
    for (const std::string& strRow : vecRows) {
        strAnswer += strRow + "\r\n";
    }
    return strAnswer + ">";
}
inline const std::vector<std::string> kNominalRows = {
    MatrixRowLine(" 23952 -23952      0      0"), MatrixRowLine("     0      0 -23952  23952"),
    MatrixRowLine("  4358   4358   4358   4358"), MatrixRowLine(" 16936  16936 -16936 -16936")};
inline const char* const kNominalMatrixFile =
    "   23952   -23952        0        0\n"
    "       0        0   -23952    23952\n"
    "    4358     4358     4358     4358\n"
    "   16936    16936   -16936   -16936\n";

// Stands where the progress page would be, and offers Cancel as it does.
class CNextPage : public platform::CPropertyPage {
public:
    CNextPage() : CPropertyPage(kDialogProgress) {}
    bool OnSetActive() override {
        GetSheet()->GetDlgItem(platform::kIdCancel)->ShowWindow(true);
        return CPropertyPage::OnSetActive();
    }
};

class IdentifyTest : public e2e::UpgradeFixture {
protected:
    // A simulated unit of the table, connected as the connection page leaves
    // it, with the package's version and type rule as given.
    void Connect(const std::string& strProfile, const Overrides& vecOverrides = {},
                 const std::string& strVersion = "16.30", bool bAllowChangeType = false) {
        MakeInstrument(strProfile, vecOverrides);
        StartRun(ConnectionOfInstrument());
        SetPackage(strVersion, bAllowChangeType);
    }
    // The scripted line in place of a unit, at 9600 8N1.
    void ConnectScripted(const ScriptedAnswers& answers, const std::string& strVersion = "16.30") {
        m_line.BindAs(e2e::kPortName);
        m_line.ArriveInMillis(350, answers.strBanner);
        m_line.SetResponder(
            [answers](platform::CScriptedLine& line, const platform::CScriptedLine::WriteRecord& write) {
                const auto it = answers.mapAnswers.find(write.strBytes);
                if (it != answers.mapAnswers.end()) {
                    line.ArriveInMillis(5, it->second);
                }
            });
        StartRun(e2e::Connection{});
        SetPackage(strVersion, false);
    }
    void SetPackage(const std::string& strVersion, bool bAllowChangeType) {
        App().m_strVersion = strVersion;
        App().m_bAllowChangeType = bAllowChangeType;
        App().m_nCommTimeout = 2000;
        MakeBackupFileNames(App());
    }

    // The read as the page's Next runs it, on the port opened at the link's
    // settings.
    std::string ReadConfiguration(bool bOpenPort = true) {
        CSerial& serial = App().m_serial;
        serial.SetPortName(App().m_strPortName);
        serial.SetBaudRate(static_cast<uint32_t>(App().m_nBaudRate));
        serial.SetParity(static_cast<uint32_t>(App().m_nParity));
        serial.SetDataBits(8);
        serial.SetStopBits(static_cast<uint32_t>(App().m_nStopBits));
        if (bOpenPort) {
            EXPECT_EQ(serial.Open(), 1);
        }
        CSystemConfiguration configuration(App(),
                                           [this](const std::string& strText) { m_vecStatusTexts.push_back(strText); });
        return configuration.GetSystemConfiguration();
    }

    // The system configuration page between nothing and a stand-in for the
    // progress page; the rule for the page is the test's.
    intptr_t RunPage() {
        CUpgradeSheet sheet;
        CSplashDlg page(App());
        CNextPage next;
        sheet.AddPage(&page);
        sheet.AddPage(&next);
        User().On(kDialogProgress).Press(platform::WizardButton::Cancel);
        App().m_pSheet = &sheet;
        sheet.SetWizardMode();
        const intptr_t nResult = sheet.DoModal();
        App().m_pSheet = nullptr;
        return nResult;
    }

    // What the simulated unit took, one command or dialog line each.
    std::vector<std::string> Received() { return Instrument().Log().Texts(CSimLog::Kind::Received); }
    bool Received(const std::string& strCommand) {
        return Instrument().Log().Contains(CSimLog::Kind::Received, strCommand);
    }

    platform::CScriptedLine m_line{m_clock};
    std::vector<std::string> m_vecStatusTexts;
};

}  // namespace identify_test
