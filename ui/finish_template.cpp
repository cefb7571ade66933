#include "ui/dialog_templates.h"
#include "ui/resource_ids.h"
#include "ui/template_builders.h"

platform::DialogTemplate FinishTemplate() {
    platform::DialogTemplate dialog = PageTemplate(kDialogFinish, true);
    dialog.vecControls.push_back(CentredText(kFinishText, "", {58, 106, 190, 30}));
    return dialog;
}
