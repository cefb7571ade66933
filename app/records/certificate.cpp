/*
 * Gathers what a run found in an instrument and what it left there into one plain text of "key:
 * value" lines, then renders that text as an HTML page and, through a pluggable writer, a PDF.
 * WriteRunCertificate drives this: CertificateFacts builds the text, the capture's archive gets a
 * copy if asked, and WriteCertificateFiles writes the page. The page is made from the text alone
 * and carries it with its SHA-256, so EmbeddedFacts and EmbeddedFactsHash can take both out again.
 * The code that writes the lines and the code that parses them must change together.
 */
#include "app/records/certificate.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <utility>
#include <vector>

#include "app/records/run_history.h"
#include "app/records/run_log.h"
#include "session/upgrade_app.h"
#include "backup/backup_file_names.h"
#include "backup/capture_archive.h"
#include "platform/clock.h"
#include "platform/durable_files.h"
#include "platform/last_error.h"
#include "platform/private_directories.h"
#include "platform/sha256.h"
#include "platform/user_dirs.h"
#include "platform/utc_time.h"
#include "protocol/matrix_rows.h"
#include "backup/nvram_items.h"

namespace {

// Shared by the whole process and read without a lock in WriteCertificateFiles, so it has to be
// set before a certificate is written.
CertificatePdfWriter g_pfnPdfWriter = nullptr;

constexpr const char* kFactsHeader = "sondrel certificate\n";
// CertificateFacts writes this key and the next, and CertificateHtml picks the table rows out by
// them; other keys end up in the table of plain facts.
constexpr const char* kItemKey = "item";
constexpr const char* kMatrixKey = "matrix row";
// Splits the columns inside a value. A column that itself held this text would give ParseItemLine
// too many parts, and the row would be shown as a plain fact.
constexpr const char* kSeparator = " | ";
// This mark and the next are both written into the page and searched for when it is read back.
// Changing either makes pages already on disk unreadable to EmbeddedFacts or EmbeddedFactsHash.
constexpr const char* kFactsOpen = "<pre id=\"facts\">";
constexpr const char* kHashOpen = "<code id=\"facts-sha256\">";
constexpr const char* kRecordPrefix = "certificate-";
// Only the digest is wanted of a file, none of its head.
constexpr size_t kHashHeadBytes = 0;

// Two lowercase digits a byte with no gaps, so 0x0a 0xff gives "0aff". Grouped knows hex by
// exactly this lowercase alphabet.
std::string Hex(const std::vector<uint8_t>& vecBytes) {
    std::string strText;
    // Two digits and the terminating zero.
    char szByte[3];
    for (const uint8_t nByte : vecBytes) {
        std::snprintf(szByte, sizeof szByte, "%02x", nByte);
        strText += szByte;
    }
    return strText;
}

std::string HashOfBytes(const std::string& strBytes) {
    platform::CSha256 sha;
    sha.Update(strBytes.data(), strBytes.size());
    return platform::Sha256Text(sha.Final());
}

// A file that cannot be hashed puts "not readable" in the facts in place of a digest, so one bad
// file does not stop the certificate.
std::string HashOfFile(const std::string& strPath) {
    platform::FileHash hash;
    return platform::HashFile(strPath, kHashHeadBytes, hash) ? platform::Sha256Text(hash.digest) : "not readable";
}

std::string Joined(const std::vector<std::string>& vecParts) {
    std::string strText;
    for (const std::string& strPart : vecParts) {
        strText += (strText.empty() ? "" : ", ") + strPart;
    }
    return strText.empty() ? "none" : strText;
}

// Puts a word where a value is empty, so the fact's line still says something after its colon.
std::string OrNone(const std::string& strValue, const char* pszNone = "none") {
    return strValue.empty() ? pszNone : strValue;
}

// The records of an archived calibration file, by item name, in file order.
std::vector<std::pair<std::string, std::vector<uint8_t>>> FoundItems(const std::string& strPath) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> vecItems;
    std::vector<BackupRecord> vecRecords;
    ReadArchivedRecords(strPath, vecRecords);
    CNvramItemTable items;
    for (const BackupRecord& record : vecRecords) {
        vecItems.emplace_back(items.FindById(record.nId)->name, record.vecData);
    }
    return vecItems;
}

