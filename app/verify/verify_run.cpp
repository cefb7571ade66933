/*
 * Reads a connected instrument and compares it with the archived capture found by its serial
 * number. RunVerify prepares the application object and prints the result; VerifyInstrument opens
 * and closes the port around ReadAndCompare, which fills one VerifyReport along the way. The
 * listings must be read first, because they give the serial number, and ReadBlocks must run before
 * CompareItems, which relies on bBlocksRead. Once a capture is found, a part that cannot be read
 * becomes a problem in the report and the remaining parts are still compared.
 */
#include "app/verify/verify_run.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/package_check.h"
#include "session/upgrade_app.h"
#include "app/verify/verify_capture.h"
#include "backup/backup_file.h"
#include "backup/backup_file_names.h"
#include "session/backup_origin.h"
#include "backup/backup_record.h"
#include "backup/capture_archive.h"
#include "session/pending_capture.h"
#include "identify/system_configuration.h"
#include "platform/ports/port_map.h"
#include "platform/ports/transcript_port.h"
#include "protocol/firmware_version.h"
#include "protocol/instrument_commands.h"
#include "protocol/matrix_rows.h"
#include "protocol/serial_settings.h"
#include "backup/nvram_items.h"
#include "upgrade/upgrade_engine.h"
#include "upgrade/upgrade_view.h"

