#pragma once
// The unattended run's driver: it walks the wizard's five pages as the
// options say, where a person would click, and answers the yes/no questions
// from the options.
//
// It goes through each page once, as a person who is sure of the way: a
// page seen again, or a window that waits for input no option gives and no
// timer will bring, ends the run as stuck instead of waiting for ever.
#include <functional>
#include <map>
#include <string>

#include "app/command_line.h"
#include "platform/toolkit/presenter.h"

namespace platform {
class CDialog;
class CPropertySheet;
}  // namespace platform

class CBatchReport;

class CBatchDriver {
public:
    enum class Outcome {
        Running,       // nothing has stopped the walk (it may have ended on its own)
        NotConnected,  // no instrument answered, or the port is not there
        Cancelled,     // a stop was asked for before the upgrade began
        Stuck,         // a window waited for what the options do not give
    };

    // Picks strPortName (a COM name) on the connection page; status lines go
    // to the report. The stop request is asked whenever a window waits; the
    // run is then cancelled if it can still be.
    CBatchDriver(const ProgramOptions& options, std::string strPortName, CBatchReport& report,
                 std::function<bool()> fnStopRequested);

    Outcome GetOutcome() const { return m_eOutcome; }
    // What ended the walk early, for NotConnected and Stuck.
    const std::string& Problem() const { return m_strProblem; }
    // Finish was pressed on the last page.
    bool Finished() const { return m_bFinished; }

    void OnChanged(platform::CWindow& window, platform::Change what);
    void OnPageShown(platform::CPropertyPage& page);
    void OnDialogStarted();
    // A modal loop started: the window a wait is for is looked at anew.
    void OnLoopStarted() { m_known = {}; }
    void WaitForInput(platform::CModalLoop& loop);
    // The answer to a yes/no question, and why in words.
    platform::BoxAnswer AnswerQuestion(const std::string& strText, std::string& strWhy) const;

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

    ProgramOptions m_options;
    std::string m_strPortName;
    CBatchReport& m_report;
    std::function<bool()> m_fnStopRequested;

    Outcome m_eOutcome = Outcome::Running;
    std::string m_strProblem;
    bool m_bFinished = false;
    std::map<int, int> m_mapVisits;  // by page
    int m_nPageStep = 0;
    int m_nDialogStep = 0;
    bool m_bSearchExhausted = false;
    // What the waiting loop's window is, found once a loop: the type checks
    // cost more than the rest of a wait, which comes every millisecond of a
    // long search.
    struct KnownWindow {
        const platform::CModalLoop* pLoop = nullptr;
        const platform::CWindow* pWindow = nullptr;
        platform::CPropertySheet* pSheet = nullptr;
        platform::CDialog* pDialog = nullptr;
    };
    KnownWindow m_known;
};
