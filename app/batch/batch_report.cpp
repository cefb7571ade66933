/*
 * Turns changes in the wizard's windows into lines for a reader or, when m_bEvents is set, into
 * progress events. BeginSection heads a page or dialog and takes a snapshot of its texts; after
 * that, OnChanged passes single changes to ReportText, ReportBar or ReportMoving. These compare
 * against what was last written, kept in maps under the keys from TextKey, so repeated notices add
 * nothing to the output. Line writes to m_pOut and Event to m_pErr.
 */
#include "app/batch/batch_report.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/terminal_output.h"
#include "platform/toolkit/controls.h"
#include "platform/toolkit/dialog.h"
#include "platform/toolkit/modal_loop.h"
#include "platform/toolkit/progress_bar.h"
#include "platform/toolkit/property_page.h"
#include "platform/toolkit/property_sheet.h"
#include "protocol/reply_text.h"
#include "ui/resource_ids.h"

namespace {

constexpr int kBarWidth = 40;
// Keys of the texts on the terminal: a dialog's controls by id, the ones
// without an id by their place in the template.
constexpr int kKeysPerDialog = 100000;
constexpr int kUnnamedKeys = 90000;

// Keys stay distinct as long as control ids lie below kUnnamedKeys. Dialog 101 with control 1005
// gives 10101005; a control without an id at place 3 gives 10190003. Dialog ids up to 21473 keep
// the sum within a 32-bit int.
int TextKey(int nDialogId, int nControlId, size_t nIndex) {
    return nDialogId * kKeysPerDialog +
           (nControlId != platform::kNoControlId ? nControlId : kUnnamedKeys + static_cast<int>(nIndex));
}

bool IsText(const platform::CControl& control) {
    return control.Kind() == platform::ControlKind::StaticText ||
           control.Kind() == platform::ControlKind::MultiLineEdit;
}

// What a line may put on a terminal: the instrument's bytes come escaped
// already, and the report's other texts are escaped alike.
std::string Printable(const std::string& strText) {
    std::string strOut = ShownReplyText(strText);
    std::replace(strOut.begin(), strOut.end(), '\t', ' ');
    return strOut;
}

}  // namespace

int ShownDialogId() {
    platform::CModalLoop* pLoop = platform::CModalLoop::Innermost();
    if (!pLoop) {
        return 0;
    }
    if (auto* pSheet = dynamic_cast<platform::CPropertySheet*>(&pLoop->Window())) {
        // A sheet that has no active page yet counts as nothing shown.
        return pSheet->GetActivePage() ? pSheet->GetActivePage()->TemplateId() : 0;
    }
    auto* pDialog = dynamic_cast<platform::CDialog*>(&pLoop->Window());
    return pDialog ? pDialog->TemplateId() : 0;
}

const char* SectionName(int nDialogId) {
    switch (nDialogId) {
        case kDialogWelcome: return "welcome";
        case kDialogConnect: return "connection";
        case kDialogSystemConfiguration: return "system configuration";
        case kDialogProgress: return "progress";
        case kDialogFinish: return "finish";
        case kDialogAutoDetect: return "automatic detection";
    }
    return "window";
}

void CBatchReport::Line(const std::string& strText) { platform::WriteTerminal(m_pOut, strText + "\n"); }

void CBatchReport::Event(const ProgressEvent& event) {
    platform::WriteTerminal(m_pErr, FormatProgressEvent(event) + "\n");
}

void CBatchReport::Status(const std::string& strText) {
    if (m_bEvents) {
        Event({ProgressKind::Step, strText, {}, 0});
        return;
    }
    Line("* " + strText);
}

void CBatchReport::BeginSection(int nDialogId, platform::CWindow& window) {
    // Only the heading depends on a change of section. The texts below are gone through on every
    // call, and ReportText drops those already written.
    if (nDialogId != m_nSection) {
        m_nSection = nDialogId;
        if (m_bEvents) {
            Event({ProgressKind::Phase, SectionName(nDialogId), {}, 0});
        } else {
            Line(std::string("[") + SectionName(nDialogId) + "]");
        }
    }
    // The page's words are for people; the fleet shows where a run is.
    if (m_bEvents) {
        return;
    }
    auto* pDialog = dynamic_cast<platform::CDialog*>(&window);
    if (auto* pSheet = dynamic_cast<platform::CPropertySheet*>(&window)) {
        pDialog = pSheet->GetActivePage();
    }
    if (!pDialog) {
        return;
    }
    const auto& vecControls = pDialog->Controls();
    for (size_t i = 0; i < vecControls.size(); ++i) {
        const platform::CControl& control = *vecControls[i];
        // Controls without an id are reported through this snapshot alone, since OnChanged passes
        // them over.
        if (IsText(control) && control.IsShown()) {
            ReportText(TextKey(nDialogId, control.GetDlgCtrlID(), i), control.GetWindowText());
        }
    }
}

void CBatchReport::ReportText(int nKey, const std::string& strText) {
    // A key met for the first time starts as an empty string, so a control that is still empty
    // prints nothing.
    std::string& strShown = m_mapTexts[nKey];
    if (strShown == strText) {
        return;
    }
    // A text that grows (the instrument's replies) shows only what it gained.
    const bool bGrown = !strShown.empty() && strText.rfind(strShown, 0) == 0;
    // If "OK\r\n" was shown and the text is now "OK\r\nREADY", only "READY" is written; a replaced
    // or shortened text is written whole. The cut must come before strShown is overwritten,
    // because it needs the old length.
    const std::string strNew = bGrown ? strText.substr(strShown.size()) : strText;
    strShown = strText;
    size_t nFrom = 0;
    // Writes one line for each piece between line breaks. The empty piece inside "\r\n" and pieces
    // of blanks are skipped; leading blanks stay and trailing ones go. At nFrom equal to the size,
    // substr still gives an empty piece, and the loop then ends.
    while (nFrom <= strNew.size()) {
        size_t nEnd = strNew.find_first_of("\r\n", nFrom);
        if (nEnd == std::string::npos) {
            nEnd = strNew.size();
        }
        std::string strPart = strNew.substr(nFrom, nEnd - nFrom);
        const size_t nLast = strPart.find_last_not_of(" \t");
        if (nLast != std::string::npos) {
            Line("  " + Printable(strPart.substr(0, nLast + 1)));
        }
        nFrom = nEnd + 1;
    }
}

