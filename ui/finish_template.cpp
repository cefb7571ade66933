#include "ui/dialog_templates.h"
#include "ui/resource_ids.h"
#include "ui/template_builders.h"

platform::DialogTemplate FinishTemplate() {
    platform::DialogTemplate dialog = PageTemplate(kDialogFinish, true);
    dialog.vecControls.push_back(CentredText(kFinishText, "", {58, 106, 190, 30}));
    // What was verified, kept or missed; shown only when there is something.
    platform::ControlTemplate details = ReadOnlyEdit(kFinishDetails, {20, 44, 266, 58});
    details.nStyle |= platform::kControlHidden;
    dialog.vecControls.push_back(details);
    // Shown once the run's certificate is written.
    for (platform::ControlTemplate button : {PushButton(kFinishCertificate, "&Certificate", {20, 139, 50, 14}),
                                             PushButton(kFinishHistory, "&History", {76, 139, 50, 14})}) {
        button.nStyle |= platform::kControlHidden;
        dialog.vecControls.push_back(button);
    }
    return dialog;
}
