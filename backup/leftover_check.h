#pragma once
// Backup files that an interrupted run left in the temporary directory are
// offered to the next run, which writes them to an instrument: a damaged or
// planted file must be found before that, and kept where a person can still
// look at it rather than used or lost.
#include <string>
#include <vector>

// Empty when the leftover calibration file (bCalibration) or matrix file at
// strPath can be used; else why not, in a few words ("record 3 is cut off by
// the end of the file", "it is a FIFO"). Usable is a plain file of this user
// with one name, at most kMaxCaptureBytes, that reads whole as what it claims
// to be: calibration records of known items to the very end, each ending in
// its 0 byte (the format has no checksum); or exactly four lines as
// FormatMatrixFileLine writes them. Nothing blocks, and no more than a line
// or a record is held at a time.
std::string LeftoverProblem(const std::string& strPath, bool bCalibration);

// Takes a refused leftover out of the next run's way without losing it: an
// entry in the archive's "rejected" area (strArchiveRoot/rejected/<UTC>[-n]/,
// which the capture listing never shows) keeps its first kMaxCaptureBytes,
// its size, SHA-256, the reason, its path and the time; then the file and its
// identity record are renamed to "<name>.rejected" (".rejected-2", ... when
// taken; nothing is ever replaced or removed). Returns the text for the user:
// the file, its new name, the reason and where the entry is. Empty when any
// step failed, with strError saying what was done and what was not.
std::string RejectLeftover(const std::string& strPath, const std::string& strReason, const std::string& strArchiveRoot,
                           std::string& strError);

// Before a run offers the leftover files at these paths: each that is this
// user's plain file but not what it claims to be (or far too large) is
// rejected as above, so the run captures afresh instead of using it. The
// texts for the user, one a file rejected; a file that could not be taken out
// of the way is named with the reason. What is not a plain file of this user
// is left to the checks of the backup files' place.
std::vector<std::string> ScreenLeftoverFiles(const std::string& strCalibrationPath, const std::string& strMatrixPath,
                                             const std::string& strArchiveRoot);