// Drops a trailing carriage return and skips blank lines, so text with either line ending gives
// the same result. Positions in the result therefore count only the lines that hold something.
std::vector<std::string> Lines(const std::string& strText) {
    std::vector<std::string> vecLines;
    std::istringstream in(strText);
    for (std::string strLine; std::getline(in, strLine);) {
        if (!strLine.empty() && strLine.back() == '\r') {
            strLine.pop_back();
        }
        if (!strLine.empty()) {
            vecLines.push_back(strLine);
        }
    }
    return vecLines;
}

// The capture file and the instrument write a row in different notations, so both are parsed and
// the values compared, not the text. A line that fails to parse counts as not the same.
bool SameMatrixRow(const std::string& strFileLine, const std::string& strShown) {
    MatrixRow kept;
    MatrixRow shown;
    return ParseMatrixFileLine(strFileLine.c_str(), kept) && ParseMatrixRowLine(strShown.c_str(), shown) &&
           kept == shown;
}

// One row of the calibration or matrix table. The found and left columns hold either the data or a
// phrase such as "not captured" or "not read back", and the state is "equal", "differs" or "not
// read back".
struct ItemRow {
    std::string strName;
    std::string strFound;
    std::string strLeft;
    std::string strState;
};

// Gives, for example, "item: X | found 0aff | left 0aff | equal". ParseItemLine undoes it, so the
// words "found " and "left " and the column order must match there.
std::string ItemLine(const char* pszKey, const ItemRow& row) {
    return std::string(pszKey) + ": " + row.strName + kSeparator + "found " + row.strFound + kSeparator + "left " +
           row.strLeft + kSeparator + row.strState + "\n";
}

// Returns at least one part, since the text after the last separator is always added, even when
// empty: "a | b" gives "a" and "b", and an empty text gives one empty part. The separator must not
// be empty, or the search would never move on.
std::vector<std::string> Split(const std::string& strText, const std::string& strSeparator) {
    std::vector<std::string> vecParts;
    size_t nStart = 0;
    for (size_t nAt; (nAt = strText.find(strSeparator, nStart)) != std::string::npos;) {
        vecParts.push_back(strText.substr(nStart, nAt - nStart));
        nStart = nAt + strSeparator.size();
    }
    vecParts.push_back(strText.substr(nStart));
    return vecParts;
}

std::optional<ItemRow> ParseItemLine(const std::string& strValue) {
    const std::vector<std::string> vecParts = Split(strValue, kSeparator);
    // Exactly four columns with their lead words, or the line is no row at all; the caller then
    // keeps it as a plain fact and does not lose it.
    if (vecParts.size() != 4 || !vecParts[1].starts_with("found ") || !vecParts[2].starts_with("left ")) {
        return std::nullopt;
    }
    // 6 and 5 are the lengths of "found " and "left ". An item with no bytes leaves an empty
    // string here, which Grouped shows as "(empty)".
    return ItemRow{vecParts[0], vecParts[1].substr(6), vecParts[2].substr(5), vecParts[3]};
}

std::string Escaped(const std::string& strText) {
    std::string strOut;
    for (const char ch : strText) {
        switch (ch) {
            case '<': strOut += "&lt;"; break;
            case '>': strOut += "&gt;"; break;
            case '&': strOut += "&amp;"; break;
            case '"': strOut += "&quot;"; break;
            default: strOut += ch;
        }
    }
    return strOut;
}

// Undoes Escaped in a single pass, so text it has produced is not decoded again: "&amp;lt;"
// becomes "&lt;" and not "<". An ampersand that starts none of the four entities is copied as it
// stands.
std::string Unescaped(const std::string& strText) {
    std::string strOut;
    for (size_t i = 0; i < strText.size(); ++i) {
        bool bEntity = false;
        for (const auto& [pszEntity, ch] :
             {std::pair{"&lt;", '<'}, std::pair{"&gt;", '>'}, std::pair{"&quot;", '"'}, std::pair{"&amp;", '&'}}) {
            const std::string_view entity(pszEntity);
            if (strText.compare(i, entity.size(), entity) == 0) {
                strOut += ch;
                // One less than the entity's length, because the loop's own increment takes the
                // last step.
                i += entity.size() - 1;
                bEntity = true;
                break;
            }
        }
        if (!bEntity) {
            strOut += strText[i];
        }
    }
    return strOut;
}

