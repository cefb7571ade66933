// The certificate of a run as the built program writes it: its facts are
// those of the run's own JSON result, however a run that touched the
// instrument ended, and a run that touched nothing has none.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/records/certificate.h"
#include "app/records/certificate_check.h"
#include "app/records/json_fields.h"
#include "app/program.h"
#include "app/records/run_log.h"
#include "support/program_run.h"
#include "platform/files.h"
#include "platform/sha256.h"
#include "platform/testing/scripted_user.h"
#include "platform/text_viewer.h"
#include "support/env_scope.h"
#include "ui/resource_ids.h"

namespace e2e {
namespace {

using Args = std::vector<std::string>;

bool Has(const std::string& strText, const std::string& strPart) { return strText.find(strPart) != std::string::npos; }

// Gathers the value of each line that starts with the key and ": ", in file order, since keys such
// as "item" repeat. The colon belongs to the match, so asking for "log" does not pick up "log
// sha256: ...". For "item", six characters are cut from the front of the line.
std::vector<std::string> FactLines(const std::string& strFacts, const std::string& strKey) {
    std::vector<std::string> vecLines;
    std::istringstream in(strFacts);
    for (std::string strLine; std::getline(in, strLine);) {
        if (strLine.starts_with(strKey + ": ")) {
            vecLines.push_back(strLine.substr(strKey.size() + 2));
        }
    }
    return vecLines;
}

// "a, b" or "none" as the JSON list of the names.
std::string AsJsonList(const std::string& strJoined) {
    std::vector<std::string> vecNames;
    // "none" skips the loop and leaves the list of names empty. For "a, b" the first pass finds
    // the separator at 1, takes "a" and moves to 3; the second finds none, takes the rest and sets
    // the start to the size, which ends the loop.
    for (size_t nStart = 0; strJoined != "none" && nStart < strJoined.size();) {
        const size_t nEnd = strJoined.find(", ", nStart);
        vecNames.push_back(strJoined.substr(nStart, nEnd - nStart));
        nStart = nEnd == std::string::npos ? strJoined.size() : nEnd + 2;
    }
    return JsonList(vecNames);
}

// One row: the options that pick the simulated instrument, added after the options shared by the
// rows, and what the run must then give.
struct CertificateCase {
    const char* pszName;
    Args vecSimulate;
    int nExitCode;
    // The first item line, which names what did not come back; empty: no
    // certificate is written.
    const char* pszFirstItem;
};

// GoogleTest calls this to show a failing row by its name instead of dumping the struct's bytes.
void PrintTo(const CertificateCase& row, std::ostream* pStream) { *pStream << row.pszName; }

const CertificateCase kCases[] = {
    {"Completed", {"--simulate"}, 0, "Feature Data | found 7f95bda40f3ee651533fa825ae9d4c7c | left 7f95bda4"},
    // The serial number is refused on every write: never written, never read back.
    {"AnItemNotRestored",
     {"--simulate=stalwart-16.05?refuse=17:3&baud=115200"},
     5,
     "Serial Number | found 303032303134 | left not read back | not read back"},
    // Identified, then refused before anything was captured or sent.
    {"RefusedAfterIdentification", {"--simulate=golden", "--baud", "9600"}, 1, ""},
};

class CertificateRunTest : public ::testing::TestWithParam<CertificateCase> {
protected:
    // GoogleTest builds a new fixture for each row, so no row works with the CProgramRun object of
    // another.
    CProgramRun m_run;
};

TEST_P(CertificateRunTest, HoldsTheFactsOfTheRunsJson) {
    const CertificateCase& row = GetParam();
    ShortenFirmware(m_run.PackageDir() / "os.a0");
    Args vecArgs = {"--batch", "--dir", m_run.PackageDir().string(), "--json", "--speed", "300"};
    vecArgs.insert(vecArgs.end(), row.vecSimulate.begin(), row.vecSimulate.end());
    const ProgramResult result = m_run.Run(vecArgs);
    ASSERT_EQ(result.nExitCode, row.nExitCode) << result.strErr;
    const std::string& strJson = result.strOut;
    // Checked ahead of the branch below, so it also holds for the refused run, where both sides
    // must be empty.
    EXPECT_EQ(JsonField(strJson, "certificate"), result.strCertificate) << strJson;
    const std::filesystem::path folder = m_run.DataHome() / "sondrel" / "certificates";
    // A refused run must not even create the certificates folder. The rest of the test reads a
    // certificate, so this row ends here.
    if (*row.pszFirstItem == '\0') {
        EXPECT_EQ(result.strCertificate, "");
        EXPECT_FALSE(std::filesystem::exists(folder));
        return;
    }
    ASSERT_FALSE(result.strCertificate.empty()) << result.strErr;
    EXPECT_EQ(std::filesystem::path(result.strCertificate).parent_path(), folder);
    // The extension is replaced on a temporary path, so strCertificate still names the certificate
    // itself, and the PDF must stand beside it under the same stem.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(result.strCertificate).replace_extension(".pdf")));
    const std::optional<std::string> strFacts = EmbeddedFacts(ReadWholeFile(result.strCertificate));
    ASSERT_TRUE(strFacts);

    // The fact's key in the certificate on the left, the JSON field on the right; the spellings
    // differ, as with "archive" and "archive_id".
    const std::pair<const char*, const char*> kSameFields[] = {
        {"model", "model"},
        {"serial number", "serial_number"},
        {"firmware before", "firmware_before"},
        {"firmware after", "firmware_after"},
        {"outcome", "outcome"},
        {"exit code", "exit_code"},
        {"program", "program"},
        {"package", "package"},
        {"archive", "archive_id"},
        {"started", "started"},
        {"log", "log"},
    };
    for (const auto& [pszFact, pszField] : kSameFields) {
        EXPECT_EQ(FactValue(*strFacts, pszFact), JsonField(strJson, pszField)) << pszFact << "\n" << *strFacts;
    }
    // A run without a reason reads as empty from the JSON but is written out as "none" in the
    // facts, so the two cannot be compared directly.
    EXPECT_EQ(FactValue(*strFacts, "reason"),
              JsonField(strJson, "reason").empty() ? "none" : JsonField(strJson, "reason"));
    // The lists are compared as JSON text, so the names must also come in the same order in both
    // places.
    EXPECT_TRUE(Has(strJson, "\"not_restored\": " + AsJsonList(FactValue(*strFacts, "not restored")))) << *strFacts;
    EXPECT_TRUE(Has(strJson, "\"not_confirmed\": " + AsJsonList(FactValue(*strFacts, "not confirmed")))) << *strFacts;
    // Every item captured has its line, what did not come back first; the
    // matrix has its four rows.
    const std::vector<std::string> vecItems = FactLines(*strFacts, "item");
    ASSERT_FALSE(vecItems.empty()) << *strFacts;
    // Only the start of the line is compared, so a row may stop in the middle of a value, as the
    // first one does in its "left" hash.
    EXPECT_TRUE(vecItems.front().starts_with(row.pszFirstItem)) << *strFacts;
    const size_t nCaptured = strJson.find("\"captured\": [");
    // Cut off before the list's closing bracket, so that names from later lists in the JSON are
    // not counted as captured.
    const std::string strCaptured = strJson.substr(nCaptured, strJson.find(']', nCaptured) - nCaptured);
    std::vector<std::string> vecCaptured;
    // Index 12 is the opening bracket, past the quotes of the key itself. With "A" and "B"
    // captured, the quotes of "A" are at 13 and 15, and the next search, from 16, finds the
    // opening quote of "B" at 18.
    for (size_t nOpen = strCaptured.find('"', 12); nOpen != std::string::npos;) {
        const size_t nClose = strCaptured.find('"', nOpen + 1);
        if (const std::string strName = strCaptured.substr(nOpen + 1, nClose - nOpen - 1);
            strName != "transformation matrix") {
            vecCaptured.push_back(strName);
        }
        nOpen = strCaptured.find('"', nClose + 1);
    }
    // Equal counts here, together with the search for each name below, rule out both a missing
    // item and an extra one.
    ASSERT_EQ(vecItems.size(), vecCaptured.size()) << *strFacts << strCaptured;
    for (const std::string& strName : vecCaptured) {
        EXPECT_TRUE(Has(*strFacts, "item: " + strName + " | found ")) << strName << "\n" << *strFacts;
    }
    const std::vector<std::string> vecRows = FactLines(*strFacts, "matrix row");
    ASSERT_EQ(vecRows.size(), 4u) << *strFacts;
    for (const std::string& strRow : vecRows) {
        // This holds for the row with the refused serial number too: its matrix must still have
        // come back unchanged.
        EXPECT_TRUE(strRow.ends_with(" | equal")) << strRow;
    }
    EXPECT_EQ(FactLines(*strFacts, "package file").size(), 3u) << *strFacts;
    EXPECT_NE(FactValue(*strFacts, "log sha256"), "none");
    EXPECT_NE(FactValue(*strFacts, "capture sha256"), "none");
}

// The row's name becomes the end of the test's name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Certificate, CertificateRunTest, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.pszName); });

// The scripted user's failure and the pages it saw, kept past the run that
// owns it.
class CRecordedUser final : public platform::CScriptedUser {
public:
    CRecordedUser(std::string& strFailure, std::vector<int>& vecShown)
        : m_strFailure(strFailure), m_vecShown(vecShown) {}
    // The base class is still whole while this body runs, so its results can be copied out here.
    // Until the user is destroyed, the caller's variables are not filled.
    ~CRecordedUser() override {
        m_strFailure = Failure();
        m_vecShown = Shown();
    }

private:
    // References to the caller's variables, which must outlive this object.
    std::string& m_strFailure;
    std::vector<int>& m_vecShown;
};

// In the window the finish page names the certificate as it comes up and
// its button opens it; the end of the run writes it again with the finished
// log, which the first could not know.
TEST(CertificateWindowRunTest, TheFinishPageNamesItAndTheRunsEndCompletesIt) {
    CProgramRun run;
    ShortenFirmware(run.PackageDir() / "os.a0");
    // RunProgram is called inside the test's own process, so the folders it works with are set in
    // this process's environment, and before the call.
    const CEnvScope tmp("TMPDIR", run.Dir().string());
    const CEnvScope data("XDG_DATA_HOME", run.DataHome().string());
    const CEnvScope state("XDG_STATE_HOME", (run.Dir() / "state").string());
    const std::string strCallers = platform::GetCurrentDirectory();
    // Must exist before the run, as it records the path that the certificate button opens.
    platform::CTextViewerRecorder viewer;
    std::string strDetails;
    std::string strFailure;
    std::vector<int> vecShown;
    const int nExitCode = RunProgram(
        {"--dir", run.PackageDir().string(), "--simulate", "--speed", "300"}, [&](platform::CRealClock&, std::string&) {
            // The run takes ownership of the user and destroys it, so the failure and the pages
            // reach the test only through these two references.
            auto pUser = std::make_unique<CRecordedUser>(strFailure, vecShown);
            pUser->On(kDialogWelcome).Press(platform::WizardButton::Next);
            pUser->On(kDialogConnect)
                .Pick(kConnectPortBox, "COM1  sim://stalwart-16.05?baud=115200  simulated instrument")
                .Click(kConnectButton)
                .Press(platform::WizardButton::Next);
            pUser->On(kDialogSystemConfiguration).Press(platform::WizardButton::Next);
            pUser->On(kDialogFinish)
                .WaitUntil("the details read",
                           [&strDetails](const platform::ScreenView& screen) {
                               // The condition is met at once; it is there to keep the details
                               // text before the certificate is opened and the page is left.
                               strDetails = screen.Text(kFinishDetails);
                               return true;
                           })
                .Click(kFinishCertificate)
                .Press(platform::WizardButton::Finish);
            return std::unique_ptr<platform::CPresenter>(std::move(pUser));
        });
    // Put back before the first assertion, because a failing ASSERT returns from the test at once.
    platform::SetCurrentDirectory(strCallers);

    EXPECT_EQ(nExitCode, 0) << strFailure << " after pages " << ::testing::PrintToString(vecShown);
    ASSERT_EQ(viewer.Paths().size(), 1u) << strDetails << strFailure;
    const std::string& strCertificate = viewer.Paths()[0];
    // The newline at the end makes sure that the whole path was shown, not just the beginning of a
    // longer one.
    EXPECT_NE(strDetails.find("Certificate of this run: " + strCertificate + "\n"), std::string::npos) << strDetails;
    // Without embedded facts the text is empty, and the comparisons below fail instead of reading
    // an empty optional.
    const std::string strFacts = EmbeddedFacts(ReadWholeFile(strCertificate)).value_or("");
    EXPECT_EQ(FactValue(strFacts, "exit code"), "0") << strFacts;
    ASSERT_EQ(run.Logs().size(), 1u);
    EXPECT_EQ(FactValue(strFacts, "log"), run.Logs()[0].string());
    platform::FileHash hash;
    // Hashed after RunProgram has returned, so the digest is that of the log as the run left it.
    ASSERT_TRUE(platform::HashFile(run.Logs()[0].string(), 0, hash));
    EXPECT_EQ(FactValue(strFacts, "log sha256"), platform::Sha256Text(hash.digest)) << "the finished log's";
    EXPECT_EQ(CheckCertificate(strCertificate), 0);
}

}  // namespace
}  // namespace e2e
