#pragma once
// A fleet run: many instruments upgraded at once, each by a single
// unattended run of this program in a child process of its own (its port
// map, clock, application object and stop signals are its own), with its
// backup files in its port's folder. The parent starts them up to the job
// limit, shows their progress, passes each Ctrl-C on to them (a run that is
// changing its instrument goes on, as a single run does), and reports.
#include <string>
#include <vector>

#include "app/command_line.h"

// The options name a fleet: --fleet, or more than one --port.
bool IsFleetRun(const ProgramOptions& options);

// vecArgs are the command line's arguments; strProgram the program that
// each run is (this one). The exit code: kExitCompleted when every
// instrument completed, else the highest of the runs' codes; kExitUsage for
// a bad table or option.
int RunFleet(const std::vector<std::string>& vecArgs, const ProgramOptions& options, const std::string& strProgram);
