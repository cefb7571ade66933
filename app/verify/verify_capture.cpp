/*
 * Prefers the capture written back last and looks for a pending one only without it.
 */
#include "app/verify/verify_capture.h"

std::optional<ArchivedSet> CaptureToVerifyAgainst(const CCaptureArchive& archive, const std::string& strSerial) {
    std::optional<ArchivedSet> set = archive.LastWrittenBack(strSerial);
    return set ? set : archive.Pending(strSerial);
}
