#pragma once
// The program's exit codes, one table for the unattended run, --verify and
// a fleet (which ends with the highest code of its runs).
#include <span>
#include <string>

#include "session/upgrade_outcome.h"

enum ExitCode : int {
    // Every capture of the instrument written back and read back equal,
    // nothing of it pending.
    kExitCompleted = 0,
    // Refused or failed; the instrument unchanged.
    kExitFailed = 1,
    kExitUsage = 2,
    kExitNotConnected = 3,
    // Cancelled before anything changed.
    kExitCancelled = 4,
    // The instrument runs its firmware, but a capture of it is still pending
    // (or it came from its boot code with no capture of it anywhere).
    kExitIncomplete = 5,
    kExitVerifyDiffers = 6,
    // Left changed and not running its firmware: the next run recovers it.
    kExitLeftChanged = 7,
};

// A run that ended before its finish page (a fatal message, a stop), or
// reached it with something not back: how far it had changed its instrument.
// kExitFailed when it had changed nothing.
int IncompleteExitCode(const UpgradeOutcome& outcome, bool bRestoreStarted);

struct ExitCodeMeaning {
    ExitCode nCode;
    const char* pszMeaning;
};

// What each code means, in words, for --help and the manual page.
std::span<const ExitCodeMeaning> ExitCodeMeanings();
// The table as --help ends with it: a heading, one entry a code, wrapped to
// the terminal's 80 columns, and how a fleet ends.
std::string ExitCodesUsage();

// How the wizard ended: on its finish page, cancelled (a stop included), or
// after a fatal message.
enum class WizardEnd { Finished, Cancelled, Failed };
// The table's code for that end, as an unattended run would give it.
int WizardEndCode(const UpgradeOutcome& outcome, bool bRestoreStarted, WizardEnd end);
