// A certificate's PDF as Qt prints it: a PDF that a reader opens, its pages
// holding the certificate's text.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <regex>
#include <string>

#include "app/records/certificate.h"
#include "platform/toolkit/qt/pdf_writer.h"
#include "support/scoped_folder.h"

namespace {

// The command's standard output, and its exit status in nStatus.
std::string Output(const std::string& strCommand, int& nStatus) {
    std::string strOut;
    FILE* pPipe = ::popen(strCommand.c_str(), "r");
    // A failed popen gives -1, a value no exit status can have (those run from 0 to 255), so the
    // callers' checks against 0 count it as a failure.
    if (!pPipe) {
        nStatus = -1;
        return strOut;
    }
    char szBuffer[4096];
    // The output is read to its end before pclose, so the command is not cut short by a closed
    // pipe. The count goes to append because the buffer has no closing null.
    for (size_t nRead; (nRead = std::fread(szBuffer, 1, sizeof szBuffer, pPipe)) > 0;) {
        strOut.append(szBuffer, nRead);
    }
    const int nWait = ::pclose(pPipe);
    // pclose returns a wait status, not the exit code: on Linux an exit with 3 arrives as 768. A
    // command ended by a signal has no exit code and counts as -1.
    nStatus = WIFEXITED(nWait) ? WEXITSTATUS(nWait) : -1;
    return strOut;
}

TEST(CertificatePdfTest, OpensInAReaderWithTheCertificatesText) {
    int nStatus = 0;
    Output("command -v pdfinfo pdftotext", nStatus);
    if (nStatus != 0) {
        GTEST_SKIP() << "pdfinfo and pdftotext (poppler-utils) are not installed";
    }
    CScopedFolder folder("certificate_pdf");
    const std::string strPath = folder.Path() + "/certificate.pdf";
    std::string strFacts =
        "sondrel certificate\nrun: 20270104T030000Z-42\nmodel: Stalwart\nserial number: 2014\nexit code: 5\n"
        "outcome: Firmware installed, but not everything was restored\n"
        "item: Serial Number | found 3230 | left 3239 | differs\n";
    // An item of 258 bytes still fits its cell.
    strFacts += "item: Beam Data | found " + std::string(516, 'a') + " | left " + std::string(516, 'a') + " | equal\n";
    std::string strError;
    ASSERT_TRUE(platform::WriteHtmlAsPdf(CertificateHtml(strFacts), strPath, strError)) << strError;

    // The quotes keep the path one word for the shell, and 2>&1 brings the tool's own error text
    // into the failure message.
    const std::string strInfo = Output("pdfinfo '" + strPath + "' 2>&1", nStatus);
    EXPECT_EQ(nStatus, 0) << strInfo;
    EXPECT_TRUE(std::regex_search(strInfo, std::regex("(^|\n)Title: +As Found / As Left: Stalwart S/N 2014\n")))
        << strInfo;
    // 210 x 297 mm at 72 points to the inch is 595.3 x 841.9 points, hence the rounded numbers.
    EXPECT_TRUE(std::regex_search(strInfo, std::regex("\nPage size: +595 x 842 pts"))) << "A4\n" << strInfo;
    const std::string strText = Output("pdftotext '" + strPath + "' - 2>&1", nStatus);
    EXPECT_EQ(nStatus, 0) << strText;
    const std::string strHash = FactsHash(strFacts);
    for (const std::string& strShown :
         {std::string("As Found / As Left"), std::string("This run did not complete"), std::string("Serial Number"),
          std::string("3239"), std::string("Signature"), strHash}) {
        EXPECT_NE(strText.find(strShown), std::string::npos) << strShown << "\n" << strText;
    }
    // The facts' long line is wrapped, not cut at the edge of the page.
    std::string strCompact = strText;
    // pdftotext gives a wrapped line as several lines. Without blanks and line ends the pieces
    // join again, and "a | equal" becomes "a|equal".
    std::erase_if(strCompact, [](char ch) { return ch == ' ' || ch == '\n'; });
    EXPECT_NE(strCompact.find(std::string(40, 'a') + "|equal"), std::string::npos) << strText;
    EXPECT_EQ(std::filesystem::status(strPath).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
