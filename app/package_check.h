#pragma once
// What would stop the upgrade after the instrument had been changed, found
// before it is touched: the package's setup.ini, its firmware file read
// through as the download will send it, and the access word the capture
// needs. The window tells it when the welcome page's Next is pressed, an
// unattended run at its start.
#include <cstdint>
#include <cstdio>
#include <string>

class CUpgradeApp;
struct ProgramOptions;

// Empty when nothing stands in the way; otherwise every problem, one
// paragraph each.
std::string FindPackageProblems(const CUpgradeApp& app);
// Where to set the access word when none is set; empty when one is.
std::string AccessWordProblem(const CUpgradeApp& app);

// setup.ini's default rate that the connection page does not offer, with
// what is done instead; empty when it is offered. The note fits the
// connection page's status text.
std::string UnofferedRateText(const CUpgradeApp& app, const std::string& strInstead);
std::string UnofferedRateNote(const CUpgradeApp& app);

// A package whose setup.ini says "Simulator Only=Yes" holds made-up
// firmware. From the holding on, no serial device opens in the run, and a
// network port only to sondrel-sim at the program's speed, so its firmware
// never reaches an instrument, nor does anything else.
void HoldToSimulatorsForPackage(const CUpgradeApp& app, double dSpeedFactor);
// Why the port may not be used with the package, named as strShown; empty
// when it may: the package is not one for the simulator, or the port is a
// simulated instrument of the program or sondrel-sim (one at another speed
// is left to the connection to refuse).
std::string SimulatorOnlyProblem(const CUpgradeApp& app, const std::string& strComName, const std::string& strShown);

// The warning about the default rate at an unattended run's start; empty:
// none.
std::string PackageStartWarning(const CUpgradeApp& app, const ProgramOptions& options);
// An unattended run's start: the warning about the default rate and the
// problems on the stream (none: they are not written). The problems, which
// stop the run; empty: none.
std::string ReportPackageAtStart(const CUpgradeApp& app, const ProgramOptions& options, std::FILE* pErr);
