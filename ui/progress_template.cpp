#include "ui/dialog_templates.h"
#include "ui/resource_ids.h"
#include "ui/template_builders.h"

platform::DialogTemplate ProgressTemplate() {
    platform::DialogTemplate dialog = PageTemplate(kDialogProgress, true);
    dialog.vecControls.push_back(ProgressBar(kProgressBar, {56, 48, 195, 14}));
    // In the step bar's place while a step without a measure runs.
    dialog.vecControls.push_back(MovingBar(kProgressMovingBar, {56, 48, 195, 14}));
    dialog.vecControls.push_back(CentredText(kProgressHeading, "", {7, 73, 292, 10}));
    dialog.vecControls.push_back(Label("", {58, 87, 195, 24}, kProgressStepText));
    // Room for the whole notice, which no step's text replaces.
    dialog.vecControls.push_back(CentredText(kProgressStopNotice, "", {20, 113, 266, 40}));
    return dialog;
}
