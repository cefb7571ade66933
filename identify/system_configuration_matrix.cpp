/*
 * Saves the instrument's transformation matrix in a backup file and settles what becomes of files
 * and captures that an unfinished upgrade left. ReadVersionAndDecide fixes the order: leftovers of
 * another serial number are refused first, then a pending archived capture is dealt with, and only
 * then is the matrix read, unless an earlier one is kept. The steps work through the application's
 * fields, above all the backup paths and the serial number and version read before. Refusals come
 * back as text, a failed capture as MatrixCapture::Failed.
 */
#include "protocol/matrix_rows.h"

#include <cstdint>
#include <optional>
#include <string>
#include <cstring>
#include <vector>

#include "session/upgrade_app.h"
#include "identify/system_configuration.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/toolkit/message_box.h"
#include "platform/trace.h"
#include "protocol/instrument_commands.h"
#include "protocol/firmware_version.h"
#include "protocol/reply_lines.h"
#include "session/question_texts.h"
#include "session/backup_origin.h"
#include "session/pending_capture.h"

namespace {

// Passes over every file exception, not only that of a missing file. A file that could not be
// removed shows up later, when WriteMatrixFile tries to create it.
void RemoveIfThere(const std::string& strPath) {
    try {
        RemoveBackupFile(strPath);
    } catch (const platform::CFileException&) {
        // A file that is not there is what was wanted.
    }
}

}  // namespace

MatrixCapture CSystemConfiguration::CaptureTransformMatrix() {
    // The archived set's matrix, if it has one, is what goes back.
    if (m_app.m_bRestoreOnly || m_app.m_bPendingTaken) {
        // Returns before any question or command, so neither the backup file nor the instrument is
        // touched here.
        return MatrixCapture::KeptEarlier;
    }
    CBackupFile& file = m_app.m_xformFile;
    const std::string& strPath = m_app.m_strXformFilePath;
    // Opened only to learn whether a file is there. Abort ends that use at once, since
    // WriteMatrixFile opens the same object again.
    if (file.Open(strPath, platform::FileOpenMode::ReadShared)) {
        file.Abort();
        if (platform::MessageBox(LeftoverMatrixQuestion(), platform::BoxIcon::Question, platform::BoxButtons::YesNo) ==
            platform::BoxAnswer::Yes) {
            return MatrixCapture::KeptEarlier;
        }
        // Has to run before the removal, while the path still leads to the file. The removal then
        // clears the way for the exclusive create.
        ArchiveLeftoverNotKept(m_app, strPath, false);
        RemoveIfThere(strPath);
    }

    m_app.m_serial.WriteString(kCmdShowMatrix);
    std::vector<MatrixRow> vecRows;
    if (!ReadMatrixRows(vecRows)) {
        platform::Trace("CSystemConfiguration::CaptureTransformMatrix: the matrix was not read whole\n");
        return MatrixCapture::Failed;
    }
    // The text is built only from a complete set of rows and before any file is created, so a
    // failed read leaves no new file behind.
    std::string strFileText;
    for (const MatrixRow& row : vecRows) {
        strFileText += FormatMatrixFileLine(row);
    }
    return WriteMatrixFile(strFileText) ? MatrixCapture::Written : MatrixCapture::Failed;
}

bool CSystemConfiguration::ReadMatrixRows(std::vector<MatrixRow>& vecRows) {
    vecRows.clear();
    // Lines left of the "PS0" answer are passed over on the way.
    if (!ReadLinesUntilMark(m_app.m_serial, m_szLine, sizeof m_szLine, kMatrixHeader, kMatrixHeaderLineLimit)) {
        return false;
    }
    for (int nRow = 0; nRow < kMatrixRowCount; ++nRow) {
        // A row that silence cut short may hold a number cut short.
        MatrixRow row;
        // ReadLine is tested first because a cut row can still parse: 12345 broken off after 123
        // is a valid number, but the time-out refuses the row.
        if (!ReadLine() || !ParseMatrixRowLine(m_szLine, row)) {
            // All rows or none: ReadListings ignores the result and passes the vector on, where
            // empty means not read whole.
            vecRows.clear();
            return false;
        }
        vecRows.push_back(row);
    }
    return true;
}

bool CSystemConfiguration::WriteMatrixFile(const std::string& strFileText) {
    CBackupFile& file = m_app.m_xformFile;
    const std::string& strPath = m_app.m_strXformFilePath;
    try {
        // The record goes first, so the matrix file is not created without one that tells whose it
        // is. LeftoverMatrixQuestion looks that record up in a later run.
        WriteBackupIdentity(m_app, strPath, "");
    } catch (const platform::CFileException& e) {
        platform::Trace("CSystemConfiguration::WriteMatrixFile: Can't write the record; Error=0x%08lX\n",
                        static_cast<unsigned long>(e.GetError()));
        return false;
    }
    // Exclusive, so a file that is still at this path makes the create fail instead of being
    // overwritten.
    if (!file.Open(strPath, platform::FileOpenMode::CreateExclusive)) {
        platform::Trace("CSystemConfiguration::WriteMatrixFile: Can't create the file; Error=0x%08lX\n",
                        static_cast<unsigned long>(platform::GetLastError()));
        return false;
    }
    try {
        file.Write(strFileText.data(), static_cast<uint32_t>(strFileText.size()));
        file.Close();
        // Set only after Close, because an error can still surface while the file is being closed.
        m_app.m_bMatrixCaptured = true;
        return true;
    } catch (const platform::CFileException& e) {
        platform::Trace("CSystemConfiguration::WriteMatrixFile: Can't write the file; Error=0x%08lX\n",
                        static_cast<unsigned long>(e.GetError()));
        // Part of a matrix must not stay behind: the next run would find the file and offer it as
        // a leftover worth keeping.
        file.Abort();
        RemoveIfThere(strPath);
        return false;
    }
}

