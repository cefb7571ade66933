#include <cstring>
#include <string>
#include <vector>

#include "session/upgrade_app.h"
#include "backup/matrix_file.h"
#include "platform/files.h"
#include "protocol/instrument_commands.h"
#include "protocol/reply_lines.h"
#include "protocol/matrix_rows.h"
#include "upgrade/upgrade_engine.h"

namespace {

// A matrix the instrument confirmed but does not show is sent again.
constexpr int kMatrixAttempts = 3;
// Lines of the listing before its header that are passed over.
constexpr int kMatrixListingLineLimit = 40;

}  // namespace

std::vector<std::string> ReadMatrixFileRows(CBackupFile& file) {
    std::vector<std::string> vecRows(kMatrixRowCount);
    for (std::string& strRow : vecRows) {
        char szLine[kMatrixLineSize] = {};
        ReadMatrixLine(file, szLine, sizeof szLine);
        strRow = szLine;
    }
    return vecRows;
}

CUpgradeEngine::MatrixRestore CUpgradeEngine::RestoreTransformMatrix() {
    CSerial& serial = m_app.m_serial;
    m_app.m_outcome.bRestoreBegun = true;
    m_view.SetStepText("Restoring Transform Matrix to " + m_app.m_strUnit + "\n");
    CBackupFile& file = m_app.m_xformFile;
    // A missing file sends no rows; the instrument's prompts then time out.
    std::vector<std::string> vecRows(kMatrixRowCount);
    if (file.Open(m_app.m_strXformFilePath, platform::FileOpenMode::ReadExclusive)) {
        vecRows = ReadMatrixFileRows(file);
    }

    serial.Close();
    ReturnToLinkRate();
    MatrixRestore eResult = MatrixRestore::NotConfirmed;
    for (int nTry = 0; nTry < kMatrixAttempts; ++nTry) {
        const bool bConfirmed = SendMatrixRows(vecRows);
        serial.SendBreak(kBreakMillis);
        WaitForAnswer(kPromptChar);
        if (!bConfirmed) {
            eResult = MatrixRestore::NotConfirmed;
            break;
        }
        if (MatrixReadsBack(vecRows)) {
            eResult = MatrixRestore::Verified;
            m_view.SetStepText(m_view.GetStepText() + "    Transformation matrix verified.\n");
            break;
        }
        eResult = MatrixRestore::Differs;
    }
    m_app.SendClosingCommand();
    file.Close();
    return eResult;
}

bool CUpgradeEngine::SendMatrixRows(const std::vector<std::string>& vecRows) {
    CSerial& serial = m_app.m_serial;
    serial.WriteString(kCmdSetMatrix);
    WaitForAnswer(kMatrixRowPrompt);
    bool bConfirmationAsked = false;
    for (int nRow = 0; nRow < kMatrixRowCount; ++nRow) {
        serial.WriteString(vecRows[static_cast<size_t>(nRow)]);
        bConfirmationAsked = WaitForAnswer(nRow + 1 < kMatrixRowCount ? kMatrixRowPrompt : kQuestionPrompt);
    }
    serial.WriteString(kCmdMatrixConfirm);
    const bool bConfirmed = WaitForAnswer(kPromptChar);
    return bConfirmationAsked && bConfirmed;
}

bool CUpgradeEngine::MatrixReadsBack(const std::vector<std::string>& vecRows) {
    CSerial& serial = m_app.m_serial;
    serial.FlushInput();
    serial.WriteString(kCmdShowMatrix);
    char szLine[kMatrixLineSize] = {};
    const bool bHeader = ReadLinesUntilMark(serial, szLine, sizeof szLine, kMatrixHeader, kMatrixListingLineLimit);
    // Every row is read, also after one that differs: the rows the
    // instrument lists are what it holds now.
    bool bEqual = bHeader;
    std::vector<std::string> vecShown;
    for (int nRow = 0; nRow < kMatrixRowCount && bHeader; ++nRow) {
        MatrixRow shown;
        MatrixRow kept;
        if (serial.ReadLine(szLine, sizeof szLine) == nullptr) {
            bEqual = false;
            break;
        }
        std::string strShown = szLine;
        while (!strShown.empty() && (strShown.back() == '\r' || strShown.back() == '\n')) {
            strShown.pop_back();
        }
        vecShown.push_back(strShown);
        bEqual = bEqual && ParseMatrixRowLine(szLine, shown) &&
                 ParseMatrixFileLine(vecRows[static_cast<size_t>(nRow)].c_str(), kept) && shown == kept;
    }
    m_app.m_outcome.vecMatrixReadBack = vecShown;
    WaitForAnswer(kPromptChar);
    return bEqual;
}
