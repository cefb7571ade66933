#include "app/verify_capture.h"

#include <cstdint>
#include <optional>
#include <string>

#include "platform/durable_files.h"
#include "platform/utc_time.h"

namespace {

// The marker that a write-back adds to its entry, "restored-utc: TIME".
constexpr char kRestoredMarker[] = "/restored";
constexpr char kRestoredKey[] = "restored-utc: ";
constexpr size_t kMaxMarkerBytes = 256;

// When the entry was written back; nullopt when its marker does not say.
std::optional<int64_t> RestoredAt(const ArchivedSet& set) {
    std::string strMarker;
    if (!platform::ReadSmallFile(set.strFolder + kRestoredMarker, kMaxMarkerBytes, strMarker) ||
        strMarker.rfind(kRestoredKey, 0) != 0) {
        return std::nullopt;
    }
    const size_t nStart = sizeof kRestoredKey - 1;
    return platform::ParseUtc(strMarker.substr(nStart, strMarker.find('\n') - nStart));
}

}  // namespace

const ArchivedSet* CaptureToVerifyAgainst(const std::vector<ArchivedSet>& vecSets) {
    // A capture written back later than a newer one's write-back (an older
    // capture restored by hand) is what the instrument holds.
    const ArchivedSet* pLast = nullptr;
    std::optional<int64_t> nLastAt;
    for (const ArchivedSet& set : vecSets) {
        if (!set.bRestored) {
            continue;
        }
        const std::optional<int64_t> nAt = RestoredAt(set);
        if (pLast == nullptr || (nAt && (!nLastAt || *nAt > *nLastAt))) {
            pLast = &set;
            nLastAt = nAt;
        }
    }
    if (pLast != nullptr) {
        return pLast;
    }
    return vecSets.empty() ? nullptr : &vecSets.front();
}
