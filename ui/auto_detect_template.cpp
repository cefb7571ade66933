/*
 * Lays out the small window shown during auto detection: a text for the current attempt, empty at
 * first, a progress bar, and a button that carries the toolkit's own cancel id.
 */
#include "platform/toolkit/messages.h"
#include "ui/dialog_templates.h"
#include "ui/resource_ids.h"
#include "ui/template_builders.h"

platform::DialogTemplate AutoDetectTemplate() {
    platform::DialogTemplate dialog =
        Dialog(kDialogAutoDetect, "Auto Detection in Progress...", 186, 79, {"MS Sans Serif", 8});
    dialog.vecControls.push_back(Label("Trying:", {7, 8, 28, 8}));
    dialog.vecControls.push_back(Label("", {38, 8, 141, 8}, kAutoDetectAttemptText));
    dialog.vecControls.push_back(ProgressBar(kAutoDetectProgress, {7, 24, 172, 12}));
    dialog.vecControls.push_back(PushButton(platform::kIdCancel, "Cancel", {68, 56, 50, 14}));
    return dialog;
}
