#pragma once
// The engine's steps one at a time against the simulator: the instrument as
// the connection page found it, the application object as the system
// configuration page leaves it for the progress page, and the calibration
// backup file read back record by record.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/upgrade_fixture.h"
#include "sim/exchange_log.h"
#include "support/recording_view.h"
#include "upgrade/upgrade_engine.h"

namespace engine_test {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct CalRecord {
    uint8_t nId = 0;
    std::vector<uint8_t> vecData;
    bool operator==(const CalRecord&) const = default;
};

// The rows of the tests' tables print as their names.
template <typename Case>
requires requires(const Case& row) { row.pszName; }
void PrintTo(const Case& row, std::ostream* pStream) { *pStream << row.pszName; }

inline void PrintTo(const CalRecord& record, std::ostream* pStream) {
    *pStream << "{item " << int(record.nId) << ", " << record.vecData.size() << " bytes}";
}

class EngineSimTest : public e2e::UpgradeFixture {
protected:
    void TearDown() override {
        m_pEngine.reset();
        UpgradeFixture::TearDown();
    }

    // A unit of the simulator's table on COM1, connected at its own settings.
    void Connect(const std::string& strProfile, const Fields& vecOverrides = {}) {
        // The run before, if any, lets go of its port first.
        m_pEngine.reset();
        EndRun();
        MakeInstrument(strProfile, vecOverrides);
        StartRun(ConnectionOfInstrument());
        CUpgradeApp& app = App();
        app.m_strCalFilePath = CalFilePath();
        app.m_strXformFilePath = XformFilePath();
        app.m_serial.SetPortName(app.m_strPortName);
        app.m_serial.SetBaudRate(static_cast<uint32_t>(app.m_nBaudRate));
        app.m_serial.SetParity(static_cast<uint32_t>(app.m_nParity));
        app.m_serial.SetDataBits(8);
        app.m_serial.SetStopBits(static_cast<uint32_t>(app.m_nStopBits));
        m_pEngine = std::make_unique<CUpgradeEngine>(app, m_view);
    }
    CUpgradeEngine& Engine() { return *m_pEngine; }

    // What a download leaves: a fresh firmware with the factory's items,
    // matrix and settings, its banner gone by while the port was closed.
    void FactoryReset() {
        Instrument().InstallImage();
        m_clock.AdvanceMillis(2000);
        Instrument().Sync();
    }

    // The calibration backup file as records; every record must end with 0.
    static std::vector<CalRecord> CalRecords() {
        const std::string strFile = ReadFile(CalFilePath());
        std::vector<CalRecord> vecRecords;
        size_t nPos = 0;
        while (nPos + 2 <= strFile.size()) {
            CalRecord record;
            record.nId = static_cast<uint8_t>(strFile[nPos]);
            const size_t nLength = static_cast<uint8_t>(strFile[nPos + 1]);
            EXPECT_LE(nPos + 3 + nLength, strFile.size()) << "record cut off";
            EXPECT_EQ(strFile[nPos + 2 + nLength], '\0') << "end byte of item " << int(record.nId);
            record.vecData.assign(strFile.begin() + static_cast<long>(nPos + 2),
                                  strFile.begin() + static_cast<long>(nPos + 2 + nLength));
            vecRecords.push_back(record);
            nPos += 3 + nLength;
        }
        EXPECT_EQ(nPos, strFile.size()) << "bytes after the last record";
        return vecRecords;
    }
    static void WriteCalRecords(const std::vector<CalRecord>& vecRecords) {
        std::string strFile;
        for (const CalRecord& record : vecRecords) {
            strFile += static_cast<char>(record.nId);
            strFile += static_cast<char>(record.vecData.size());
            strFile.append(record.vecData.begin(), record.vecData.end());
            strFile += '\0';
        }
        WriteFile(CalFilePath(), strFile);
    }
    // The unit's own data of the items, as a capture would keep them.
    std::vector<CalRecord> ItemRecords(const std::vector<uint8_t>& vecIds) {
        const SimState state = Instrument().Snapshot();
        std::vector<CalRecord> vecRecords;
        for (const uint8_t nId : vecIds) {
            const auto data = state.nvram.ItemData(nId);
            EXPECT_TRUE(data) << "the unit has no item " << int(nId);
            vecRecords.push_back({nId, data.value_or(std::vector<uint8_t>{})});
        }
        return vecRecords;
    }

    // What the instrument took, command by command.
    std::vector<std::string> Received() { return Instrument().Log().Texts(CSimLog::Kind::Received); }
    bool Received(const std::string& strText) { return Instrument().Log().Contains(CSimLog::Kind::Received, strText); }

    CRecordingView m_view;

private:
    std::unique_ptr<CUpgradeEngine> m_pEngine;
};

// The items of the standard layout in the order the capture writes them:
// block by block in search order, within a block by id.
inline const std::vector<uint8_t> kCaptureOrder = {1, 2, 3, 6, 10, 12, 4, 13, 14, 11, 15, 16};

}  // namespace engine_test
