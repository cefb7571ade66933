// What the certificate adds to the end of a run: the facts read from the
// archive (a capture of twelve items and the matrix, the package's files
// hashed), the HTML, the PDF through Qt (an application object made and
// ended for it, as in an unattended run) and the record in the archive;
// minimum, median and maximum over the runs.
//
//     certificate_bench [RUNS]       (default 20)
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/records/certificate.h"
#include "app/records/run_log.h"
#include "session/upgrade_app.h"
#include "backup/capture_archive.h"
#include "platform/durable_files.h"
#include "platform/toolkit/qt/pdf_writer.h"
#include "protocol/matrix_rows.h"
#include "backup/nvram_items.h"

namespace {

bool WritePdf(const std::string& strHtml, const std::string& strPath, std::string& strError) {
    return platform::WriteHtmlAsPdf(strHtml, strPath, strError);
}

}  // namespace

int main(int argc, char** argv) {
    const int nRuns = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    char szFolder[] = "/tmp/certificate_bench_XXXXXX";
    if (!::mkdtemp(szFolder)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string strFolder = szFolder;
    ::setenv("XDG_DATA_HOME", (strFolder + "/data").c_str(), 1);
    std::filesystem::copy(SONDREL_PACKAGE_DIR, strFolder + "/package");

    // Twelve items, four of them of the largest size a record holds.
    std::string strCalibration;
    CUpgradeApp app;
    const uint8_t anIds[] = {1, 2, 3, 6, 7, 8, 9, 10, 11, 12, 15, 17};
    CNvramItemTable items;
    for (size_t i = 0; i < std::size(anIds); ++i) {
        const std::vector<uint8_t> vecData(i < 4 ? 255 : 16, static_cast<uint8_t>(i));
        strCalibration += static_cast<char>(anIds[i]);
        strCalibration += static_cast<char>(vecData.size());
        strCalibration.append(vecData.begin(), vecData.end());
        strCalibration += '\0';
        app.m_outcome.NoteReadBack(items.FindById(anIds[i])->name, vecData);
    }
    std::string strMatrix;
    for (int32_t nRow = 1; nRow <= 4; ++nRow) {
        strMatrix += FormatMatrixFileLine({nRow * 1000, -nRow, 0, 23943});
        app.m_outcome.vecMatrixReadBack.push_back(std::string(40, ' ') + " " + std::to_string(nRow * 1000) + " " +
                                                  std::to_string(-nRow) + " 0 23943");
    }
    platform::WriteFileDurably(strFolder + "/halvard_flash.tmp", strCalibration);
    platform::WriteFileDurably(strFolder + "/halvard_xform.tmp", strMatrix);
    BackupIdentity identity;
    identity.strSerialNumber = "2014";
    identity.strCapture = "blocks";
    identity.nBaudRate = 9600;
    std::string strError;
    app.m_outcome.strArchiveId =
        CCaptureArchive().Store(identity, strFolder + "/halvard_flash.tmp", strFolder + "/halvard_xform.tmp", strError);
    if (app.m_outcome.strArchiveId.empty()) {
        std::fprintf(stderr, "%s\n", strError.c_str());
        return 1;
    }
    app.m_strPackageDir = strFolder + "/package";
    RunFacts facts;
    facts.strModel = "Stalwart";
    facts.strSerialNumber = "2014";
    facts.strOutcome = "Firmware installation completed";

    std::vector<double> vecSeconds;
    for (const bool bPdf : {false, true}) {
        SetCertificatePdfWriter(bPdf ? WritePdf : nullptr);
        vecSeconds.clear();
        for (int n = 0; n < nRuns; ++n) {
            const std::string strRun = std::string(bPdf ? "pdf-" : "html-") + std::to_string(n);
            const auto start = std::chrono::steady_clock::now();
            std::string strProblem;
            const std::string strPath = WriteRunCertificate(app, facts, strRun, true, strProblem);
            vecSeconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            if (strPath.empty() || (bPdf && !strProblem.empty())) {
                std::fprintf(stderr, "%s\n", strProblem.c_str());
                return 1;
            }
        }
        // The first PDF makes Qt's application object, as each unattended run does.
        const double dFirst = vecSeconds.front();
        std::sort(vecSeconds.begin(), vecSeconds.end());
        std::printf("%-26s first %6.1f ms  min %6.1f ms  median %6.1f ms  max %6.1f ms  (%d runs)\n",
                    bPdf ? "certificate, HTML and PDF" : "certificate, HTML alone", dFirst * 1000,
                    vecSeconds.front() * 1000, vecSeconds[vecSeconds.size() / 2] * 1000, vecSeconds.back() * 1000,
                    nRuns);
    }
    std::filesystem::remove_all(strFolder);
    return 0;
}
