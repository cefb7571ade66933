/*
 * Passes the toolkit's notices on to the driver, which acts on the windows, and to the report,
 * which writes them down. Both share the one report, since the driver's status lines go there too.
 */
#include "app/batch/batch_presenter.h"

#include <utility>

#include "platform/toolkit/dialog.h"
#include "platform/toolkit/modal_loop.h"
#include "platform/toolkit/property_page.h"
#include "platform/toolkit/property_sheet.h"

// The member order matters: the driver keeps a reference to m_report, and m_scope receives this
// object only after both have been built.
CBatchPresenter::CBatchPresenter(const ProgramOptions& options, std::string strPortName, std::FILE* pOut,
                                 std::FILE* pErr, std::function<bool()> fnStopRequested)
    : m_report(pOut, pErr, options.bProgressJson),
      m_driver(options, std::move(strPortName), m_report, std::move(fnStopRequested)),
      m_scope(*this) {}

CBatchPresenter::~CBatchPresenter() = default;

void CBatchPresenter::OnChanged(platform::CWindow& window, platform::Change what) {
    m_report.OnChanged(window, what);
    m_driver.OnChanged(window, what);
}

void CBatchPresenter::OnPageShown(platform::CPropertySheet& sheet, platform::CPropertyPage& page) {
    // The driver counts the visit and resets its steps before the page's texts are written.
    m_driver.OnPageShown(page);
    m_report.BeginSection(page.TemplateId(), sheet);
}

void CBatchPresenter::OnModalLoopStarted(platform::CModalLoop& loop) {
    m_driver.OnLoopStarted();
    if (auto* pDialog = dynamic_cast<platform::CDialog*>(&loop.Window())) {
        m_driver.OnDialogStarted();
        m_report.BeginSection(pDialog->TemplateId(), *pDialog);
    }
}

void CBatchPresenter::WaitForInput(platform::CModalLoop& loop) { m_driver.WaitForInput(loop); }

platform::BoxAnswer CBatchPresenter::ShowMessageBox(const platform::MessageBoxRequest& request) {
    m_report.ShowBox(request);
    // Boxes other than yes/no are answered Ok at once, and their text replaces the one LastMessage
    // returned before.
    if (request.buttons != platform::BoxButtons::YesNo) {
        m_strLastMessage = request.strText;
        return platform::BoxAnswer::Ok;
    }
    std::string strWhy;
    const platform::BoxAnswer answer = m_driver.AnswerQuestion(request.strText, strWhy);
    m_report.ShowAnswer(answer, strWhy);
    return answer;
}
