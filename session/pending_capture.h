#pragma once
// What the archive holds for the connected instrument once its serial number
// is known: a capture from an upgrade that did not finish is written back
// before anything else of this instrument is, whatever the temporary
// directory holds.
#include <optional>
#include <string>

#include "backup/capture_archive.h"

class CUpgradeApp;

// The built-in simulator, or a network port whose server said it is
// sondrel-sim: its captures are no real instrument's.
bool IsSimulatedPort(const std::string& strComName);
// The archive of the run's instrument: simulated instruments keep theirs apart.
CCaptureArchive RunArchive(const CUpgradeApp& app);
// The connected instrument's pending capture; nothing while its serial
// number is not known.
std::optional<ArchivedSet> FindPendingCapture(const CUpgradeApp& app);

// Whether a leftover backup file is in the temporary directory.
bool AnyLeftoverFile(const CUpgradeApp& app);
// Every leftover file there is a working copy of the capture (its record
// names the same instrument and the same time), and there is at least one.
bool LeftoversAreCopiesOf(const CUpgradeApp& app, const ArchivedSet& set);

// The leftover file at the path is a working copy of its instrument's
// pending capture in this archive (as its record says).
bool IsCopyOfPendingCapture(const std::string& strPath, const CCaptureArchive& archive);

// The question that offers it begins so (the unattended run answers it by
// this text), then the capture's origin line, then kArchivedCaptureQuestionEnd.
inline constexpr const char* kArchivedCaptureQuestion =
    "A capture of this instrument from an upgrade that did not finish is in the archive:\n";
inline constexpr const char* kArchivedCaptureQuestionEnd = "Write its calibration, matrix and line settings back now?";
std::string ArchivedCaptureQuestion(const ArchivedSet& set);
// The refusal of a run that may not ask (unattended, no answer given).
std::string ArchivedCaptureUnanswered(const ArchivedSet& set, bool bAfterDownload);

// The run writes the capture back in place of a capture of its own: leftover
// files that are not its copies go to the archive (when no record names
// them) and out of the way, its files are copied out, and the settings
// return aims at its line settings. False with strError when it could not.
bool TakePendingCapture(CUpgradeApp& app, const ArchivedSet& set, std::string& strError);
// A capture's line settings become where the run returns the instrument.
void ReturnToCaptureSettings(CUpgradeApp& app, const BackupIdentity& identity);

// A run that ends before anything of the instrument was changed: the backup
// files it wrote itself go (the matrix file when identification wrote it, the
// calibration file when bCalibration), and its archived capture is retired.
void DiscardRunsOwnCapture(CUpgradeApp& app, bool bCalibration);

// At the end of a run: the instrument's capture still pending, if any, goes
// into the outcome, so the run cannot say it completed.
void NotePendingCapture(CUpgradeApp& app);
