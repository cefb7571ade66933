#pragma once
// The unattended run's presenter: it walks the wizard's five pages as the
// options say, where a person would click, and reports on the terminal what
// a person would have seen. Standard output gets each page's texts as they
// change, status lines of its own and bars for the progress bars; standard
// error gets every message box with its icon word, and the answer it gave.
//
// It goes through each page once, as a person who is sure of the way: a
// page seen again, or a window that waits for input no option gives and no
// timer will bring, ends the run as stuck instead of waiting for ever.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "app/command_line.h"
#include "platform/toolkit/presenter.h"

namespace platform {
class CDialog;
class CPropertySheet;
}  // namespace platform

// The page or dialog a person sees now: the innermost loop's window, or the
// page its wizard shows; 0 for none.
int ShownDialogId();

class CBatchPresenter final : public platform::CPresenter {
public:
    enum class Outcome {
        Running,       // nothing has stopped the walk (it may have ended on its own)
        NotConnected,  // no instrument answered, or the port is not there
        Cancelled,     // a stop was asked for before the upgrade began
        Stuck,         // a window waited for what the options do not give
    };

    // Picks strPortName (a COM name) on the connection page. The stop request
    // is asked whenever a window waits; the run is then cancelled if it can
    // still be.
    CBatchPresenter(const ProgramOptions& options, std::string strPortName, std::FILE* pOut, std::FILE* pErr,
                    std::function<bool()> fnStopRequested);
    ~CBatchPresenter() override;

    Outcome GetOutcome() const { return m_eOutcome; }
    // What ended the walk early, for NotConnected and Stuck.
    const std::string& Problem() const { return m_strProblem; }
    // Finish was pressed on the last page.
    bool Finished() const { return m_bFinished; }
    // Status lines of the run's own, on standard output.
    void Status(const std::string& strText);

    // CPresenter
    void OnChanged(platform::CWindow& window, platform::Change what) override;
    void OnPageShown(platform::CPropertySheet& sheet, platform::CPropertyPage& page) override;
    void OnModalLoopStarted(platform::CModalLoop& loop) override;
    void WaitForInput(platform::CModalLoop& loop) override;
    platform::BoxAnswer ShowMessageBox(const platform::MessageBoxRequest& request) override;

private:
    void ActOnPage(platform::CPropertySheet& sheet);
    void ActOnConnectPage(platform::CPropertySheet& sheet, platform::CDialog& page);
    void ActOnSystemPage(platform::CPropertySheet& sheet, platform::CDialog& page);
    void ActOnDetection(platform::CDialog& dialog);
    // Nothing to do now: a running timer may still change the window.
    void NothingToDo(platform::CWindow& window);
    void End(Outcome eOutcome, const std::string& strProblem);
    bool PressFrameButton(platform::CPropertySheet& sheet, int nId);
    bool Pick(platform::CDialog& page, int nListId, const std::string& strEntry);
    bool PickPort(platform::CDialog& page);
    bool CancelIfAsked(platform::CWindow& window);

    void BeginSection(int nDialogId, platform::CWindow& window);
    void ReportText(int nKey, const std::string& strText);
    void ReportBar(int nDialogId, int nControlId, int nLower, int nUpper, int nPosition);
    void Line(const std::string& strText);

    ProgramOptions m_options;
    std::string m_strPortName;
    std::FILE* m_pOut;
    std::FILE* m_pErr;
    std::function<bool()> m_fnStopRequested;
    platform::CPresenterScope m_scope;

    Outcome m_eOutcome = Outcome::Running;
    std::string m_strProblem;
    bool m_bFinished = false;
    std::map<int, int> m_mapVisits;  // by page
    int m_nPageStep = 0;
    int m_nDialogStep = 0;
    bool m_bSearchExhausted = false;

    // What is on the terminal: the section (page or dialog) last headed, the
    // text last written for each control, the tenth each bar last stood at.
    int m_nSection = 0;
    std::map<int, std::string> m_mapTexts;
    std::map<int, int> m_mapBarTenths;
};
