#include <cstring>

#include "app/upgrade_app.h"
#include "platform/files.h"
#include "protocol/instrument_commands.h"
#include "upgrade/upgrade_engine.h"

namespace {

// A matrix line is 36 characters with its line feed; a longer one is cut.
constexpr size_t kMatrixLineSize = 128;

// The next line of the file with its line feed; the rest of a line too long
// for the buffer is passed over, so the next read starts at the next line.
void ReadMatrixLine(CBackupFile& file, char* pszLine, size_t nSize) {
    const size_t nRead = file.ReadLine(pszLine, nSize);
    if (nRead == 0 || pszLine[nRead - 1] == '\n') {
        return;
    }
    char szRest[kMatrixLineSize];
    size_t nRest = 0;
    do {
        nRest = file.ReadLine(szRest, sizeof szRest);
    } while (nRest != 0 && szRest[nRest - 1] != '\n');
}

}  // namespace

bool CUpgradeEngine::RestoreTransformMatrix() {
    CSerial& serial = m_app.m_serial;
    m_view.SetStepText("Restoring Transform Matrix to " + m_app.m_strUnit + "\n");
    CBackupFile& file = m_app.m_xformFile;
    // A missing file sends no rows; the instrument's prompts then time out.
    const bool bOpened = file.Open(m_app.m_strXformFilePath, platform::FileOpenMode::ReadExclusive);

    serial.Close();
    ReturnToLinkRate();
    serial.WriteString(kCmdSetMatrix);
    WaitForAnswer(kMatrixRowPrompt);
    bool bConfirmationAsked = false;
    for (int nRow = 0; nRow < kMatrixRowCount; ++nRow) {
        char szLine[kMatrixLineSize] = {};
        if (bOpened) {
            ReadMatrixLine(file, szLine, sizeof szLine);
        }
        serial.WriteString(szLine);
        bConfirmationAsked = WaitForAnswer(nRow + 1 < kMatrixRowCount ? kMatrixRowPrompt : kQuestionPrompt);
    }
    serial.WriteString(kCmdMatrixConfirm);
    const bool bConfirmed = WaitForAnswer(kPromptChar);
    serial.SendBreak(kBreakMillis);
    WaitForAnswer(kPromptChar);
    m_app.SendClosingCommand();
    file.Close();
    return bConfirmationAsked && bConfirmed;
}
