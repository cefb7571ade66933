// The instrument's state carried as text from one process to another: read
// back, it is the same state, and a text that is cut short or altered is
// refused rather than read as another instrument.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "sim/instrument.h"
#include "sim/profiles.h"
#include "sim/server/state_text.h"

namespace {

// A unit part-way through everything a state can hold: a download begun,
// odd line settings, changed items and records.
SimState BusyState(const char* pszProfile) {
    platform::CVirtualClock clock;
    CSimInstrument instrument(*FindSimProfile(pszProfile), clock);
    SimState state = instrument.Snapshot();
    state.eMode = SimMode::Receiving;
    state.bEngineering = true;
    // Every field here differs from the kept settings below, so a text that mixed up the two sets
    // would not read back equal. The AnUnknownParity case looks for these values as "settings
    // 115200 8E2".
    state.settings = {115200, 8, platform::EVENPARITY, platform::TWOSTOPBITS};
    state.kept = {19200, 7, platform::MARKPARITY, platform::ONE5STOPBITS};
    state.installed = {8, 30};
    state.bFirmwareValid = false;
    state.image.Add(0, {0x00, 0x00, 'O', 'S', ' ', '1', '6', '.', '3', '0', '\r'});
    state.image.Add(2, {0x01, 0x00, 0x00, 0xDE, 0xAD, 0xBE, 0xEF});
    state.image.Add(2, {0x02, 0x00, 0x00, 0x00, 0xFF});
    state.bTempOffsetFault = true;
    state.strTempOffset = "-1.25";
    state.bCalibrationAccepted = true;
    state.matrix[3][1] = -17;
    // The damage cases find this first item in the 8.30 text as "item 1 5A5A", so its number, the
    // fill byte and a length of at least two bytes all matter to them.
    const SimBlockItem& item = state.nvram.Layout().front();
    std::vector<uint8_t> vecData(item.WritableLength(), 0x5A);
    EXPECT_TRUE(state.nvram.WriteItem(item.nId, vecData));
    // The last address that four hex digits can name, so the very end of the memory has to survive
    // the trip too.
    state.nvram.Poke(0xFFFF, 0x00);
    return state;
}

// The state as the constructor leaves it, with no break, command or passing time in between: the
// plain counterpart to BusyState.
SimState FreshState(const char* pszProfile) {
    platform::CVirtualClock clock;
    CSimInstrument instrument(*FindSimProfile(pszProfile), clock);
    return instrument.Snapshot();
}

struct RoundTripCase {
    // The state is held as a function so that it is built inside the running test, where the
    // expectation in BusyState counts against that test.
    const char* pszName;
    std::function<SimState()> fnState;
};

class StateTextRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(StateTextRoundTrip, ReadsBackTheSameState) {
    const SimState state = GetParam().fnState();
    const std::string strText = SimStateText(state);
    std::string strError;
    const std::optional<SimState> read = ParseSimStateText(strText, strError);
    // An ASSERT, because the lines below dereference the result; a refusal stops here and shows
    // the parser's reason.
    ASSERT_TRUE(read) << strError;
    EXPECT_TRUE(*read == state) << DescribeDifference(*read, state);
    EXPECT_EQ(read->image.mapFlash, state.image.mapFlash);
    EXPECT_EQ(read->image.strHeader, state.image.strHeader);
    // Writing the state that was read must give the same text byte for byte, so a difference that
    // the comparison above passes over still shows if the text carries it.
    EXPECT_EQ(SimStateText(*read), strText);
}

INSTANTIATE_TEST_SUITE_P(
    States, StateTextRoundTrip,
    ::testing::Values(RoundTripCase{"RecordFeatureData", [] { return FreshState("stalwart-16.05"); }},
                      RoundTripCase{"BlockFeatureData", [] { return FreshState("stalwart-8.30"); }},
                      RoundTripCase{"BootCode", [] { return FreshState("boot-code"); }},
                      RoundTripCase{"MidDownload", [] { return BusyState("stalwart-16.05"); }},
                      RoundTripCase{"PoweredOff",
                                    [] {
                                        // Just the mode and the image change. The odd settings,
                                        // the changed item and the faults stay, so a unit that is
                                        // off and has no image must still carry them.
                                        SimState state = BusyState("stalwart-8.30");
                                        state.eMode = SimMode::PoweredOff;
                                        state.image.Clear();
                                        return state;
                                    }}),
    [](const auto& row) { return std::string(row.param.pszName); });

// What a child that ended part-way through writing, or a file changed by
// hand, leaves.
struct DamageCase {
    const char* pszName;
    // Takes the sound text and returns the damaged one, so a case names what it changes and
    // nothing else.
    std::function<std::string(const std::string&)> fnDamage;
};

// A pattern that is not in the text fails the test by name. The text then comes back unchanged,
// and the caller's check that it is refused would fail as well.
std::string ReplaceFirst(std::string strText, const std::string& strOld, const std::string& strNew) {
    const size_t nAt = strText.find(strOld);
    EXPECT_NE(nAt, std::string::npos) << strOld;
    return nAt == std::string::npos ? strText : strText.replace(nAt, strOld.size(), strNew);
}

class StateTextDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(StateTextDamage, IsRefused) {
    // The patterns in the cases are tied to this profile and to the values BusyState sets; a
    // change to either may leave them with nothing to match.
    const std::string strText = GetParam().fnDamage(SimStateText(BusyState("stalwart-8.30")));
    std::string strError;
    EXPECT_FALSE(ParseSimStateText(strText, strError));
    // A refusal must also give its reason, not just an empty result.
    EXPECT_FALSE(strError.empty());
}

// Some cases break the form of a line, others leave every line well formed and break the sense.
// "5A5B" changes the item but not the memory rows, so the two disagree; one extra F leaves a row
// with half a byte. A row that fills FFE0 to FFFF holds 32 bytes, and moved to FFF0 it would run
// on to 1000F.
INSTANTIATE_TEST_SUITE_P(
    Texts, StateTextDamage,
    ::testing::Values(
        DamageCase{"Empty", [](const std::string&) { return std::string(); }},
        DamageCase{"WithoutItsEnd", [](const std::string& str) { return str.substr(0, str.rfind("end\n")); }},
        DamageCase{"CutInTheMemory", [](const std::string& str) { return str.substr(0, str.find("nvram 1")); }},
        DamageCase{"CutInALine", [](const std::string& str) { return str.substr(0, str.rfind("flash") + 9); }},
        DamageCase{"AMatrixRowMissing",
                   [](const std::string& str) {
                       // Cuts from the start of the row through its line end, so the neighbouring
                       // rows stay whole and the missing row is the sole fault.
                       const size_t nAt = str.find("matrix 2");
                       return str.substr(0, nAt) + str.substr(str.find('\n', nAt) + 1);
                   }},
        DamageCase{"AFactTwice", [](const std::string& str) { return "engineering no\n" + str; }},
        DamageCase{"AnUnknownLine", [](const std::string& str) { return "colour blue\n" + str; }},
        DamageCase{"AfterItsEnd", [](const std::string& str) { return str + "mode firmware\n"; }},
        DamageCase{"AnItemTheMemoryDoesNotHold",
                   [](const std::string& str) { return ReplaceFirst(str, "item 1 5A5A", "item 1 5A5B"); }},
        DamageCase{"AnItemOfNoLayout", [](const std::string& str) { return ReplaceFirst(str, "item 1 ", "item 99 "); }},
        DamageCase{"OddHex", [](const std::string& str) { return ReplaceFirst(str, "nvram FFE0 ", "nvram FFE0 F"); }},
        DamageCase{"MemoryPastItsEnd",
                   [](const std::string& str) { return ReplaceFirst(str, "nvram FFE0", "nvram FFF0"); }},
        DamageCase{"AnUnknownMode",
                   [](const std::string& str) { return ReplaceFirst(str, "mode receiving", "mode dancing"); }},
        DamageCase{
            "AnUnknownParity",
            [](const std::string& str) { return ReplaceFirst(str, "settings 115200 8E2", "settings 115200 8X2"); }}),
    [](const auto& row) { return std::string(row.param.pszName); });

}  // namespace
