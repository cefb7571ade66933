// The certificate of a run from its facts: what did not come back is named
// first, the page needs nothing outside itself, it can be written again from
// the archive, and a certificate changed anywhere is told apart.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>

#include "app/records/certificate.h"
#include "app/records/certificate_check.h"
#include "app/records/run_log.h"
#include "session/upgrade_app.h"
#include "backup/capture_archive.h"
#include "platform/durable_files.h"
#include "protocol/matrix_rows.h"
#include "support/env_scope.h"
#include "support/scoped_folder.h"

namespace {

// Binary mode keeps line ends as they are, so two reads can be compared byte for byte. A file that
// cannot be opened gives an empty string, not an error.
std::string ReadWhole(const std::string& strPath) {
    std::ifstream in(strPath, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A listing line of the instrument: the row's four numbers from its 41st
// character on.
std::string ListedRow(const MatrixRow& row) {
    // Each number brings its own leading blank after the 40 of filler: {1, 2, 3, 4} gives 40
    // blanks and then " 1 2 3 4".
    std::string strLine(40, ' ');
    for (const int32_t nValue : row) {
        strLine += " " + std::to_string(nValue);
    }
    return strLine;
}

// Holds one finished run in which two things came back changed: the serial number and the third
// matrix row. The tests share these facts, so a change to a value here changes the texts they
// expect.
class CertificateTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string strFolder = m_folder.Path();
        std::filesystem::create_directories(strFolder + "/package");
        ASSERT_TRUE(platform::WriteFileDurably(strFolder + "/package/setup.ini", "[Setup]\nUnit=Stalwart\n"));
        ASSERT_TRUE(platform::WriteFileDurably(strFolder + "/package/os.a0", "S0\n"));
        // Serial Parameters (6) and Serial Number (17).
        const std::string strCalibration = strFolder + "/halvard_flash.tmp";
        // The length is given because the data holds zero bytes: without it the string would end
        // after the first five. The values 010203 and 3230 are the ones the certificate later
        // shows as found.
        ASSERT_TRUE(platform::WriteFileDurably(strCalibration, std::string("\x06\x03\x01\x02\x03\x00"
                                                                           "\x11\x02\x32\x30\x00",
                                                                           11)));
        std::string strMatrix;
        for (int32_t nRow = 1; nRow <= 4; ++nRow) {
            strMatrix += FormatMatrixFileLine({nRow, 2, 3, 4});
        }
        ASSERT_TRUE(platform::WriteFileDurably(strFolder + "/halvard_xform.tmp", strMatrix));
        BackupIdentity identity;
        identity.strSerialNumber = "2014";
        identity.strModel = "Stalwart";
        identity.strCapture = "items";
        identity.nBaudRate = 9600;
        std::string strError;
        // The capture has to be stored before the facts are made. The outcome below carries only
        // the values read back; the found ones are reached through this archive id.
        m_strId = CCaptureArchive().Store(identity, strCalibration, strFolder + "/halvard_xform.tmp", strError);
        ASSERT_FALSE(m_strId.empty()) << strError;

        m_app.m_strPackageDir = strFolder + "/package";
        m_app.m_nBaudRate = 9600;
        UpgradeOutcome& outcome = m_app.m_outcome;
        outcome.strArchiveId = m_strId;
        outcome.bDownloadStarted = true;
        outcome.vecNotRestored = {"Serial Number"};
        outcome.NoteReadBack("Serial Parameters", {1, 2, 3});
        // The archive has 3230 for this item and the read-back has 3239, which makes it the one
        // item that differs.
        outcome.NoteReadBack("Serial Number", {0x32, 0x39});
        for (int32_t nRow = 1; nRow <= 4; ++nRow) {
            // Row 3 comes back as 3 2 9 4 where the archive has 3 2 3 4; the other rows are equal.
            outcome.vecMatrixReadBack.push_back(ListedRow({nRow, 2, nRow == 3 ? 9 : 3, 4}));
        }
        m_facts.strModel = "Stalwart";
        m_facts.strSerialNumber = "2014";
        m_facts.strOutcome = "Firmware installed, but not everything was restored";
        m_facts.nExitCode = 5;
        m_facts.strStartedUtc = "2027-01-04T03:00:00Z";
        m_strFacts = CertificateFacts(m_app, m_facts, "20270104T030000Z-42", "2027-01-04T03:01:00Z");
    }
    // Uses EXPECT because the ASSERT macros cannot stand in a function that returns a value. An
    // empty path is the sign of a failed write.
    std::string WriteIt() {
        std::string strProblem;
        const std::string strPath = WriteRunCertificate(m_app, m_facts, "20270104T030000Z-42", true, strProblem);
        EXPECT_FALSE(strPath.empty()) << strProblem;
        return strPath;
    }

    // Members are built in the order of declaration, and the data folder below is made from this
    // path, so this one must stay first. Both are in place before SetUp stores the capture.
    CScopedFolder m_folder{"certificate"};
    CEnvScope m_data{"XDG_DATA_HOME", m_folder.Path() + "/data"};
    std::string m_strId;
    CUpgradeApp m_app;
    RunFacts m_facts;
    std::string m_strFacts;
};

TEST_F(CertificateTest, NamesWhatDidNotComeBackFirstAndMarksEveryValue) {
    // The one added skips the line break that was searched for. The text is taken to its end, so
    // the comparison also fails if anything follows the matrix rows.
    const std::string strItems = m_strFacts.substr(m_strFacts.find("\nitem: ") + 1);
    // The third row was listed back with another value.
    std::string strExpected =
        "item: Serial Number | found 3230 | left 3239 | differs\n"
        "item: Serial Parameters | found 010203 | left 010203 | equal\n";
    for (int32_t nRow = 1; nRow <= 4; ++nRow) {
        const std::string strFound = FormatMatrixFileLine({nRow, 2, 3, 4});
        // The file line ends with a line break, which the certificate's row must not have in its
        // middle; the last character is cut off.
        strExpected += "matrix row: " + std::to_string(nRow) + " | found " + strFound.substr(0, strFound.size() - 1) +
                       " | left " + ListedRow({nRow, 2, nRow == 3 ? 9 : 3, 4}) +
                       (nRow == 3 ? " | differs\n" : " | equal\n");
    }
    EXPECT_EQ(strItems, strExpected);
    // A missing "not restored" line fails here too, since npos is larger than any position found.
    EXPECT_LT(m_strFacts.find("not restored: Serial Number\n"), m_strFacts.find("\nitem: "));
    EXPECT_NE(m_strFacts.find("line settings before: 9600 baud, parity None, stop bits 1\n"), std::string::npos);
    EXPECT_NE(m_strFacts.find("package file: os.a0 | "), std::string::npos);
    EXPECT_NE(m_strFacts.find("package file: setup.ini | "), std::string::npos);

    const std::string strHtml = CertificateHtml(m_strFacts);
    // The facts must come back from the page unchanged, whatever escaping the page needs, or the
    // hash below could not be checked against them.
    EXPECT_EQ(EmbeddedFacts(strHtml), m_strFacts);
    EXPECT_EQ(EmbeddedFactsHash(strHtml), FactsHash(m_strFacts));
    EXPECT_NE(strHtml.find("This run did not complete"), std::string::npos);
    // Nothing is fetched from outside the file.
    const std::regex external(R"((src|href)\s*=|url\s*\(|@import|<link|<script|<img|<iframe|<object)",
                              std::regex::icase);
    EXPECT_FALSE(std::regex_search(strHtml, external)) << strHtml;
}

TEST_F(CertificateTest, IsWrittenAgainFromTheArchiveAsItWas) {
    const std::string strPath = WriteIt();
    const std::string strWritten = ReadWhole(strPath);
    // With the file gone, what is read below can only have been written by ReportCertificate, and
    // at the same path.
    std::filesystem::remove(strPath);

    EXPECT_EQ(ReportCertificate(m_strId), 0);
    EXPECT_EQ(ReadWhole(strPath), strWritten);
    EXPECT_EQ(ReportCertificate("2014-19990101T000000Z"), 1);
}

struct ChangeCase {
    const char* pszName;
    std::function<std::string(const std::string& strHtml)> fnChange;
    int nExitCode;
};

// GoogleTest finds this by the argument's type and prints the case's name on a failure in place of
// the raw bytes of the struct.
void PrintTo(const ChangeCase& row, std::ostream* pStream) { *pStream << row.pszName; }

// Changes the first match only, in a copy. A text that is not found is a failure, because the case
// would otherwise check an unchanged certificate.
std::string Replaced(std::string strText, const std::string& strOld, const std::string& strNew) {
    const size_t nAt = strText.find(strOld);
    if (nAt == std::string::npos) {
        ADD_FAILURE() << "the certificate has no \"" << strOld << "\"";
        return strText;
    }
    return strText.replace(nAt, strOld.size(), strNew);
}

// The first case writes the certificate back unchanged and expects 0, which shows that the 1 of
// the others comes from the change and not from the rewriting.
const ChangeCase kChanges[] = {
    {"None", [](const std::string& strHtml) { return strHtml; }, 0},
    {"AValueOnThePage",
     [](const std::string& strHtml) { return Replaced(strHtml, "<td>exit code</td><td>5", "<td>exit code</td><td>0"); },
     1},
    {"AValueOfTheFacts",
     [](const std::string& strHtml) { return Replaced(strHtml, "left 3239 | differs", "left 3230 | equal"); }, 1},
    // Page, facts and hash made anew: only the archive's copy tells.
    {"TheWholeCertificateMadeAnew",
     [](const std::string& strHtml) {
         // The dereference needs a page with facts in it, which holds for the certificate just
         // written.
         return CertificateHtml(Replaced(*EmbeddedFacts(strHtml), "exit code: 5", "exit code: 0"));
     },
     1},
    {"NoFacts", [](const std::string& strHtml) { return Replaced(strHtml, "<pre id=\"facts\">", "<pre>"); }, 1},
};

// Takes WithParamInterface and not TestWithParam, because CertificateTest already brings the Test
// base and a second one would clash.
class CertificateChangeTest : public CertificateTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(CertificateChangeTest, IsToldByTheCheck) {
    const std::string strPath = WriteIt();
    ASSERT_TRUE(platform::WriteFileDurably(strPath, GetParam().fnChange(ReadWhole(strPath))));

    EXPECT_EQ(CheckCertificate(strPath), GetParam().nExitCode);
}

INSTANTIATE_TEST_SUITE_P(Certificate, CertificateChangeTest, ::testing::ValuesIn(kChanges),
                         [](const auto& row) { return std::string(row.param.pszName); });

}  // namespace