// Long hex in groups of four bytes, so a table cell can wrap it.
std::string Grouped(const std::string& strHex) {
    // Phrases such as "not read back" and other text with a character outside lowercase hex are
    // escaped and left ungrouped. What passes this test holds only hex digits and needs no
    // escaping.
    if (strHex.find_first_not_of("0123456789abcdef") != std::string::npos) {
        return Escaped(strHex);
    }
    std::string strOut;
    // Eight digits are four bytes, so "0011223344" becomes "00112233 44".
    for (size_t i = 0; i < strHex.size(); i += 8) {
        strOut += (i > 0 ? " " : "") + strHex.substr(i, 8);
    }
    return strOut.empty() ? "(empty)" : strOut;
}

}  // namespace

// Passing null switches the PDF off again, and the HTML is then written alone.
void SetCertificatePdfWriter(CertificatePdfWriter pfnWriter) { g_pfnPdfWriter = pfnWriter; }

// Any one of the three is enough: a capture was archived, a download started or a restore began.
// WriteRunCertificate makes no certificate without one of them.
bool RunTouchedInstrument(const CUpgradeApp& app) {
    const UpgradeOutcome& outcome = app.m_outcome;
    return !outcome.strArchiveId.empty() || outcome.bDownloadStarted || outcome.bRestoreBegun;
}

// The order matters: a set being restored comes first, then a pending one the run took up, and
// only then the run's own capture. The result is empty when the chosen id is, and callers check
// for that before searching.
std::string CertificateCaptureId(const CUpgradeApp& app) {
    if (!app.m_strRestoreId.empty()) {
        return app.m_strRestoreId;
    }
    return app.m_bPendingTaken ? app.m_strPendingId : app.m_outcome.strArchiveId;
}

// Searches the archive for real instruments before the simulated one. The caller's archive object
// is replaced on the way, and on success it is the one that holds the set, which
// WriteRunCertificate needs in order to add its record there.
std::optional<ArchivedSet> FindArchivedCapture(const std::string& strId, CCaptureArchive& archive) {
    for (const bool bSimulated : {false, true}) {
        archive = CCaptureArchive::For(bSimulated);
        if (std::optional<ArchivedSet> set = archive.Find(strId)) {
            return set;
        }
    }
    return std::nullopt;
}

