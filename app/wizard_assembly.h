#pragma once
// Start-up's steps around the wizard: the toolkit made ready for the
// program, then the frame and its five pages assembled, configured and run,
// and the instrument returned to the user's settings afterwards.
#include <cstdint>

class CConnectDlg;
class CUpgradeApp;
class CUpgradeSheet;
class CWelcomeDlg;
namespace platform {
class CPropertyPage;
}  // namespace platform

// The wizard's five pages, in the order the frame shows them.
struct WizardPages {
    CWelcomeDlg& welcome;
    platform::CPropertyPage& connect;
    platform::CPropertyPage& system;
    platform::CPropertyPage& progress;
    platform::CPropertyPage& finish;
};

// The program's resources for the toolkit, and the name its boxes carry.
void InitialiseToolkit();

// The frame as start-up assembles it: the pages added in their order, the
// welcome page told the unit, the version and the package check, the frame
// titled, in wizard mode and known to the application as its sheet. Tests
// stand plain pages of their own in for the ones they do not exercise.
void AssembleWizard(CUpgradeApp& app, CUpgradeSheet& sheet, const WizardPages& pages);

// The connection page's settings as start-up gives them.
void ConfigureConnectPage(CConnectDlg& page, const CUpgradeApp& app);

// Runs the wizard modally and then returns the instrument to the settings
// the user connected with; the direct port is closed at the end. Gives how
// the wizard ended (the frame's result), which start-up does not examine.
// When a page has ended the program after a fatal message, nothing follows
// the wizard: not a byte more reaches the line.
intptr_t RunUpgradeWizard(CUpgradeApp& app);
