#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/item_layout.h"
#include "sim/matrix.h"
#include "engine_sim_fixture.h"

namespace engine_test {
namespace {

// vecIds lists the items the backup file must hold, in file order. Feature Data has to come first,
// because the test checks the length of the front record.
struct RecoveryCase {
    const char* pszName;
    const char* pszProfile;
    std::vector<uint8_t> vecIds;
};

class SetupRecoveryTest : public EngineSimTest, public ::testing::WithParamInterface<RecoveryCase> {};

// Feature Data and the Serial Number, saved before the download and written
// back after it.
TEST_P(SetupRecoveryTest, RecordsCarryTheItemsAcross) {
    Connect(GetParam().pszProfile);
    const SimState before = Instrument().Snapshot();
    // A stale file is put in place first. The exact comparison below then also proves that
    // recovery replaces it instead of appending to it.
    WriteCalRecords({{6, {1, 2, 3}}});

    ASSERT_TRUE(Engine().RecoverSetup());

    EXPECT_FALSE(Exit().Exited());
    std::vector<CalRecord> vecExpected;
    for (const uint8_t nId : GetParam().vecIds) {
        vecExpected.push_back({nId, before.nvram.Records().at(nId)});
    }
    EXPECT_EQ(CalRecords(), vecExpected);
    EXPECT_EQ(CalRecords().front().vecData.size(), kFeatureDataRecordLength);
    // Recovery must leave the port closed.
    EXPECT_FALSE(Instrument().IsHostOpen());

    FactoryReset();
    // Proves that the reset really changed the records; otherwise the final comparison would pass
    // even if nothing had been restored.
    ASSERT_FALSE(Instrument().Snapshot().nvram.Records() == before.nvram.Records());
    ASSERT_TRUE(Engine().RestoreCalibration());
    EXPECT_EQ(Instrument().Snapshot().nvram.Records(), before.nvram.Records());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Units, SetupRecoveryTest, ::testing::Values(
    RecoveryCase{"FeatureDataAndSerialNumber", "stalwart-16.05", {kItemFeatureData, kItemSerialNumber}},
    RecoveryCase{"NoSerialNumberItem", "no-serial-number", {kItemFeatureData}}),
    [](const auto& row) { return std::string(row.param.pszName); });
// clang-format on

// A family that keeps Feature Data in its blocks answers with far more than
// the 16 bytes of a record.
TEST_F(EngineSimTest, FeatureDataOfAnotherLengthEndsTheRecovery) {
    Connect("stalwart-16.30");

    EXPECT_FALSE(Engine().RecoverSetup());

    ExpectFatalEnd(
        "An error has occured while trying to recover the Stalwart's NVRAM.\nPlease run program again, "
        "after exit.");
    // A failed recovery must leave no calibration file that a later run could take for a backup.
    EXPECT_FALSE(Exists(CalFilePath()));
}

// ---- the matrix

std::string MatrixFile(const SimMatrix& matrix) {
    // Writes one line per matrix row, four right-aligned columns of at least eight characters.
    // With values that fit, a line is 4 * 8 + 3 spaces + 1 newline = 36 characters, well within
    // the buffer.
    std::string strFile;
    for (const auto& row : matrix) {
        char szLine[64];
        std::snprintf(szLine, sizeof szLine, "%8d %8d %8d %8d\n", row[0], row[1], row[2], row[3]);
        strFile += szLine;
    }
    return strFile;
}

TEST_F(EngineSimTest, MatrixGoesBackRowByRow) {
    Connect("stalwart-16.30");
    const SimMatrix matrix = Instrument().Snapshot().matrix;
    const std::string strFile = MatrixFile(matrix);
    WriteFile(XformFilePath(), strFile);
    FactoryReset();
    ASSERT_NE(Instrument().Snapshot().matrix, matrix);
    // Drops what was logged so far, so that the commands examined below belong to the restore.
    Instrument().Log().Clear();

    EXPECT_EQ(Engine().RestoreTransformMatrix(), CUpgradeEngine::MatrixRestore::Verified);

    EXPECT_EQ(Instrument().Snapshot().matrix, matrix);
    EXPECT_EQ(m_view.GetStepText(), "Restoring Transform Matrix to Stalwart\n    Transformation matrix verified.\n");
    // Each row exactly as the file has it, then the confirmation.
    std::vector<std::string> vecExpected = {"&V"};
    // Steps from one line start to the next and ends when nPos reaches the file's size. This needs
    // the final newline: without it find would return npos, npos + 1 is 0, and the loop would
    // start over.
    for (size_t nPos = 0; nPos < strFile.size(); nPos = strFile.find('\n', nPos) + 1) {
        vecExpected.push_back(strFile.substr(nPos, strFile.find('\n', nPos) - nPos));
    }
    // Then the listing that shows the matrix taken.
    vecExpected.insert(vecExpected.end(), {"yes", "<break>", "PS3", "CZ"});
    const std::vector<std::string> vecReceived = Received();
    // Whatever precedes the matrix command is left out of the comparison. If the command was never
    // sent, the range is empty and the comparison fails.
    const auto itMatrix = std::find(vecReceived.begin(), vecReceived.end(), "&V");
    EXPECT_EQ(std::vector<std::string>(itMatrix, vecReceived.end()), vecExpected);
}

// An instrument that confirms the matrix but keeps its old one is told
// again; one that never keeps it is reported, not taken as restored.
TEST_F(EngineSimTest, AMatrixConfirmedButNotKeptIsSentAgainThenReported) {
    // nNotTaken is how many times the instrument drops a matrix it confirmed. With 1 the second
    // send succeeds; with 3 all three sends are lost and the engine stops there, reporting a
    // difference.
    struct Case {
        int nNotTaken;
        CUpgradeEngine::MatrixRestore eResult;
        size_t nSends;
    };
    for (const Case& c :
         {Case{1, CUpgradeEngine::MatrixRestore::Verified, 2}, Case{3, CUpgradeEngine::MatrixRestore::Differs, 3}}) {
        SCOPED_TRACE(c.nNotTaken);
        Connect("stalwart-16.30", {{"matrix_not_taken", std::to_string(c.nNotTaken)}});
        const SimMatrix matrix = Instrument().Snapshot().matrix;
        WriteFile(XformFilePath(), MatrixFile(matrix));
        // The file holds the matrix from before the reset, so the instrument can match it again
        // only by taking a send.
        FactoryReset();
        Instrument().Log().Clear();

        EXPECT_EQ(Engine().RestoreTransformMatrix(), c.eResult);

        const std::vector<std::string> vecReceived = Received();
        EXPECT_EQ(static_cast<size_t>(std::count(vecReceived.begin(), vecReceived.end(), "&V")), c.nSends);
        EXPECT_EQ(Instrument().Snapshot().matrix == matrix, c.eResult == CUpgradeEngine::MatrixRestore::Verified);
        EXPECT_EQ(m_view.GetStepText().find("verified") != std::string::npos,
                  c.eResult == CUpgradeEngine::MatrixRestore::Verified);
    }
}

TEST_F(EngineSimTest, MatrixWithoutItsFileSendsNoRows) {
    Connect("stalwart-16.30");
    FactoryReset();
    // Taken after the reset, so equality below means that the matrix was left alone.
    const SimMatrix nominal = Instrument().Snapshot().matrix;
    Instrument().Log().Clear();

    EXPECT_EQ(Engine().RestoreTransformMatrix(), CUpgradeEngine::MatrixRestore::NotConfirmed);

    EXPECT_EQ(Instrument().Snapshot().matrix, nominal);
    const std::vector<std::string> vecReceived = Received();
    const auto itMatrix = std::find(vecReceived.begin(), vecReceived.end(), "&V");
    ASSERT_NE(itMatrix, vecReceived.end());
    // The confirmation directly after the command shows that no row was sent between them. The
    // assertion above keeps the iterator from being dereferenced past the end when the command is
    // missing.
    EXPECT_EQ(*(itMatrix + 1), "yes");
}

}  // namespace
}  // namespace engine_test
