// The backup identity record over any text: a record that parses formats to
// one that parses to the same identity, and formatting is then settled.
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/fuzz_support.h"
#include "backup/backup_identity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    const std::string strText(reinterpret_cast<const char*>(pData), nSize);
    const std::optional<BackupIdentity> identity = ParseIdentity(strText);
    if (!identity) {
        return 0;
    }
    fuzz::Require(nSize <= kMaxIdentityBytes);
    const std::string strFormatted = FormatIdentity(*identity);
    const std::optional<BackupIdentity> again = ParseIdentity(strFormatted);
    fuzz::Require(again.has_value());
    fuzz::Require(FormatIdentity(*again) == strFormatted);
    DescribeIdentity(*again);
    return 0;
}