// Writes the header, the single facts, then the calibration and matrix rows. The text is hashed
// and embedded as it is, so a change to a key, to the order or to the spacing changes the hash.
std::string CertificateFacts(const CUpgradeApp& app, const RunFacts& facts, const std::string& strRun,
                             const std::string& strEndedUtc) {
    const UpgradeOutcome& outcome = app.m_outcome;
    std::string strText = kFactsHeader;
    const auto fnLine = [&strText](const char* pszKey, const std::string& strValue) {
        strText += std::string(pszKey) + ": " + strValue + "\n";
    };
    CCaptureArchive archive;
    const std::string strCaptureId = CertificateCaptureId(app);
    // Stays empty when there is no id or the archive lacks it. The facts are still written then,
    // with "none" or "not captured" where the capture would be described.
    const std::optional<ArchivedSet> set =
        strCaptureId.empty() ? std::nullopt : FindArchivedCapture(strCaptureId, archive);
    fnLine("run", strRun);
    fnLine("model", OrNone(facts.strModel, "not known"));
    fnLine("serial number", OrNone(facts.strSerialNumber, "not known"));
    fnLine("firmware before", OrNone(facts.strFirmwareBefore, "not read"));
    fnLine("firmware after", OrNone(facts.strFirmwareAfter, "not read"));
    fnLine("outcome", facts.strOutcome);
    fnLine("exit code", std::to_string(facts.nExitCode));
    fnLine("reason", OrNone(facts.strReason));
    fnLine("program", facts.strProgram);
    fnLine("package", facts.strPackage);
    std::vector<std::string> vecPackageFiles = platform::ListDirectory(app.m_strPackageDir);
    // Sorted so that the text, and with it the hash, does not depend on the order in which the
    // folder is listed.
    std::sort(vecPackageFiles.begin(), vecPackageFiles.end());
    for (const std::string& strName : vecPackageFiles) {
        const std::string strPath = app.m_strPackageDir + "/" + strName;
        // Names that start with a dot are left out, as is anything NonFileObjectAt reports as not
        // a plain file.
        if (strName.front() != '.' && platform::NonFileObjectAt(strPath).empty()) {
            fnLine("package file", strName + kSeparator + HashOfFile(strPath));
        }
    }
    fnLine("not restored", Joined(outcome.vecNotRestored));
    fnLine("not confirmed", Joined(outcome.vecUnconfirmed));
    // Only the three line settings are filled in, so that the same DescribeLineSettings words the
    // state before and after and the two lines can be compared.
    BackupIdentity after;
    after.nBaudRate = app.m_nBaudRate;
    after.nParity = app.m_nParity;
    after.nStopBits = app.m_nStopBits;
    fnLine("line settings before", set ? OrNone(DescribeLineSettings(set->identity), "not known") : "not captured");
    fnLine("line settings after", OrNone(DescribeLineSettings(after), "not known"));
    fnLine("archive", set ? set->strId : "none");
    fnLine("started", facts.strStartedUtc);
    fnLine("ended", strEndedUtc);
    const std::string strCalibration = set ? set->strFolder + "/" + kCalibrationFileName : std::string();
    const std::string strMatrix = set ? set->strFolder + "/" + kTransformFileName : std::string();
    // "none" means the set has no such file, while a file that should be there but cannot be read
    // gives "not readable".
    fnLine("capture sha256", set && set->bHasCalibration ? HashOfFile(strCalibration) : "none");
    fnLine("capture matrix sha256", set && set->bHasMatrix ? HashOfFile(strMatrix) : "none");
    fnLine("log", OrNone(facts.strLog));
    // The digest covers the log as it stands at this moment; lines added to it later no longer
    // match.
    fnLine("log sha256", facts.strLog.empty() ? "none" : HashOfFile(facts.strLog));

    // Items that did not come back first, then the others as captured.
    std::vector<ItemRow> vecItems;
    // Returns null for an item that was not read back, which keeps it apart from one read back
    // with no bytes. The pointer leads into the outcome and is not owned.
    const auto fnReadBack = [&outcome](const std::string& strName) -> const std::vector<uint8_t>* {
        for (const auto& [strItem, vecBytes] : outcome.vecReadBack) {
            if (strItem == strName) {
                return &vecBytes;
            }
        }
        return nullptr;
    };
    std::vector<std::string> vecFoundNames;
    if (set && set->bHasCalibration) {
        for (const auto& [strName, vecBytes] : FoundItems(strCalibration)) {
            const std::vector<uint8_t>* pLeft = fnReadBack(strName);
            vecItems.push_back({strName, Hex(vecBytes), pLeft ? Hex(*pLeft) : "not read back",
                                !pLeft               ? "not read back"
                                : *pLeft == vecBytes ? "equal"
                                                     : "differs"});
            vecFoundNames.push_back(strName);
        }
    }
    // Items read back but absent from the capture are added too. With nothing to compare them to
    // they count as "differs", and without a captured calibration that is the state of all items
    // read back.
    for (const auto& [strName, vecBytes] : outcome.vecReadBack) {
        if (std::find(vecFoundNames.begin(), vecFoundNames.end(), strName) == vecFoundNames.end()) {
            vecItems.push_back({strName, "not captured", Hex(vecBytes), "differs"});
        }
    }
    // An item listed as not restored moves to the front even if its bytes are equal. The partition
    // is stable, so A equal, B differs, C equal, D not read back becomes B, D, A, C.
    std::stable_partition(vecItems.begin(), vecItems.end(), [&outcome](const ItemRow& row) {
        return std::find(outcome.vecNotRestored.begin(), outcome.vecNotRestored.end(), row.strName) !=
                   outcome.vecNotRestored.end() ||
               row.strState != "equal";
    });
    for (const ItemRow& row : vecItems) {
        strText += ItemLine(kItemKey, row);
    }
    std::string strMatrixBytes;
    // Without a captured matrix that can be read, no matrix rows are written, not even for rows
    // that were read back.
    if (set && set->bHasMatrix && platform::ReadSmallFile(strMatrix, kMaxCaptureBytes, strMatrixBytes)) {
        const std::vector<std::string> vecFound = Lines(strMatrixBytes);
        const std::vector<std::string>& vecLeft = outcome.vecMatrixReadBack;
        // Runs to the longer of the two lists so that a surplus row on either side shows. With
        // three rows found and two left, row 3 is "not read back"; the other way round it is "not
        // captured" and "differs". Rows are numbered from 1.
        for (size_t i = 0; i < std::max(vecFound.size(), vecLeft.size()); ++i) {
            const bool bFound = i < vecFound.size();
            const bool bLeft = i < vecLeft.size();
            const char* pszState = !bLeft                                             ? "not read back"
                                   : bFound && SameMatrixRow(vecFound[i], vecLeft[i]) ? "equal"
                                                                                      : "differs";
            strText += ItemLine(kMatrixKey, {std::to_string(i + 1), bFound ? vecFound[i] : "not captured",
                                             bLeft ? vecLeft[i] : "not read back", pszState});
        }
    }
    return strText;
}

