/*
 * Writes certificates again from the facts an archive entry keeps, and checks a certificate file
 * against itself and the archive. For the first, each record found in the entry's folder goes
 * through WriteCertificateFiles, and the log it names is hashed to tell whether it still matches.
 * For the second, the facts are taken out of the page, hashed and rendered again, then compared
 * with the archive's copy for the same run. Both come back as an exit code, with results on stdout
 * and complaints on stderr.
 */
#include "app/records/certificate_check.h"

#include <optional>
#include <vector>

#include "app/records/certificate.h"
#include "app/exit_codes.h"
#include "backup/capture_archive.h"
#include "platform/durable_files.h"
#include "platform/sha256.h"
#include "platform/terminal_output.h"

namespace {

// Far above a certificate of 17 items and a matrix.
constexpr size_t kMaxCertificateBytes = 1024 * 1024;

void Say(const std::string& strText) { platform::WriteTerminal(stdout, strText + "\n"); }
void Complain(const std::string& strText) { platform::WriteTerminal(stderr, "sondrel: " + strText + "\n"); }

// What the log named in the facts is now.
std::string LogState(const std::string& strFacts) {
    // The facts name the log by path and SHA-256, so it is hashed again here. Facts with a log but
    // no hash read as changed, since FactValue then gives an empty text that equals no digest.
    const std::string strLog = FactValue(strFacts, "log");
    if (strLog.empty() || strLog == "none") {
        return "no log was kept";
    }
    platform::FileHash hash;
    if (!platform::HashFile(strLog, 0, hash)) {
        return "log " + strLog + " is no longer kept";
    }
    return "log " + strLog +
           (platform::Sha256Text(hash.digest) == FactValue(strFacts, "log sha256")
                ? " is as it was certified"
                : " was changed since it was certified");
}

}  // namespace

int ReportCertificate(const std::string& strArchiveId) {
    CCaptureArchive archive;
    const std::optional<ArchivedSet> set = FindArchivedCapture(strArchiveId, archive);
    if (!set) {
        // The search found no entry to take a folder from, so a default-built archive names the
        // root in the message.
        Complain("no archived capture \"" + strArchiveId + "\" in " + CCaptureArchive().Root() +
                 " (sondrel --archive lists them)");
        return kExitFailed;
    }
    // The empty run name asks for no run in particular: the records of the entry's runs are
    // wanted, not one run's.
    const std::vector<std::string> vecRecords = archive.RunRecords(*set, CertificateRecordName({}));
    if (vecRecords.empty()) {
        Complain("no run that used the capture " + strArchiveId + " left its facts in " + set->strFolder);
        return kExitFailed;
    }
    // A record that fails sets the exit code for good but does not stop the loop, so with three
    // records and the second unreadable the first and third are still written and the result is
    // kExitFailed.
    int nExitCode = kExitCompleted;
    for (const std::string& strRecord : vecRecords) {
        std::string strFacts;
        if (!platform::ReadSmallFile(set->strFolder + "/" + strRecord, kMaxCertificateBytes, strFacts)) {
            Complain("cannot read " + set->strFolder + "/" + strRecord);
            nExitCode = kExitFailed;
            continue;
        }
        std::string strProblem;
        const std::string strPath = WriteCertificateFiles(strFacts, strProblem);
        // A problem and a path can come back together: the HTML was written but its PDF was not.
        // That is told and still counts as completed; only an empty path is a failure.
        if (!strProblem.empty()) {
            Complain(strProblem);
        }
        if (strPath.empty()) {
            nExitCode = kExitFailed;
            continue;
        }
        Say("* certificate: " + strPath + " (" + LogState(strFacts) + ")");
    }
    return nExitCode;
}

int CheckCertificate(const std::string& strPath) {
    std::string strHtml;
    std::string strProblem;
    if (!platform::ReadInputFile(strPath, kMaxCertificateBytes, strHtml, strProblem)) {
        Complain(strProblem);
        return kExitFailed;
    }
    const std::optional<std::string> strFacts = EmbeddedFacts(strHtml);
    if (!strFacts) {
        Say(strPath + ": changed: it holds no facts of a certificate");
        return kExitFailed;
    }
    // Differences are gathered and not returned at the first, so one check names what it found in
    // the facts, the page and the archive together.
    std::vector<std::string> vecChanges;
    const std::string strHash = FactsHash(*strFacts);
    if (EmbeddedFactsHash(strHtml) != strHash) {
        vecChanges.push_back("its facts do not have the SHA-256 it names");
    }
    // CertificateHtml works from the facts alone, so the same facts must give the same bytes. A
    // change to how it renders therefore makes certificates written before it read as changed.
    if (CertificateHtml(*strFacts) != strHtml) {
        vecChanges.push_back("the page does not show its facts as they were written");
    }
    const std::string strArchiveId = FactValue(*strFacts, "archive");
    // Stays as it is when the facts name no archive entry; the verdict then rests on the page
    // alone, and the closing line says so.
    std::string strArchived = "no archive entry keeps its facts";
    if (!strArchiveId.empty() && strArchiveId != "none") {
        CCaptureArchive archive;
        const std::optional<ArchivedSet> set = FindArchivedCapture(strArchiveId, archive);
        std::string strKept;
        if (!set) {
            // An entry or record that cannot be found counts as a change, because the facts say it
            // should be there. The record is looked up by the run the facts name, as one capture
            // may serve several runs.
            vecChanges.push_back("the archive holds no capture " + strArchiveId);
        } else if (!platform::ReadSmallFile(set->strFolder + "/" + CertificateRecordName(FactValue(*strFacts, "run")),
                                            kMaxCertificateBytes, strKept)) {
            vecChanges.push_back("the capture " + strArchiveId + " keeps no facts of the run " +
                                 FactValue(*strFacts, "run"));
        } else if (FactsHash(strKept) != strHash) {
            vecChanges.push_back("its facts differ from those the archive keeps of its run");
        } else {
            strArchived = "as the archive keeps them (" + strArchiveId + ")";
        }
    }
    if (!vecChanges.empty()) {
        std::string strText = strPath + ": changed:";
        for (const std::string& strChange : vecChanges) {
            strText += "\n  " + strChange;
        }
        Say(strText);
        return kExitFailed;
    }
    Say(strPath + ": unchanged: facts SHA-256 " + strHash + ", " + strArchived);
    return kExitCompleted;
}
