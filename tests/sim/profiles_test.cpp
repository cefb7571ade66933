// The profile table, overrides by name and the port map's "sim" scheme.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "link_fixture.h"
#include "platform/ports/port_map.h"
#include "sim/sim_port.h"
#include "sim_fixture.h"

namespace {

struct ProfileCase {
    const char* pszName;
    int nMajor;
    int nMinor;
    int nSerial;
    char chReceive;
    SimFeatureForm eFeature;
};

// The minor version is a plain number, so 8.06 stands here as 6 and is padded again when compared.
// The last row has the version of stalwart-16.05 and differs from it in the serial number.
constexpr ProfileCase kCases[] = {
    {"stalwart-8.06", 8, 6, 1211, '%', SimFeatureForm::Block},
    {"stalwart-8.30", 8, 30, 1388, '$', SimFeatureForm::Block},
    {"corvane-9.10", 9, 10, 3120, '$', SimFeatureForm::Block},
    {"orvieta-10.05", 10, 5, 4410, '$', SimFeatureForm::Record},
    {"orvieta-10.20", 10, 20, 4522, '$', SimFeatureForm::Block},
    {"horizontal-11.10", 11, 10, 5034, '$', SimFeatureForm::Block},
    {"stalwart-16.05", 16, 5, 2014, '$', SimFeatureForm::Record},
    {"stalwart-16.30", 16, 30, 2240, '$', SimFeatureForm::Block},
    {"quorel-19.10", 19, 10, 6102, '$', SimFeatureForm::Block},
    {"dorado-30.05", 30, 5, 7007, '$', SimFeatureForm::Block},
    {"express-43.12", 43, 12, 8123, '$', SimFeatureForm::Block},
    {"unknown-12.01", 12, 1, 9001, '$', SimFeatureForm::Block},
    {"golden", 16, 5, 2013, '$', SimFeatureForm::Record},
};

}  // namespace

class SimProfileTest : public SimTest, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(SimProfileTest, AnswersWithItsVersionAndSerialNumber) {
    const ProfileCase& wanted = GetParam();
    MakeInstrument(wanted.pszName);
    EXPECT_EQ(Instrument().Profile().chReceiveCommand, wanted.chReceive);
    EXPECT_EQ(Instrument().Profile().eFeatureForm, wanted.eFeature);
    EXPECT_NE(Wake().find("Halvard Sonics"), std::string::npos);
    const std::string strAnswer = Command("PS0\n");
    char szCpu[64];
    // Two digits for the minor version, so 8 and 6 give "8.06", which "8.6" would not match.
    std::snprintf(szCpu, sizeof szCpu, "CPU Firmware:  %d.%02d", wanted.nMajor, wanted.nMinor);
    EXPECT_NE(strAnswer.find(szCpu), std::string::npos) << strAnswer;
    // The carriage return closes the number; without it a wanted 2013 would also be found in
    // 20135.
    EXPECT_NE(strAnswer.find("Instrument S/N:  " + std::to_string(wanted.nSerial) + "\r"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, SimProfileTest, ::testing::ValuesIn(kCases), [](const auto& row) {
    std::string str = row.param.pszName;
    // The test framework takes only letters, digits and underscores in a name, so "golden" stays
    // as it is and "corvane-9.10" becomes "corvane_9_10".
    std::replace_if(
        str.begin(), str.end(), [](char ch) { return !std::isalnum(ch); }, '_');
    return str;
});

TEST(SimProfiles, EveryNamedProfileIsFound) {
    for (const std::string& strName : SimProfileNames()) {
        const auto profile = FindSimProfile(strName);
        ASSERT_TRUE(profile) << strName;
        EXPECT_EQ(profile->strName, strName);
    }
    // Names are found whatever their case, while an unknown one gives an empty result.
    EXPECT_TRUE(FindSimProfile("GOLDEN"));
    EXPECT_FALSE(FindSimProfile("stalwart-99.99"));
    EXPECT_TRUE(FindSimProfile("boot-code")->bStartInBootCode);
    EXPECT_FALSE(FindSimProfile("no-eeprom")->bHasEeprom);
    EXPECT_FALSE(FindSimProfile("no-serial-number")->bHasSerialNumberItem);
    EXPECT_EQ(FindSimProfile("even-19200")->settings,
              (SimLineSettings{19200, 8, platform::EVENPARITY, platform::ONESTOPBIT}));
}

TEST(SimProfiles, TargetOverridesFieldsByName) {
    std::string strError;
    // Overrides follow the '?' and are parted by '&'. A colon joins an item to its count, so
    // refuse=2:3 refuses item 2 three times, and a plus sign joins list entries, whose order is
    // kept.
    const auto profile =
        ParseSimTarget("golden?baud=38400&parity=1&serial=77&refuse=2:3&noise=0.01&missing=16+11&receive=%", strError);
    ASSERT_TRUE(profile) << strError;
    EXPECT_EQ(profile->settings.nBaudRate, 38400u);
    EXPECT_EQ(profile->settings.nParity, platform::ODDPARITY);
    EXPECT_EQ(profile->nSerialNumber, 77);
    EXPECT_EQ(profile->faults.mapRefuseItem.at(2), 3);
    EXPECT_DOUBLE_EQ(profile->faults.dNoiseRate, 0.01);
    EXPECT_EQ(profile->vecMissingItems, (std::vector<uint8_t>{16, 11}));
    EXPECT_EQ(profile->chReceiveCommand, '%');

    // In turn: an unknown profile, a field without a value, an unknown field, a value out of range
    // and an item without its count.
    for (const char* pszBad : {"nosuch", "golden?baud", "golden?colour=red", "golden?parity=9", "golden?refuse=2"}) {
        EXPECT_FALSE(ParseSimTarget(pszBad, strError)) << pszBad;
        EXPECT_FALSE(strError.empty());
    }
}

TEST_F(SimTest, MissingItemsAreLeftOutOfTheBlocks) {
    SimProfile profile = *FindSimProfile("stalwart-16.30");
    ASSERT_TRUE(ApplySimOverride(profile, "missing", "16+11"));
    MakeInstrument(profile);
    const SimState state = Instrument().Snapshot();
    EXPECT_EQ(state.nvram.Layout().size(), 10u);
    // A missing item has no length at all, which is not the same as a length of zero.
    EXPECT_FALSE(state.nvram.ItemLength(16));
    // 0x8C is the tag of item 16. The whole memory is searched, so the byte may not turn up as
    // data either.
    EXPECT_EQ(std::count(state.nvram.Memory().begin(), state.nvram.Memory().end(), 0x8C), 0);
}

class SimSchemeTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterSimScheme(); }
    // The port map is shared by the whole process and would carry the binding into the next test.
    // This runs before the fixture's members are destroyed, so the clock still exists while the
    // shared instruments are dropped.
    void TearDown() override {
        platform::CPortMap::Instance().Unbind("COM7");
        ResetSharedSimInstruments();
        std::remove(m_strMapFile.c_str());
    }
    // Declared before the scope that is built on it; members are destroyed in reverse order, so
    // the scope ends first.
    platform::CVirtualClock m_clock;
    platform::CClockScope m_scope{m_clock};
    // Of this process alone: the tests run side by side.
    std::string m_strMapFile = ::testing::TempDir() + "sim_scheme_ports_" + std::to_string(::getpid()) + ".map";
};

