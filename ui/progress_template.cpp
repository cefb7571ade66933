#include "ui/dialog_templates.h"
#include "ui/resource_ids.h"
#include "ui/template_builders.h"

platform::DialogTemplate ProgressTemplate() {
    platform::DialogTemplate dialog = PageTemplate(kDialogProgress, true);
    dialog.vecControls.push_back(ProgressBar(kProgressBar, {56, 48, 195, 14}));
    // In the step bar's place while a step without a measure runs.
    dialog.vecControls.push_back(MovingBar(kProgressMovingBar, {56, 48, 195, 14}));
    dialog.vecControls.push_back(CentredText(kProgressHeading, "", {7, 73, 292, 10}));
    dialog.vecControls.push_back(Label("", {58, 87, 195, 62}, kProgressStepText));
    // What a stop would cost, in the heading's place once it is said: the
    // steps' own words keep all their room below it.
    dialog.vecControls.push_back(CentredText(kProgressStopNotice, "", {7, 63, 292, 23}));
    return dialog;
}