// Gives the value of the first line with this key. The colon is part of the match, so "log" does
// not pick up "log sha256". A missing key and an empty value both come back as an empty string.
std::string FactValue(const std::string& strFacts, const std::string& strKey) {
    const std::string strMark = strKey + ": ";
    for (const std::string& strLine : Lines(strFacts)) {
        if (strLine.starts_with(strMark)) {
            return strLine.substr(strMark.size());
        }
    }
    return {};
}

// Hashes the text before escaping, header and final newline included. For an unchanged page, the
// hash of what EmbeddedFacts returns therefore equals what EmbeddedFactsHash returns.
std::string FactsHash(const std::string& strFacts) { return HashOfBytes(strFacts); }

// Works from the facts text alone, with no look at the run or the disk, so the same facts give the
// same page. Values from the facts go through Escaped or Grouped before they enter the markup.
std::string CertificateHtml(const std::string& strFacts) {
    const std::vector<std::string> vecLines = Lines(strFacts);
    std::vector<std::pair<std::string, std::string>> vecFields;
    std::vector<ItemRow> vecItems;
    std::vector<ItemRow> vecRows;
    std::vector<std::pair<std::string, std::string>> vecFiles;
    for (const std::string& strLine : vecLines) {
        // Splits at the first colon and space, so "reason: x: y" keeps "x: y" as its value. The
        // header line has none and is skipped.
        const size_t nColon = strLine.find(": ");
        if (nColon == std::string::npos) {
            continue;
        }
        const std::string strKey = strLine.substr(0, nColon);
        const std::string strValue = strLine.substr(nColon + 2);
        const std::optional<ItemRow> row =
            strKey == kItemKey || strKey == kMatrixKey ? ParseItemLine(strValue) : std::nullopt;
        if (row) {
            (strKey == kItemKey ? vecItems : vecRows).push_back(*row);
        } else if (const std::vector<std::string> vecFile = Split(strValue, kSeparator);
                   strKey == "package file" && vecFile.size() == 2) {
            vecFiles.emplace_back(vecFile[0], vecFile[1]);
        } else {
            vecFields.emplace_back(strKey, strValue);
        }
    }
    const std::string strModel = FactValue(strFacts, "model");
    const std::string strSerial = FactValue(strFacts, "serial number");
    // Compared as text, so facts without an exit code also count as a failed run.
    const bool bFailed = FactValue(strFacts, "exit code") != "0";
    std::string strHtml =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>As Found / As Left: " +
        Escaped(strModel) + " S/N " + Escaped(strSerial) +
        "</title>\n<style>\nbody { font-family: sans-serif; font-size: 10pt; }\n"
        "table { border-collapse: collapse; margin-bottom: 12pt; }\n"
        "th, td { border: 1px solid #888; padding: 3px; text-align: left; vertical-align: top; }\n"
        ".failed { color: #b00; font-weight: bold; }\n.differs { color: #b00; }\n"
        "code, pre { font-family: monospace; font-size: 8pt; }\npre { white-space: pre-wrap; "
        "}\n</style>\n</head>\n<body>\n";
    strHtml +=
        "<h1>As Found / As Left certificate</h1>\n<p>" + Escaped(strModel) + " S/N " + Escaped(strSerial) + "</p>\n";
    if (bFailed) {
        strHtml +=
            "<p class=\"failed\">This run did not complete: " + Escaped(FactValue(strFacts, "outcome")) + "</p>\n";
    }
    // Leaves the table open after its heading row; whoever calls it adds the rows and the closing
    // tag.
    const auto fnOpenTable = [&strHtml](std::initializer_list<const char*> headings) {
        strHtml += "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">\n<tr>";
        for (const char* pszHeading : headings) {
            strHtml += std::string("<th>") + pszHeading + "</th>";
        }
        strHtml += "</tr>\n";
    };
    fnOpenTable({"Fact", "Value"});
    for (const auto& [strKey, strValue] : vecFields) {
        strHtml += "<tr><td>" + Escaped(strKey) + "</td><td>" + Escaped(strValue) + "</td></tr>\n";
    }
    strHtml += "</table>\n<h2>Package files</h2>\n";
    fnOpenTable({"File", "SHA-256"});
    for (const auto& [strName, strHash] : vecFiles) {
        strHtml += "<tr><td>" + Escaped(strName) + "</td><td><code>" + Escaped(strHash) + "</code></td></tr>\n";
    }
    strHtml += "</table>\n";
    // An empty list gets a sentence under its heading, so the reader sees that the part was
    // considered and not forgotten.
    const auto fnRows = [&](const char* pszTitle, const char* pszFirst, const std::vector<ItemRow>& vecShown) {
        strHtml += std::string("<h2>") + pszTitle + "</h2>\n";
        if (vecShown.empty()) {
            strHtml += "<p>None in this run's capture.</p>\n";
            return;
        }
        fnOpenTable({pszFirst, "As Found", "As Left", "State"});
        for (const ItemRow& row : vecShown) {
            // Whatever is not "equal" is marked, so "not read back" stands out just as "differs"
            // does.
            const char* pszClass = row.strState == "equal" ? "" : " class=\"differs\"";
            strHtml += "<tr><td>" + Escaped(row.strName) + "</td><td><code>" + Grouped(row.strFound) +
                       "</code></td><td><code>" + Grouped(row.strLeft) + "</code></td><td" + pszClass + ">" +
                       Escaped(row.strState) + "</td></tr>\n";
        }
        strHtml += "</table>\n";
    };
    fnRows("Calibration items (NVRAM)", "Item", vecItems);
    fnRows("Transformation matrix", "Row", vecRows);
    strHtml += "<h2>Engineer</h2>\n";
    fnOpenTable({"Name", "Signature", "Date"});
    // Room to write in, on paper as on the screen.
    strHtml +=
        "<tr><td width=\"220\">&nbsp;<br>&nbsp;<br>&nbsp;</td><td width=\"220\">&nbsp;</td>"
        "<td width=\"120\">&nbsp;</td></tr>\n</table>\n";
    // Escaping turns each "<" and quote in the facts into an entity, so no value can contain the
    // opening mark or end the block early. EmbeddedFacts relies on this when it stops at the first
    // closing tag.
    strHtml += "<h2>Facts</h2>\n" + std::string(kFactsOpen) + Escaped(strFacts) +
               "</pre>\n<p>Facts SHA-256: " + kHashOpen + FactsHash(strFacts) + "</code></p>\n</body>\n</html>\n";
    return strHtml;
}

