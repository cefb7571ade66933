#pragma once
// `sondrel --verify`: reads a running instrument without changing anything
// and compares it with its capture in the archive.
#include <functional>
#include <memory>

#include "app/verify/verify_report.h"

class CUpgradeApp;
class CCaptureArchive;
struct ProgramOptions;

namespace platform {
class CTranscript;
}  // namespace platform

// Reads the instrument on the application's port at its line settings, as
// they are: the wake-up, "PS0", "PS3" and, for a capture of the parameter
// blocks, the blocks in the memory mode, left with a break. No command that
// changes the instrument is sent. Then the archive's capture of its serial
// number (CaptureToVerifyAgainst) is compared with what was read.
VerifyReport VerifyInstrument(CUpgradeApp& app, const CCaptureArchive& archive);

// The whole command: the package's settings and the program's access word,
// the options' port and line settings (an unattended run's defaults), the
// report on the terminal or as JSON. fnBindPorts binds the simulated
// instrument once the package's settings are known. The exit code.
int RunVerify(const ProgramOptions& options, const std::shared_ptr<platform::CTranscript>& pTranscript,
              const std::function<void(const CUpgradeApp&)>& fnBindPorts);