namespace {

constexpr const char* kMatrixName = "transformation matrix";
constexpr const char* kFirmwareName = "firmware version";

// The engine's reads show nothing.
class CUnseenView final : public CUpgradeView {
public:
    // Kept so that GetStepText gives back what was last set, although nothing is displayed.
    void SetStepText(const std::string& strText) override { m_strText = strText; }
    std::string GetStepText() const override { return m_strText; }
    void SetHeadingText(const std::string&) override {}
    void ShowProgressBar(bool) override {}
    void SetProgressRange(uint32_t, uint32_t) override {}
    void SetProgressPosition(uint32_t) override {}

private:
    std::string m_strText;
};

// What the instrument gave.
struct InstrumentRead {
    InstrumentListing listing;
    // False also when the blocks were not asked for, so false alone does not mean that a read
    // failed.
    bool bBlocksRead = false;
    // Item data by item id, the same id that a BackupRecord carries in nId.
    std::map<uint8_t, std::vector<uint8_t>> mapBlockItems;
};

// Built from the settings the port was opened with, for the messages about a silent or strange
// answer. A stop bits value other than kStopBitsTwo is shown as 1.
std::string LineSettingsText(const CUpgradeApp& app) {
    return std::to_string(app.m_nBaudRate) + " baud, parity " + ParityName(app.m_nParity) + ", stop bits " +
           (app.m_nStopBits == kStopBitsTwo ? "2" : "1");
}

// The entry's calibration records, as the restore takes them from a backup
// file; false when the file cannot be read.
bool ReadArchivedRecords(const ArchivedSet& set, std::vector<BackupRecord>& vecRecords) {
    CNvramItemTable items;
    const auto fnIsItemId = [&items](uint8_t nId) { return items.FindById(nId) != nullptr; };
    try {
        CBackupFile file;
        if (!file.Open(set.strFolder + "/" + kCalibrationFileName, platform::FileOpenMode::ReadShared)) {
            return false;
        }
        // Ends at the end of the file or at the first record the reader declines; the records
        // before it are kept.
        for (BackupRecord record; !file.AtEnd() && ReadBackupRecord(file, fnIsItemId, record);) {
            vecRecords.push_back(record);
        }
        return true;
    } catch (const platform::CFileException&) {
        return false;
    }
}

// The entry's matrix, as the restore sends its rows; false when the file
// cannot be read or a row holds no four numbers.
bool ReadArchivedMatrix(const ArchivedSet& set, std::vector<MatrixRow>& vecRows) {
    try {
        CBackupFile file;
        if (!file.Open(set.strFolder + "/" + kTransformFileName, platform::FileOpenMode::ReadShared)) {
            return false;
        }
        for (const std::string& strLine : ReadMatrixFileRows(file)) {
            MatrixRow row;
            // One row that does not parse rejects the whole matrix, since a partial one could not
            // be compared.
            if (!ParseMatrixFileLine(strLine.c_str(), row)) {
                return false;
            }
            vecRows.push_back(row);
        }
        return true;
    } catch (const platform::CFileException&) {
        return false;
    }
}

// The firmware the instrument should run now, as "16.30": a capture written
// back went back after the download of the package it was taken for; one
// never written back is of the firmware it was taken from. Empty when the
// capture does not say; strWhence names where the version comes from.
std::string ExpectedFirmware(const ArchivedSet& set, std::string& strWhence) {
    const BackupIdentity& identity = set.identity;
    // Takes what follows the last space: "unit 16.30" gives "16.30". Without a space, rfind
    // returns npos, adding 1 wraps to 0, and the whole text is tried as the version.
    const std::string strPackageVersion = identity.strPackage.substr(identity.strPackage.rfind(' ') + 1);
    int nMajor = 0;
    int nMinor = 0;
    // For a capture taken from firmware 16.20 for package 16.30, the answer is 16.30 once it was
    // written back and 16.20 before that.
    if (set.bRestored && ParsePackageVersion(strPackageVersion.c_str(), nMajor, nMinor)) {
        strWhence = "the package of the upgrade that wrote the capture back";
        return FirmwareVersionText(nMajor, nMinor);
    }
    // Also reached by a capture written back whose package text gives no version.
    if (ParsePackageVersion(identity.strFirmware.c_str(), nMajor, nMinor)) {
        strWhence = "the firmware the capture was taken from";
        return FirmwareVersionText(nMajor, nMinor);
    }
    return {};
}

// Only for values that are both in hand; callers build the NotRead entries themselves, so that a
// failed read is not taken for a difference.
VerifiedEntry Compared(const std::string& strName, bool bEqual) {
    return {strName, bEqual ? VerifyResult::Equal : VerifyResult::Differs, {}};
}

void CompareItems(const ArchivedSet& set, const InstrumentRead& read, VerifyReport& report) {
    std::vector<BackupRecord> vecRecords;
    // Records read before a failure stay in vecRecords and still get their entries below. The
    // problem added here keeps the verdict from being a completed one.
    if (set.bHasCalibration && !ReadArchivedRecords(set, vecRecords)) {
        report.vecProblems.push_back("the calibration of capture " + set.strId + " cannot be read from " +
                                     set.strFolder);
    }
    CNvramItemTable items;
    for (const BackupRecord& record : vecRecords) {
        const NvramItem* pItem = items.FindById(record.nId);
        // An id missing from the item table is still listed, as "item 7" for id 7, rather than
        // dropped.
        const std::string strName = pItem ? pItem->name : "item " + std::to_string(record.nId);
        // Only a capture read as blocks can be compared with the firmware running. The others get
        // a note but no problem, so they do not fail the verify by themselves.
        if (set.identity.strCapture != kCaptureBlocks) {
            report.vecEntries.push_back({strName, VerifyResult::NotRead,
                                         set.identity.strCapture == kCaptureItems
                                             ? "kept in a mode reached only through the boot code"
                                             : "the capture does not say how it was read"});
        } else if (!read.bBlocksRead) {
            // No note is needed: whenever a block capture with records gets here unread,
            // ReadBlocks has already recorded the reason as a problem.
            report.vecEntries.push_back({strName, VerifyResult::NotRead, {}});
        } else {
            const auto it = read.mapBlockItems.find(record.nId);
            // The blocks were read whole at this point, so an item absent from them counts as
            // differing, not as unread.
            report.vecEntries.push_back(
                Compared(strName, it != read.mapBlockItems.end() && it->second == record.vecData));
        }
    }
}

void CompareMatrixAndFirmware(const ArchivedSet& set, const InstrumentRead& read, VerifyReport& report) {
    if (set.bHasMatrix) {
        std::vector<MatrixRow> vecArchived;
        if (!ReadArchivedMatrix(set, vecArchived)) {
            report.vecProblems.push_back("the matrix of capture " + set.strId + " cannot be read from " +
                                         set.strFolder);
            // The problem alone would set the exit code; the entry makes the matrix show up in the
            // listing too.
            report.vecEntries.push_back({kMatrixName, VerifyResult::NotRead, {}});
        } else if (read.listing.vecMatrix.empty()) {
            report.vecProblems.push_back("the instrument's matrix listing (PS3) was not read whole");
            report.vecEntries.push_back({kMatrixName, VerifyResult::NotRead, {}});
        } else {
            // Vector equality: the number of rows, their order and each row must match.
            report.vecEntries.push_back(Compared(kMatrixName, read.listing.vecMatrix == vecArchived));
        }
    }
    std::string strWhence;
    const std::string strExpected = ExpectedFirmware(set, strWhence);
    // A capture that names no version gives neither an entry nor a problem, even if the
    // instrument's own version was read.
    if (strExpected.empty()) {
        return;
    }
    if (report.strFirmware.empty()) {
        report.vecProblems.push_back("the instrument's firmware version (PS0) was not read");
        report.vecEntries.push_back({kFirmwareName, VerifyResult::NotRead, {}});
        return;
    }
    // Both sides were written by FirmwareVersionText, so comparing the texts compares the versions
    // and not their spelling.
    VerifiedEntry entry = Compared(kFirmwareName, report.strFirmware == strExpected);
    if (entry.eResult == VerifyResult::Differs) {
        entry.strNote = "the instrument runs " + report.strFirmware + ", not " + strExpected + " (" + strWhence + ")";
    }
    report.vecEntries.push_back(entry);
}

// The parameter blocks of a capture that holds them, in the memory mode;
// the break after it ends the engineering mode again.
void ReadBlocks(CUpgradeApp& app, const ArchivedSet& set, InstrumentRead& read, VerifyReport& report) {
    // CompareItems uses the blocks only for records of a block capture, so for others the
    // instrument is spared the change of mode.
    if (set.identity.strCapture != kCaptureBlocks || !set.bHasCalibration) {
        return;
    }
    // Settled before the engine starts, so that without a usable access word no block read is
    // attempted.
    const std::string strNoAccessWord = AccessWordProblem(app);
    if (!strNoAccessWord.empty()) {
        report.vecProblems.push_back(strNoAccessWord);
        return;
    }
    CUnseenView view;
    CUpgradeEngine engine(app, view);
    read.bBlocksRead = engine.ReadBlockItemsInPlace(read.mapBlockItems);
    // Sent after a failed read as well, since that may have stopped inside the mode. Waiting for
    // the prompt, for at most the configured timeout, lets the instrument finish before the port
    // is closed; whether the prompt came does not affect the report.
    app.m_serial.SendBreak(kBreakMillis);
    app.m_serial.WaitForChar(kPromptChar, static_cast<uint32_t>(app.m_nCommTimeout));
    if (!read.bBlocksRead) {
        report.vecProblems.push_back(
            "the parameter blocks were not read whole (does the instrument take the access word?)");
    }
}

// Everything after the port opened.
void ReadAndCompare(CUpgradeApp& app, const CCaptureArchive& archive, VerifyReport& report) {
    InstrumentRead read;
    switch (CSystemConfiguration(app, {}).ReadListings(read.listing)) {
        case WakeUpAnswer::Silent:
            report.eOutcome = VerifyReport::Outcome::NotConnected;
            report.vecProblems.push_back("no instrument answered on " + report.strPort + " at " +
                                         LineSettingsText(app));
            return;
        case WakeUpAnswer::Unexpected:
            report.eOutcome = VerifyReport::Outcome::NotConnected;
            report.vecProblems.push_back("what answered on " + report.strPort + " at " + LineSettingsText(app) +
                                         " is no instrument's wake-up (are these its line settings?)");
            return;
        case WakeUpAnswer::BootPrompt:
            // The outcome keeps its default, NotRead: something did answer, so the exit code is
            // kExitFailed and not kExitNotConnected.
            report.vecProblems.push_back("the instrument on " + report.strPort +
                                         " answers as its boot code does: with no firmware running there is "
                                         "nothing to read (an upgrade recovers it)");
            return;
        case WakeUpAnswer::Banner: break;
    }
    const InstrumentListing& listing = read.listing;
    // An unread version is not yet a problem; it becomes one in CompareMatrixAndFirmware, and only
    // if the capture tells which version to expect.
    if (listing.bVersionRead) {
        report.strFirmware = FirmwareVersionText(listing.nFwMajor, listing.nFwMinor);
    }
    // A negative number stands for one that was not read; 0 is accepted and looked up as "0". The
    // outcome stays NotRead here too.
    if (listing.nSerialNumber < 0) {
        report.vecProblems.push_back("the instrument on " + report.strPort +
                                     " does not give its serial number, so no capture can be found for it");
        return;
    }
    report.strSerialNumber = std::to_string(listing.nSerialNumber);
    const std::optional<ArchivedSet> pSet = CaptureToVerifyAgainst(archive, report.strSerialNumber);
    if (!pSet) {
        report.eOutcome = VerifyReport::Outcome::NoCapture;
        report.vecProblems.push_back("the archive " + archive.Root() +
                                     " holds no capture of the instrument with serial number " +
                                     report.strSerialNumber);
        return;
    }
    // Set before anything is compared: from here on, failures count through the entries and
    // problems, which VerifyExitCode examines only for this outcome.
    report.eOutcome = VerifyReport::Outcome::Compared;
    report.strCaptureId = pSet->strId;
    report.bCaptureRestored = pSet->bRestored;
    // Has to come first, as it fills the block items that CompareItems looks up.
    ReadBlocks(app, *pSet, read, report);
    CompareItems(*pSet, read, report);
    CompareMatrixAndFirmware(*pSet, read, report);
}

}  // namespace

