#pragma once
// The upgrade engine run on its own against the simulator, with the
// application object set up by hand as identification would leave it and a
// small firmware file in the package.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/upgrade_fixture.h"
#include "backup/backup_file_names.h"
#include "session/run_files.h"
#include "sim/exchange_log.h"
#include "tools/sample_firmware.h"
#include "support/recording_view.h"
#include "upgrade/upgrade_engine.h"

namespace sequence_test {

// What identification decided about the unit.
struct Identified {
    const char* pszModel = "Stalwart";
    uint8_t nMajor = 16;
    uint8_t nMinor = 30;
    bool bSaveCalibration = false;
    bool bSetupRecovery = false;
    bool bOrvietaFinish = false;
};

class SequenceTest : public e2e::UpgradeFixture {
protected:
    static constexpr int kFirmwareDataRecords = 3;

    void SetUp() override {
        UpgradeFixture::SetUp();
        WritePackageFile("os.a0", SmallFirmware("16.30"));
    }

    static std::string SmallFirmware(const std::string& strVersion) {
        const std::string strHeader = "STALWART CPU " + strVersion;
        std::string strFile =
            sample_firmware::Record(0, 0, 2, reinterpret_cast<const uint8_t*>(strHeader.data()), strHeader.size());
        for (int nRecord = 0; nRecord < kFirmwareDataRecords; ++nRecord) {
            uint8_t data[16];
            for (int i = 0; i < 16; ++i) {
                data[i] = static_cast<uint8_t>(nRecord * 31 + i);
            }
            strFile += sample_firmware::Record(2, 0x010000 + nRecord * 16, 3, data, sizeof data);
        }
        return strFile + sample_firmware::Record(8, 0x010400, 3, nullptr, 0);
    }

    // The state the system configuration page leaves for the progress page.
    void Prepare(const Identified& unit, bool bInBootCode = false) {
        e2e::Connection connection = ConnectionOfInstrument();
        connection.bInBootCode = bInBootCode;
        StartRun(connection);
        CUpgradeApp& app = App();
        app.m_strModel = unit.pszModel;
        app.m_nFwMajor = unit.nMajor;
        app.m_nFwMinor = unit.nMinor;
        app.m_bSaveCalibration = unit.bSaveCalibration;
        app.m_bSetupRecovery = unit.bSetupRecovery;
        app.m_bOrvietaFinish = unit.bOrvietaFinish;
        MakeBackupFileNames(app);
        app.m_serial.SetPortName(app.m_strPortName);
        app.m_serial.SetBaudRate(static_cast<uint32_t>(bInBootCode ? 9600 : app.m_nBaudRate));
        app.m_serial.SetParity(static_cast<uint32_t>(app.m_nParity));
        app.m_serial.SetDataBits(8);
        app.m_serial.SetStopBits(static_cast<uint32_t>(app.m_nStopBits));
    }

    bool RunEngine() {
        CUpgradeEngine engine(App(), m_view);
        return engine.RunUpgrade();
    }

    bool Received(const std::string& strCommand) {
        return Instrument().Log().Contains(CSimLog::Kind::Received, strCommand);
    }
    // What the instrument took after the host's last break.
    std::vector<std::string> ReceivedAfterLastBreak() {
        const std::vector<std::string> vecTexts = Instrument().Log().Texts(CSimLog::Kind::Received);
        const auto itBreak = std::find(vecTexts.rbegin(), vecTexts.rend(), "<break>");
        return {itBreak.base(), vecTexts.end()};
    }

    // A calibration backup file of one record.
    static void WriteCalibrationRecord(uint8_t nId, const std::vector<uint8_t>& vecData) {
        std::string strFile;
        strFile += static_cast<char>(nId);
        strFile += static_cast<char>(vecData.size());
        strFile.append(vecData.begin(), vecData.end());
        strFile += '\0';
        WriteFile(CalFilePath(), strFile);
    }
    // The transform backup file as the matrix capture writes it.
    static void WriteMatrixFile(const SimMatrix& matrix) {
        std::string strFile;
        for (const auto& row : matrix) {
            char szLine[64];
            std::snprintf(szLine, sizeof szLine, "%8d %8d %8d %8d\n", row[0], row[1], row[2], row[3]);
            strFile += szLine;
        }
        WriteFile(XformFilePath(), strFile);
    }

    CRecordingView m_view;
};

}  // namespace sequence_test
