#include "protocol/rate_list.h"
#include "ui/dialog_templates.h"
#include "ui/resource_ids.h"
#include "ui/template_builders.h"

platform::DialogTemplate SystemConfigurationTemplate() {
    platform::DialogTemplate dialog = PageTemplate(kDialogSystemConfiguration, true);
    dialog.vecControls.push_back(CentredText(kSystemFirmwareText, "", {20, 50, 266, 8}));
    dialog.vecControls.push_back(CentredText(kSystemStatusText, "", {20, 64, 266, 40}));
    // Moves while the instrument is read.
    dialog.vecControls.push_back(MovingBar(kSystemMovingBar, {86, 105, 134, 8}));
    dialog.vecControls.push_back(Label("Download baud rate", {86, 118, 70, 8}));
    dialog.vecControls.push_back(DropDownList(kSystemRateList, OfferedRateEntries(), {160, 116, 60, 100}));
    // What is on the line, below the rest: the user commits with Next.
    dialog.vecControls.push_back(CentredText(kSystemInstrumentText, "", {20, 134, 266, 18}));
    return dialog;
}
