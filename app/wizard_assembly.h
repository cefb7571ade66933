#pragma once
// Start-up's steps around the wizard: the toolkit made ready for the
// program, then the frame and its five pages assembled, configured and run,
// and the instrument returned to the user's settings afterwards.
#include <cstdint>

class CUpgradeApp;

// The program's resources for the toolkit, and the name its boxes carry.
void InitialiseToolkit();

// Runs the wizard modally and then returns the instrument to the settings
// the user connected with; the direct port is closed at the end. Gives how
// the wizard ended (the frame's result), which start-up does not examine.
// When a page has ended the program after a fatal message, nothing follows
// the wizard: not a byte more reaches the line.
intptr_t RunUpgradeWizard(CUpgradeApp& app);