VerifyReport VerifyInstrument(CUpgradeApp& app, const CCaptureArchive& archive) {
    const platform::CPortMap& ports = platform::CPortMap::Instance();
    VerifyReport report;
    // Messages use the shown name, while the port is opened under the name in the application
    // object.
    report.strPort = ports.ShownName(app.m_strPortName);
    CSerial& serial = app.m_serial;
    serial.SetPortName(app.m_strPortName);
    serial.SetBaudRate(static_cast<uint32_t>(app.m_nBaudRate));
    serial.SetParity(static_cast<uint32_t>(app.m_nParity));
    serial.SetStopBits(static_cast<uint32_t>(app.m_nStopBits));
    serial.SetDataBits(kSerialDataBits);
    // Only a return value of 1 counts as open.
    if (serial.Open() == 1) {
        ReadAndCompare(app, archive, report);
    } else {
        const std::string strProblem = ports.OpenProblem(app.m_strPortName, report.strPort);
        report.eOutcome = VerifyReport::Outcome::NotConnected;
        // The port map may have no explanation, and the report must still say why nothing was
        // read.
        report.vecProblems.push_back(strProblem.empty() ? "the port " + report.strPort + " does not open" : strProblem);
    }
    serial.Close();
    return report;
}

int RunVerify(const ProgramOptions& options, const std::shared_ptr<platform::CTranscript>& pTranscript,
              const std::function<void(const CUpgradeApp&)>& fnBindPorts) {
    CUpgradeApp app;
    app.ReadConfiguration();
    if (pTranscript) {
        // The access word comes from the configuration, so that is read first. It is handed over
        // before the transcript is installed and the port opened, so that it can be masked from
        // the first exchange on.
        pTranscript->SetSecret(app.m_strAccessWord);
        pTranscript->Install(platform::CPortMap::Instance());
    }
    fnBindPorts(app);
    // Without a rate in the options the configured one is used, and only then can it need this
    // warning; a rate the user gave is taken without comment.
    if (!options.nBaudRate) {
        const std::string strWarning =
            UnofferedRateText(app, "the verify uses " + std::to_string(app.m_nBaudRate) + " baud");
        if (!strWarning.empty()) {
            std::fprintf(stderr, "sondrel: warning: %s\n", strWarning.c_str());
        }
    }
    // The settings an unattended run connects with.
    app.m_strPortName = options.strPort;
    app.m_nBaudRate = options.nBaudRate.value_or(app.m_nBaudRate);
    // Unlike the baud rate, parity and stop bits do not fall back to the configuration. With no
    // options given, a configured 9600 baud, even parity and two stop bits become 9600 baud, no
    // parity and one stop bit.
    app.m_nParity = options.nParity.value_or(kParityNone);
    app.m_nStopBits = options.nStopBits.value_or(kStopBitsOne);

    // A simulated instrument's captures are kept apart from real ones.
    const VerifyReport report = VerifyInstrument(app, CCaptureArchive::For(IsSimulatedPort(app.m_strPortName)));
    // With --json, standard output holds the JSON object alone.
    std::FILE* pReport = options.bJson ? stderr : stdout;
    std::fputs(FormatVerifyText(report).c_str(), pReport);
    // Flushed before the problems are written, so that the listing stays ahead of them when both
    // streams end in the same place.
    std::fflush(pReport);
    // The listing does not contain the problems, so they are written here with or without --json;
    // the JSON object carries them as well.
    for (const std::string& strProblem : report.vecProblems) {
        std::fprintf(stderr, "sondrel: %s\n", strProblem.c_str());
    }
    std::fflush(stderr);
    if (options.bJson) {
        std::printf("%s\n", FormatVerifyJson(report).c_str());
        std::fflush(stdout);
    }
    // Derived from the same report as the printed result, so a script can rely on either.
    return VerifyExitCode(report);
}
