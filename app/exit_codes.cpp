/*
 * Boils the state of a run down to one exit code and words the table of codes for --help.
 * IncompleteExitCode ranks how far the instrument was changed; WizardEndCode starts from that rank
 * and adjusts it by how the wizard ended. One array of meanings feeds both ExitCodeMeanings and
 * the wrapped usage text.
 */
#include "app/exit_codes.h"

#include <algorithm>

int IncompleteExitCode(const UpgradeOutcome& outcome, bool bRestoreStarted) {
    // The worst state is tested first: a download begun but not installed gives 7 even when a
    // restore has begun as well, which alone would give 5.
    if ((outcome.bDownloadStarted && !outcome.bFirmwareInstalled) || outcome.bInBootCode) {
        return kExitLeftChanged;
    }
    return outcome.bFirmwareInstalled || outcome.bRestoreBegun || bRestoreStarted ? kExitIncomplete : kExitFailed;
}

namespace {

constexpr ExitCodeMeaning kExitCodeMeanings[] = {
    {kExitCompleted,
     "completed: every capture of this instrument written back and read back equal, nothing of it pending"},
    {kExitFailed, "refused or failed; the instrument unchanged"},
    {kExitUsage, "usage error"},
    {kExitNotConnected, "no instrument answered"},
    {kExitCancelled, "cancelled before anything changed"},
    {kExitIncomplete,
     "the instrument runs its firmware and a capture of it is still pending (declined, not restored, not read back "
     "equal), or it came from its boot code with no capture of it anywhere, so its calibration could not be "
     "checked; standard error names the capture and sondrel --restore ID"},
    {kExitVerifyDiffers,
     "--verify found a difference (0: everything it read equals the capture; 1: no capture of the instrument in "
     "the archive, or not read)"},
    {kExitLeftChanged,
     "the instrument was left changed and not running its firmware (in its boot code, or stopped half-way): run "
     "again to recover it"},
};

constexpr size_t kUsageColumns = 80;

// The words of strText on lines of fewer than kUsageColumns characters, the
// first after strFirst, the others after strIndent.
std::string WrapWords(const std::string& strFirst, const std::string& strIndent, const std::string& strText) {
    std::string strWrapped = strFirst;
    size_t nLineStart = 0;
    bool bLineEmpty = true;
    for (size_t nFrom = 0; nFrom < strText.size();) {
        const size_t nEnd = std::min(strText.find(' ', nFrom), strText.size());
        const std::string strWord = strText.substr(nFrom, nEnd - nFrom);
        // The 1 is the space before the word: a line of 70 characters takes a word of 8 (79) but
        // not one of 9 (80). The first word of a line is not tested, so an overlong one goes out
        // whole.
        if (!bLineEmpty && strWrapped.size() - nLineStart + 1 + strWord.size() >= kUsageColumns) {
            strWrapped += "\n";
            // Taken before the indent is added, so that the indent counts towards the width.
            nLineStart = strWrapped.size();
            strWrapped += strIndent;
            bLineEmpty = true;
        }
        strWrapped += (bLineEmpty ? "" : " ") + strWord;
        bLineEmpty = false;
        nFrom = nEnd + 1;
    }
    return strWrapped + "\n";
}

}  // namespace

std::span<const ExitCodeMeaning> ExitCodeMeanings() { return kExitCodeMeanings; }

std::string ExitCodesUsage() {
    std::string strUsage = "Exit codes (a run in the window or --batch, --verify):\n";
    for (const ExitCodeMeaning& meaning : kExitCodeMeanings) {
        // Two spaces, one digit and two spaces fill the five columns of the indent; a two-digit
        // code would need a wider one.
        strUsage += WrapWords("  " + std::to_string(meaning.nCode) + "  ", "     ", meaning.pszMeaning);
    }
    return strUsage +
           WrapWords("", "",
                     "A fleet exits 0 when every instrument completed, else with the highest code of its runs, "
                     "or the code of the run that stopped it (--canary, --stop-on-failure).");
}

int WizardEndCode(const UpgradeOutcome& outcome, bool bRestoreStarted, WizardEnd end) {
    const int nCode = IncompleteExitCode(outcome, bRestoreStarted);
    switch (end) {
        case WizardEnd::Finished:
            if (outcome.IsComplete()) {
                return kExitCompleted;
            }
            // With something still not back, kExitFailed would wrongly promise an unchanged
            // instrument, so it becomes 5; a 5 or 7 stands.
            return nCode == kExitFailed ? kExitIncomplete : nCode;
        // Only a run that changed nothing counts as cancelled; stopped after the firmware went in,
        // it still gives 5.
        case WizardEnd::Cancelled: return nCode == kExitFailed ? kExitCancelled : nCode;
        case WizardEnd::Failed: break;
    }
    return nCode;
}
