#pragma once
// Which of an instrument's archived captures a verify compares it with.
#include <optional>
#include <string>

#include "backup/capture_archive.h"

// The capture the instrument should hold now: the one a run wrote back last,
// else its pending one; nothing when there is neither.
std::optional<ArchivedSet> CaptureToVerifyAgainst(const CCaptureArchive& archive, const std::string& strSerial);
