#pragma once
// The unattended run's presenter: the driver walks the wizard's pages as the
// options say, and the report puts on the terminal what a person would have
// seen (batch_driver.h, batch_report.h).
#include <cstdio>
#include <functional>
#include <string>

#include "app/batch/batch_driver.h"
#include "app/batch/batch_report.h"
#include "app/command_line.h"
#include "platform/toolkit/presenter.h"

class CBatchPresenter final : public platform::CPresenter {
public:
    using Outcome = CBatchDriver::Outcome;

    // Picks strPortName (a COM name) on the connection page. The stop request
    // is asked whenever a window waits; the run is then cancelled if it can
    // still be.
    CBatchPresenter(const ProgramOptions& options, std::string strPortName, std::FILE* pOut, std::FILE* pErr,
                    std::function<bool()> fnStopRequested);
    ~CBatchPresenter() override;

    Outcome GetOutcome() const { return m_driver.GetOutcome(); }
    // What ended the walk early, for NotConnected and Stuck.
    const std::string& Problem() const { return m_driver.Problem(); }
    // The text of the last message box that asked nothing; empty: none came.
    const std::string& LastMessage() const { return m_strLastMessage; }
    // Finish was pressed on the last page.
    bool Finished() const { return m_driver.Finished(); }
    // Status lines of the run's own, on standard output.
    void Status(const std::string& strText) { m_report.Status(strText); }

    // CPresenter
    void OnChanged(platform::CWindow& window, platform::Change what) override;
    void OnPageShown(platform::CPropertySheet& sheet, platform::CPropertyPage& page) override;
    void OnModalLoopStarted(platform::CModalLoop& loop) override;
    void WaitForInput(platform::CModalLoop& loop) override;
    platform::BoxAnswer ShowMessageBox(const platform::MessageBoxRequest& request) override;

private:
    CBatchReport m_report;
    CBatchDriver m_driver;
    platform::CPresenterScope m_scope;
    std::string m_strLastMessage;
};