std::string CSystemConfiguration::LeftoverMatrixQuestion() const {
    const std::string& strPath = m_app.m_strXformFilePath;
    std::string strQuestion = kLeftoverMatrixQuestion + OriginText(strPath);
    // The download of that upgrade went in: the file may be the only copy.
    const std::optional<BackupIdentity> identity = LeftoverIdentity(strPath);
    const std::string strInstalled = FirmwareVersionText(m_app.m_nFwMajor, m_app.m_nFwMinor);
    // The warning is for an instrument whose firmware changed after the capture. With 10.12 in the
    // record and 10.16 both installed and in the package it is added; with 10.16 in the record it
    // is not. A file of another instrument never gets it.
    if (identity && !identity->strFirmware.empty() && identity->strFirmware != strInstalled &&
        m_app.m_strVersion == strInstalled && ForeignSerialNumber(m_app, strPath).empty()) {
        strQuestion += "\nThis instrument already runs the package's firmware " + m_app.m_strVersion +
                       ": that upgrade did not finish, and the file may be the only copy of its matrix.";
    }
    return strQuestion;
}

std::string CSystemConfiguration::ConsultArchive() {
    if (m_app.m_bRestoreOnly) {
        // Equal flags are the matching pairs, real with real or simulated with simulated. A
        // restore ends here either way and does not look for a pending capture.
        if (m_app.m_bRestoreFromSimulated == m_app.m_bSimulatedInstrument) {
            return {};
        }
        return "Unable to restore.\nThe capture " + m_app.m_strRestoreId + " is " +
               (m_app.m_bRestoreFromSimulated ? "a simulated instrument's; it is never written into a real one."
                                              : "a real instrument's; it is not written into a simulated one.") +
               "\nNothing has been changed.";
    }
    const std::optional<ArchivedSet> pending = FindPendingCapture(m_app);
    if (!pending) {
        return {};
    }
    // Noted before any question, so it stays set even when the user answers No below.
    m_app.m_strPendingId = pending->strId;
    // The leftover questions will be asked for these very files; a capture
    // of its own would replace the calibration file without a question.
    const bool bCaptures = m_app.m_bSaveCalibration || m_app.m_bSetupRecovery;
    if (!bCaptures && LeftoversAreCopiesOf(m_app, *pending)) {
        ReturnToCaptureSettings(m_app, pending->identity);
        return {};
    }
    // When the question cannot be put, the upgrade is refused. Taking it for a No would let the
    // download go on past a pending capture that nobody decided about.
    if (m_app.m_bArchivedCaptureUnanswered) {
        return "Unable to download firmware.\n" + ArchivedCaptureUnanswered(*pending, false);
    }
    if (platform::MessageBox(ArchivedCaptureQuestion(*pending), platform::BoxIcon::Question,
                             platform::BoxButtons::YesNo) != platform::BoxAnswer::Yes) {
        // A No is not a refusal: the empty text lets the upgrade go on to CaptureTransformMatrix.
        return {};
    }
    std::string strError;
    if (!TakePendingCapture(m_app, *pending, strError)) {
        return "Unable to download firmware.\nThe capture " + pending->strId +
               " could not be taken out of the archive:\n" + strError + "\nNothing has been changed.";
    }
    return {};
}

std::string CSystemConfiguration::RefuseOtherInstrumentsLeftovers() const {
    platform::CFile probe(platform::FileTrust::OwnOnly);
    // The calibration file is looked at first, and the first foreign file decides. If the two
    // belong to instruments 1001 and 1002, the message names only 1001.
    for (const std::string& strPath : {m_app.m_strCalFilePath, m_app.m_strXformFilePath}) {
        // A file that cannot be opened is passed over, so either backup file may be missing.
        if (!probe.Open(strPath, platform::FileOpenMode::ReadShared)) {
            continue;
        }
        probe.Abort();
        const std::string strOther = ForeignSerialNumber(m_app, strPath);
        if (!strOther.empty()) {
            // Looked up only for the message. The refusal stands whether or not this instrument
            // has a capture of its own.
            const std::optional<ArchivedSet> own = FindPendingCapture(m_app);
            return "Unable to download firmware.\nThe backup files of an incomplete upgrade in " +
                   platform::GetTempPath() + "\nare of the instrument with serial number " + strOther +
                   "; this one has serial number " + std::to_string(m_app.m_nSerialNumber) +
                   ".\nNothing has been changed. Connect instrument " + strOther + " to finish its upgrade." +
                   (own ? "\nThis instrument's own capture is pending: " + DescribeArchivedSet(*own) +
                              "\nWrite it back with\n    sondrel --restore " + own->strId
                        : std::string());
        }
    }
    return {};
}