// Returns no value if either end of the block is missing, which differs from a block that is
// present but empty.
std::optional<std::string> EmbeddedFacts(const std::string& strHtml) {
    const size_t nOpen = strHtml.find(kFactsOpen);
    if (nOpen == std::string::npos) {
        return std::nullopt;
    }
    const size_t nStart = nOpen + std::string_view(kFactsOpen).size();
    const size_t nEnd = strHtml.find("</pre>", nStart);
    if (nEnd == std::string::npos) {
        return std::nullopt;
    }
    return Unescaped(strHtml.substr(nStart, nEnd - nStart));
}

// Returns the digest as the page states it, without computing anything; an empty string means the
// page has no complete mark.
std::string EmbeddedFactsHash(const std::string& strHtml) {
    const size_t nOpen = strHtml.find(kHashOpen);
    if (nOpen == std::string::npos) {
        return {};
    }
    const size_t nStart = nOpen + std::string_view(kHashOpen).size();
    const size_t nEnd = strHtml.find("</code>", nStart);
    return nEnd == std::string::npos ? std::string() : strHtml.substr(nStart, nEnd - nStart);
}

// Ends in a slash because WriteCertificateFiles appends the file name directly.
std::string CertificateFolder() { return platform::GetDataHome() + "sondrel/certificates/"; }

