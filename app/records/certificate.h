#pragma once
// The As Found / As Left certificate of a run that touched an instrument:
// each calibration item and the matrix as captured and as read back, with
// the run's facts, as one self-contained HTML file and a PDF of it in the
// data home's sondrel/certificates/ (never rotated). The facts are one
// canonical text, embedded in the HTML and hashed; the archive entry of the
// run's capture keeps it, so the certificate can be written again and
// checked later.
#include <optional>
#include <string>

class CUpgradeApp;
struct RunFacts;

// Draws an HTML document into a PDF file: the window toolkit's, where the
// build has one. Without one set a certificate has its HTML only.
using CertificatePdfWriter = bool (*)(const std::string& strHtml, const std::string& strPath, std::string& strError);
void SetCertificatePdfWriter(CertificatePdfWriter pfnWriter);

// The run captured the instrument, or sent it into its boot code, or wrote
// anything back: reading its configuration alone does not touch it.
bool RunTouchedInstrument(const CUpgradeApp& app);

// The capture the run's As Found comes from: the one --restore named, the
// pending one the run wrote back, else the run's own; empty: none.
std::string CertificateCaptureId(const CUpgradeApp& app);

// The canonical text of the certificate's facts: "key: value" lines, the
// items and the matrix rows last.
std::string CertificateFacts(const CUpgradeApp& app, const RunFacts& facts, const std::string& strRun,
                             const std::string& strEndedUtc);

// The certificate's HTML, made from the facts alone.
std::string CertificateHtml(const std::string& strFacts);
// The facts embedded in a certificate and the hash it names; nullopt when
// the text holds none.
std::optional<std::string> EmbeddedFacts(const std::string& strHtml);
std::string EmbeddedFactsHash(const std::string& strHtml);
std::string FactsHash(const std::string& strFacts);
// The value of a key of the facts; empty when there is none.
std::string FactValue(const std::string& strFacts, const std::string& strKey);

// The data home's sondrel/certificates/.
std::string CertificateFolder();
// The name of the archive entry's record of a run's facts.
std::string CertificateRecordName(const std::string& strRun);

// Writes the HTML and the PDF beside it and returns the HTML's path; empty
// with strProblem when the HTML cannot be written. A PDF that cannot be made
// is said in strProblem too, the HTML's path still returned.
std::string WriteCertificateFiles(const std::string& strFacts, std::string& strProblem);

// The whole of it for a run: the files, and with bKeep the facts kept with
// the run's archive entry. Empty when the run did not touch the instrument.
std::string WriteRunCertificate(const CUpgradeApp& app, const RunFacts& facts, const std::string& strRun, bool bKeep,
                                std::string& strProblem);

class CCaptureArchive;
struct ArchivedSet;
// The entry of that ID in the archive of real instruments or the simulated
// ones; archive is set to the one that holds it.
std::optional<ArchivedSet> FindArchivedCapture(const std::string& strId, CCaptureArchive& archive);

// The instrument's runs in the history, a line each, or why there are none
// to show.
std::string InstrumentHistoryText(const CUpgradeApp& app);
