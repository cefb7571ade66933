#pragma once
// Which of an instrument's archived captures a verify compares it with.
#include <vector>

#include "backup/capture_archive.h"

// The capture the instrument should hold now, of its captures newest first
// (CCaptureArchive::ForSerial): the one a run wrote back last, else the
// newest; null when there is none.
const ArchivedSet* CaptureToVerifyAgainst(const std::vector<ArchivedSet>& vecSets);