void CBatchReport::ReportBar(int nDialogId, int nControlId, int nLower, int nUpper, int nPosition) {
    if (nUpper <= nLower) {
        return;
    }
    const int nDone = nPosition - nLower;
    const int nSpan = nUpper - nLower;
    // Writes only when the tenth changes. With bounds 0 and 250, position 60 gives tenth 2, 24
    // percent and 9 of 40 cells; the next line comes at 75. The position must lie within the
    // bounds, as both cell counts are cast to size_t. A new bar starts at tenth 0, so its first
    // tenth prints nothing.
    const int nTenths = nDone * 10 / nSpan;
    int& nShown = m_mapBarTenths[TextKey(nDialogId, nControlId, 0)];
    if (nTenths == nShown) {
        return;
    }
    nShown = nTenths;
    if (m_bEvents) {
        Event({ProgressKind::Percent, {}, {}, nDone * 100 / nSpan});
        return;
    }
    const int nFilled = nDone * kBarWidth / nSpan;
    char szPercent[16];
    std::snprintf(szPercent, sizeof szPercent, "] %3d%%", nDone * 100 / nSpan);
    Line("  [" + std::string(static_cast<size_t>(nFilled), '#') +
         std::string(static_cast<size_t>(kBarWidth - nFilled), '.') + szPercent);
}

void CBatchReport::ReportMoving(int nKey) {
    // A line a second would flood a log; one now and then shows the run lives.
    constexpr uint64_t kEverySeconds = 2;
    Moving& moving = m_mapMoving[nKey];
    // The time runs from the entry that OnChanged stores when the bar starts moving. With notices
    // at 1, 2, 3 and 5 seconds, lines appear at 2 and 5, and the next is due from 7 on.
    const uint64_t nSeconds = (platform::Clock().NowMicros() / 1000 - moving.nStartMillis) / 1000;
    if (!m_bEvents && nSeconds >= moving.nShownSeconds + kEverySeconds) {
        moving.nShownSeconds = nSeconds;
        Line("  [still working: " + std::to_string(nSeconds) + " s]");
    }
}

void CBatchReport::OnChanged(platform::CWindow& window, platform::Change what) {
    auto* pControl = dynamic_cast<platform::CControl*>(&window);
    auto* pDialog = pControl ? dynamic_cast<platform::CDialog*>(pControl->GetParent()) : nullptr;
    if (!pDialog) {
        return;
    }
    const int nDialogId = pDialog->TemplateId();
    if (nDialogId != m_nSection) {
        // Until the page or dialog is shown, its snapshot tells it all.
        if (nDialogId != ShownDialogId()) {
            return;
        }
        // The snapshot already contains the change being reported, so the ReportText call below
        // finds the text unchanged and does not print it twice.
        BeginSection(nDialogId, platform::CModalLoop::Innermost()->Window());
    }
    const int nId = pControl->GetDlgCtrlID();
    if (!m_bEvents && IsText(*pControl) && (what == platform::Change::Text || what == platform::Change::Visible) &&
        pControl->IsShown() && nId != platform::kNoControlId) {
        ReportText(TextKey(nDialogId, nId, 0), pControl->GetWindowText());
    }
    if (auto* pBar = dynamic_cast<platform::CProgressBar*>(pControl)) {
        const int nKey = TextKey(nDialogId, nId, 0);
        // Moving bars are sorted out first, as they have no share done to report. A new range
        // restarts the clock of a moving bar; for an ordinary one it resets the tenth, so that a
        // second filling is reported from its start.
        if (what == platform::Change::Range && pBar->IsMoving()) {
            m_mapMoving[nKey] = Moving{platform::Clock().NowMicros() / 1000, 0};
        } else if (what == platform::Change::Position && pBar->IsMoving()) {
            ReportMoving(nKey);
        } else if (what == platform::Change::Range) {
            m_mapBarTenths[TextKey(nDialogId, nId, 0)] = 0;
        } else if (what == platform::Change::Position) {
            ReportBar(nDialogId, nId, pBar->GetLower(), pBar->GetUpper(), pBar->GetPos());
        }
    }
}

void CBatchReport::ShowBox(const platform::MessageBoxRequest& request) {
    const std::string& strText = request.strText;
    if (m_bEvents) {
        Event({ProgressKind::Box, strText, platform::BoxIconName(request.icon), 0});
        return;
    }
    // A line break is added only if the text does not end in one, which avoids an empty line after
    // the box.
    platform::WriteTerminal(m_pErr, std::string(platform::BoxIconName(request.icon)) + ": " + strText +
                                        (!strText.empty() && strText.back() == '\n' ? "" : "\n"));
}

void CBatchReport::ShowAnswer(platform::BoxAnswer answer, const std::string& strWhy) {
    if (m_bEvents) {
        Event({ProgressKind::Answer, platform::BoxAnswerName(answer), strWhy, 0});
        return;
    }
    platform::WriteTerminal(m_pErr, std::string("answered ") + platform::BoxAnswerName(answer) + " (" + strWhy + ")\n");
}
