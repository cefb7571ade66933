// The package's firmware file is read under a shared lock: the runs of a
// fleet download it side by side, and no writer can change it under them.
#include <gtest/gtest.h>

#include <string>

#include "support/upgrade_fixture.h"
#include "platform/last_error.h"

namespace e2e {
namespace {

class SharedFirmwareTest : public UpgradeFixture {};

TEST_F(SharedFirmwareTest, AnotherReaderDoesNotStopTheDownloadAndAWriterIsShutOut) {
    MakeInstrument("stalwart-16.05");
    const SimState before = Instrument().Snapshot();
    const std::string strFirmware = ReadPackageFile("os.a0");
    // Another run of the fleet is downloading the same file.
    platform::CFile otherRun;
    ASSERT_TRUE(otherRun.Open(PackagePath("os.a0"), platform::FileOpenMode::ReadShared));
    // Whenever the host sends a break, the file is open for the download at
    // the latest from the boot code's wake-up on: a writer tries then.
    int nWriterTries = 0;
    int nWriterRefusals = 0;
    BeforeBreak([&] {
        platform::CFile writer;
        ++nWriterTries;
        if (!writer.Open(PackagePath("os.a0"), platform::FileOpenMode::CreateExclusive)) {
            nWriterRefusals += platform::GetLastError() == platform::ERROR_SHARING_VIOLATION ? 1 : 0;
        }
    });

    StartRun(ConnectionOfInstrument());
    ExpectFinished(RunWizard());
    const SimState after = Instrument().Snapshot();
    ExpectUpgraded(after, before.settings);
    EXPECT_GT(nWriterTries, 0);
    EXPECT_EQ(nWriterRefusals, nWriterTries);
    EXPECT_EQ(ReadPackageFile("os.a0"), strFirmware);
    EndRun();
}

}  // namespace
}  // namespace e2e
