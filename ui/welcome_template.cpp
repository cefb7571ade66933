/*
 * Builds the welcome page: the logo header, a greeting, the firmware and power-on texts and the
 * Read Me button.
 */
#include "ui/dialog_templates.h"
#include "ui/resource_ids.h"
#include "ui/template_builders.h"

platform::DialogTemplate WelcomeTemplate() {
    platform::DialogTemplate dialog = PageTemplate(kDialogWelcome, true);
    dialog.vecControls.push_back(
        CentredText(platform::kNoControlId, "Welcome to the Sondrel Download Utility", {58, 48, 190, 8}));
    dialog.vecControls.push_back(CentredText(platform::kNoControlId, "This will download", {116, 68, 75, 8}));
    // The text here and the one after it are placeholders, which CWelcomeDlg::OnSetActive replaces
    // through their ids.
    dialog.vecControls.push_back(
        CentredText(kWelcomeFirmwareText, "=== FIRMWARE DESCRIPTION HERE ===", {20, 77, 266, 8}));
    dialog.vecControls.push_back(CentredText(
        kWelcomePowerOnText, "Please turn on the === STALWART ===  \nand connect the serial cable to your PC",
        {47, 98, 212, 24}));
    // The button is centred on the page: 128 + 50 / 2 = 153, half of 306.
    dialog.vecControls.push_back(PushButton(kWelcomeReadMe, "&Read Me", {128, 132, 50, 14}));
    return dialog;
}
