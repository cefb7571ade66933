#include "ui/upgrade_sheet.h"

#include <cstdint>

#include "platform/files.h"
#include "platform/toolkit/message_box.h"
#include "platform/toolkit/messages.h"
#include "platform/toolkit/paint_context.h"
#include "platform/toolkit/resources.h"
#include "ui/read_me.h"
#include "ui/resource_ids.h"

namespace {
constexpr const char* kReadMeFile = "README.TXT";

void ShowHelp() { ShowReadMeFile(kReadMeFile); }
}  // namespace

CUpgradeSheet::CUpgradeSheet(int nStartPage)
    : CPropertySheet("Halvard Flash Utility", nullptr, nStartPage), m_nIcon(platform::LoadIcon(kIconProgram)) {}

bool CUpgradeSheet::OnInitDialog() {
    // The base class goes first, so the icons are set on a frame that it has already initialised;
    // its result is passed on unchanged.
    const bool bResult = CPropertySheet::OnInitDialog();
    SetIcon(m_nIcon, true);
    SetIcon(m_nIcon, false);
    return bResult;
}

intptr_t CUpgradeSheet::WindowProc(const platform::Message& msg) {
    // Only a click on Help is taken here, before the base class sees it; other notifications from
    // the same button pass through.
    if (msg.nMessage == platform::WM_COMMAND && platform::CommandId(msg.wParam) == platform::kIdHelp &&
        platform::CommandCode(msg.wParam) == platform::BN_CLICKED) {
        ShowHelp();
        return 0;
    }
    return CPropertySheet::WindowProc(msg);
}

void CUpgradeSheet::OnPaint(platform::CPaintContext& context) {
    if (!IsIconic()) {
        CPropertySheet::OnPaint(context);
        return;
    }
    context.EraseIconBackground();
    const int nIconWidth = context.GetSystemMetric(platform::SystemMetric::IconWidth);
    const int nIconHeight = context.GetSystemMetric(platform::SystemMetric::IconHeight);
    // Adding 1 rounds an odd gap up: a client width of 37 and an icon of 32 give (37 - 32 + 1) / 2
    // = 3.
    const int x = (context.ClientWidth() - nIconWidth + 1) / 2;
    const int y = (context.ClientHeight() - nIconHeight + 1) / 2;
    context.DrawIcon(x, y, m_nIcon);
}