std::string CertificateRecordName(const std::string& strRun) { return kRecordPrefix + strRun; }

// Returns the path of the HTML file, or an empty string when the folder or that file could not be
// made. A failed PDF still returns the path but sets strProblem, so a caller has to look at both.
std::string WriteCertificateFiles(const std::string& strFacts, std::string& strProblem) {
    strProblem.clear();
    const std::string strFolder = CertificateFolder();
    if (!platform::MakePrivateDirectories(strFolder)) {
        strProblem =
            "cannot keep a certificate in " + strFolder + ": " + platform::SystemMessageText(platform::GetLastError());
        return {};
    }
    const std::string strSerial = FactValue(strFacts, "serial number");
    // Only a serial number made wholly of digits goes into the file name; "not known" or anything
    // with other characters, a slash among them, becomes "unknown". Serial 1234 and run R give
    // "1234-R.html".
    const std::string strStem = strFolder +
                                (strSerial.find_first_not_of("0123456789") == std::string::npos && !strSerial.empty()
                                     ? strSerial
                                     : std::string("unknown")) +
                                "-" + FactValue(strFacts, "run");
    const std::string strHtml = CertificateHtml(strFacts);
    if (!platform::WriteFileDurably(strStem + ".html", strHtml)) {
        strProblem = "cannot write the certificate " + strStem +
                     ".html: " + platform::SystemMessageText(platform::GetLastError());
        return {};
    }
    // A program without a writer (a test's) makes the HTML alone.
    if (std::string strError; g_pfnPdfWriter && !g_pfnPdfWriter(strHtml, strStem + ".pdf", strError)) {
        strProblem = "cannot write the certificate's PDF " + strStem + ".pdf: " + strError;
    }
    return strStem + ".html";
}

// Returns an empty path with no problem set when the run did not touch the instrument. With bKeep
// false the archive gets no record, but the files are still written.
std::string WriteRunCertificate(const CUpgradeApp& app, const RunFacts& facts, const std::string& strRun, bool bKeep,
                                std::string& strProblem) {
    strProblem.clear();
    if (!RunTouchedInstrument(app)) {
        return {};
    }
    // Built once and used for both the archive record and the page, so the two hold the same text.
    // The end time is the moment of this call.
    const std::string strFacts =
        CertificateFacts(app, facts, strRun, platform::FormatUtc(platform::GetCalendarSeconds(), false));
    CCaptureArchive archive;
    const std::string strCaptureId = CertificateCaptureId(app);
    if (const std::optional<ArchivedSet> set =
            !bKeep || strCaptureId.empty() ? std::nullopt : FindArchivedCapture(strCaptureId, archive)) {
        // Uses the archive that FindArchivedCapture has just filled in, so the search must come
        // first. A failure here is noted and the files are written all the same.
        if (std::string strError; !archive.AddRunRecord(*set, CertificateRecordName(strRun), strFacts, strError)) {
            strProblem = strError;
        }
    }
    // A string of its own, because WriteCertificateFiles clears the one it is given and would wipe
    // out the archive's message. If both steps fail, the two messages are joined with "; ".
    std::string strFileProblem;
    const std::string strPath = WriteCertificateFiles(strFacts, strFileProblem);
    if (!strFileProblem.empty()) {
        strProblem += (strProblem.empty() ? "" : "; ") + strFileProblem;
    }
    return strPath;
}

// Always returns text to show: the history, the reason it could not be read, or a hint when the
// serial number is unknown.
std::string InstrumentHistoryText(const CUpgradeApp& app) {
    // A negative number stands for a serial number not known; zero is looked up like any other.
    if (app.m_nSerialNumber < 0) {
        return "The instrument's serial number is not known.\nsondrel --history lists every run.";
    }
    std::vector<HistoryRecord> vecRecords;
    std::string strProblem;
    if (!CRunHistory().Read(std::to_string(app.m_nSerialNumber), vecRecords, strProblem)) {
        return strProblem;
    }
    return FormatHistory(vecRecords);
}
