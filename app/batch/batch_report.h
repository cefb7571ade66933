#pragma once
// The unattended run's report on the terminal: what a person would have
// seen. Standard output gets each page's texts as they change, status lines
// of the run's own and bars for the progress bars; standard error gets every
// message box with its icon word, and the answer it was given. For a fleet's
// parent the report is progress events instead, on standard error alone
// (progress_events.h).
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "app/fleet/progress_events.h"
#include "platform/toolkit/presenter.h"

namespace platform {
class CWindow;
}  // namespace platform

// The page or dialog a person sees now: the innermost loop's window, or the
// page its wizard shows; 0 for none.
int ShownDialogId();

// The name a page or dialog goes by on the terminal.
const char* SectionName(int nDialogId);

class CBatchReport {
public:
    CBatchReport(std::FILE* pOut, std::FILE* pErr, bool bEvents = false)
        : m_pOut(pOut), m_pErr(pErr), m_bEvents(bEvents) {}

    // Status lines of the run's own, on standard output.
    void Status(const std::string& strText);
    // Heads the page or dialog once and shows its texts that are new.
    void BeginSection(int nDialogId, platform::CWindow& window);
    // A control changed: its text or bar, when its page or dialog is shown.
    void OnChanged(platform::CWindow& window, platform::Change what);
    void ShowBox(const platform::MessageBoxRequest& request);
    void ShowAnswer(platform::BoxAnswer answer, const std::string& strWhy);

private:
    void ReportText(int nKey, const std::string& strText);
    void ReportBar(int nDialogId, int nControlId, int nLower, int nUpper, int nPosition);
    // A moving bar: how long the step has run, every few seconds.
    void ReportMoving(int nKey);
    void Line(const std::string& strText);
    void Event(const ProgressEvent& event);

    std::FILE* m_pOut;
    std::FILE* m_pErr;
    bool m_bEvents;
    // What is on the terminal: the section (page or dialog) last headed, the
    // text last written for each control, the tenth each bar last stood at.
    int m_nSection = 0;
    std::map<int, std::string> m_mapTexts;
    std::map<int, int> m_mapBarTenths;
    struct Moving {
        uint64_t nStartMillis = 0;
        uint64_t nShownSeconds = 0;
    };
    std::map<int, Moving> m_mapMoving;
};
