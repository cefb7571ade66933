/*
 * Converts matrix rows between the instrument's text lines and the backup file's lines, and
 * captures the whole matrix before a download. CaptureTransformMatrix settles a leftover file with
 * the user, ReadMatrixRows finds the header and passes each row through the parser and the
 * formatter, and WriteMatrixFile stores the finished text. Nothing is written until the rows are
 * all read, so a broken answer leaves no partial file.
 */
#include "identify/transform_matrix.h"

#include <cstdio>
#include <cstring>

#include "app/upgrade_app.h"
#include "identify/decimal_text.h"
#include "identify/system_configuration.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/toolkit/message_box.h"
#include "platform/trace.h"
#include "protocol/instrument_commands.h"

namespace {

constexpr const char* kLeftoverMatrixQuestion =
    "A temporary instrument transformation data file from an incomplete upgrade was found.\n\nUse this data?\n"
    "    Yes if an upgrade just failed.\n    No  for a file with old data.\n";
constexpr const char* kMatrixFileLineFormat = "%8d %8d %8d %8d\n";

void RemoveIfThere(const std::string& strPath) {
    try {
        platform::CFile::Remove(strPath);
    } catch (const platform::CFileException&) {
        // A file that is not there is what was wanted.
    }
}

}  // namespace

bool ParseMatrixRowLine(const char* pszLine, MatrixRow& row) {
    // The values start at the 41st character, so a line of 40 is refused. The check also keeps the
    // pointer below from running past the end of a shorter line.
    if (std::strlen(pszLine) <= static_cast<size_t>(kMatrixValuesOffset)) {
        return false;
    }
    const char* psz = pszLine + kMatrixValuesOffset;
    // Parsing into a separate array leaves row untouched when, say, the third number is missing.
    // Text after the fourth number is ignored.
    MatrixRow values{};
    for (int32_t& nValue : values) {
        int nRead = 0;
        // The loop relies on this call moving psz past the number it has read.
        if (!ReadDecimalInt(psz, nRead)) {
            return false;
        }
        nValue = nRead;
    }
    row = values;
    return true;
}

std::string FormatMatrixFileLine(const MatrixRow& row) {
    // The longest row, four times -2147483648, takes 44 characters plus three blanks, a line feed
    // and the terminator: 49 of the 64.
    char szLine[64];
    std::snprintf(szLine, sizeof szLine, kMatrixFileLineFormat, row[0], row[1], row[2], row[3]);
    return szLine;
}

MatrixCapture CSystemConfiguration::CaptureTransformMatrix() {
    CBackupFile& file = m_app.m_xformFile;
    const std::string& strPath = m_app.m_strXformFilePath;
    if (file.Open(strPath, platform::FileOpenMode::ReadShared)) {
        file.Abort();
        if (platform::MessageBox(kLeftoverMatrixQuestion, platform::BoxIcon::Question, platform::BoxButtons::YesNo) ==
            platform::BoxAnswer::Yes) {
            return MatrixCapture::KeptEarlier;
        }
        // Answering No gives up the old file before the new matrix is read, so a failed read does
        // not bring it back.
        RemoveIfThere(strPath);
    }

    m_app.m_serial.WriteString(kCmdShowMatrix);
    std::string strFileText;
    if (!ReadMatrixRows(strFileText)) {
        platform::Trace("CSystemConfiguration::CaptureTransformMatrix: the matrix was not read whole\n");
        return MatrixCapture::Failed;
    }
    return WriteMatrixFile(strFileText) ? MatrixCapture::Written : MatrixCapture::Failed;
}

bool CSystemConfiguration::ReadMatrixRows(std::string& strFileText) {
    // Lines left of the "PS0" answer are passed over on the way.
    bool bHeader = false;
    for (int nLine = 0; nLine < kMatrixHeaderLineLimit && !bHeader; ++nLine) {
        ReadLine();
        bHeader = LineContains(kMatrixHeader);
    }
    if (!bHeader) {
        return false;
    }
    // A failure in a later row leaves the earlier ones in strFileText; the caller must not use the
    // text then, and does not.
    for (int nRow = 0; nRow < kMatrixRowCount; ++nRow) {
        // A row that silence cut short may hold a number cut short.
        MatrixRow row;
        if (!ReadLine() || !ParseMatrixRowLine(m_szLine, row)) {
            return false;
        }
        strFileText += FormatMatrixFileLine(row);
    }
    return true;
}

bool CSystemConfiguration::WriteMatrixFile(const std::string& strFileText) {
    CBackupFile& file = m_app.m_xformFile;
    const std::string& strPath = m_app.m_strXformFilePath;
    if (!file.Open(strPath, platform::FileOpenMode::CreateExclusive)) {
        platform::Trace("CSystemConfiguration::WriteMatrixFile: Can't create the file; Error=0x%08lX\n",
                        static_cast<unsigned long>(platform::GetLastError()));
        return false;
    }
    try {
        file.Write(strFileText.data(), static_cast<uint32_t>(strFileText.size()));
        // Success is reported only after Close has returned; an exception from it discards the
        // file just as a failed write does.
        file.Close();
        return true;
    } catch (const platform::CFileException& e) {
        platform::Trace("CSystemConfiguration::WriteMatrixFile: Can't write the file; Error=0x%08lX\n",
                        static_cast<unsigned long>(e.GetError()));
        file.Abort();
        RemoveIfThere(strPath);
        return false;
    }
}