TEST_F(SimSchemeTest, MapFileBindsAPortToAProfile) {
    // The unnamed stream is destroyed at the end of this statement, which writes out and closes
    // the file before it is loaded.
    std::ofstream(m_strMapFile) << "COM7 = sim://even-19200?serial=4242\n";
    std::string strError;
    ASSERT_TRUE(platform::CPortMap::Instance().LoadMapFile(m_strMapFile, strError)) << strError;
    EXPECT_TRUE(platform::CPortMap::Instance().Exists("COM7"));
    {
        // The device form of the name, \\.\COM7, has to lead to the same port as plain COM7. The
        // block around it closes the port before the instrument is looked at.
        auto pPort = platform::OpenCommPort("\\\\.\\COM7");
        ASSERT_TRUE(pPort);
        EXPECT_EQ(platform::OpenCommPort("COM7"), nullptr);  // held
        platform::CommState state;
        // The host has to match the profile, 19200 with even parity, before it sends the command.
        state.nBaudRate = 19200;
        state.nParity = platform::EVENPARITY;
        ASSERT_TRUE(pPort->SetState(state));
        uint32_t nWritten = 0;
        ASSERT_TRUE(pPort->WriteAll("CB611\r", 6, nWritten));
        // The clock is virtual, so the test moves it on to let the instrument take the command and
        // change its speed.
        m_clock.AdvanceMillis(50);
    }
    // The same instrument, still at the settings it was given.
    std::string strError2;
    // The same target text gives the instrument the port was bound to. A new one would be at the
    // profile's 19200, so the 38400 below shows that it is shared.
    CSimInstrument* pInstrument = SharedSimInstrument("even-19200?serial=4242", strError2);
    ASSERT_TRUE(pInstrument);
    EXPECT_EQ(pInstrument->Snapshot().settings.nBaudRate, 38400u);
    EXPECT_EQ(pInstrument->Profile().nSerialNumber, 4242);

    platform::CPortMap::Instance().Bind("COM7", "sim://nosuch");
    // A binding whose target names no profile leaves the port unable to open.
    EXPECT_EQ(platform::OpenCommPort("COM7"), nullptr);
}

TEST(SimRealClock, RunsOnASpedUpRealClock) {
    platform::CRealClock clock(200.0);
    platform::CClockScope scope(clock);
    CSimInstrument instrument(*FindSimProfile("stalwart-16.30"), clock);
    auto pPort = instrument.Open();
    ASSERT_TRUE(pPort);
    // The break has to last for a while on the instrument's clock, so it is held over the sleep
    // before it is cleared.
    pPort->SetBreak();
    platform::Sleep(300);
    pPort->ClearBreak();
    std::string strIn;
    // Ten seconds on this clock, so an instrument that stays silent ends the loop and fails the
    // check below instead of hanging the test.
    const uint64_t nEnd = clock.NowMicros() + 10'000'000;
    // back() may not be called on an empty string, so emptiness is tested first.
    while (clock.NowMicros() < nEnd && (strIn.empty() || strIn.back() != '>')) {
        char buffer[64];
        uint32_t nRead = 0;
        pPort->ReadAvailable(buffer, sizeof buffer, nRead);
        // A read may bring no bytes or just a few, so only the number reported is appended.
        strIn.append(buffer, nRead);
        platform::Idle();
    }
    EXPECT_NE(strIn.find("Halvard Sonics"), std::string::npos);
}
