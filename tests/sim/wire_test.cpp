// The line itself: characters take their frame time, the output queue
// drains at that speed, a break is a held line, and mismatched settings
// garble both directions.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "sim_fixture.h"

namespace {

bool HasHighByte(const std::string& str) {
    // Where char is signed, a byte such as 0x8A is negative and would never compare as 0x80 or
    // more; the cast prevents that.
    return std::any_of(str.begin(), str.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; });
}

}  // namespace

TEST_F(SimTest, OutputQueueDrainsAtTheFrameTime) {
    MakeInstrument("stalwart-16.30");
    // 9600 baud, 8N1: ten bits, 1041.67 us a character.
    Write("0123456789");
    platform::CommStatus status;
    ASSERT_TRUE(Port().GetStatus(status));
    EXPECT_EQ(status.cbOutQue, 10u);
    // Five characters take 5208.3 us and this step is 5210 us, so the fifth has just gone while
    // the sixth needs until 6250 us. The second step ends at 10420 us, just past the tenth at
    // 10416.7 us.
    m_clock.AdvanceMicros(5 * 1042);
    ASSERT_TRUE(Port().GetStatus(status));
    EXPECT_EQ(status.cbOutQue, 5u);
    m_clock.AdvanceMicros(5 * 1042);
    ASSERT_TRUE(Port().GetStatus(status));
    EXPECT_EQ(status.cbOutQue, 0u);
}

TEST_F(SimTest, ParityAndStopBitsLengthenTheFrame) {
    MakeInstrument("even-19200");
    SetHost(19200, platform::EVENPARITY, platform::TWOSTOPBITS);
    Write("ab");
    // 1 + 8 + 1 + 2 bits at 19200 baud: 625 us a character.
    m_clock.AdvanceMicros(624);
    platform::CommStatus status;
    ASSERT_TRUE(Port().GetStatus(status));
    EXPECT_EQ(status.cbOutQue, 2u);
    // The clock now stands at 626 us, one past the first frame. The second character would need
    // until 1250 us, so exactly one is left.
    m_clock.AdvanceMicros(2);
    ASSERT_TRUE(Port().GetStatus(status));
    EXPECT_EQ(status.cbOutQue, 1u);
}

TEST_F(SimTest, AnswerArrivesAtLineSpeed) {
    MakeInstrument("stalwart-16.30");
    Break();
    // The log holds the banner as soon as it is sent, before any of it has reached the host, so
    // its length is known in advance.
    const std::string strBanner = Instrument().Log().Texts(CSimLog::Kind::Sent).back();
    // Nothing before the wake-up delay; then the whole banner one frame a character.
    EXPECT_EQ(ReadFor(Instrument().Profile().nWakeupDelayMillis + Instrument().Profile().faults.nExtraDelayMillis), "");
    const uint64_t nFrameNanos = platform::FrameNanos(9600, 8, platform::NOPARITY, platform::ONESTOPBIT);
    // Stops about half a frame after the last but one character. For 20 characters that is 19
    // frames, 19791 us, plus 500, which is 20291 us; the twentieth ends at 20833 us. Multiplying
    // before dividing keeps the rounding below one microsecond for the whole banner.
    m_clock.AdvanceMicros(nFrameNanos * (strBanner.size() - 1) / 1000 + 500);
    platform::CommStatus status;
    ASSERT_TRUE(Port().GetStatus(status));
    EXPECT_EQ(status.cbInQue, strBanner.size() - 1);
    EXPECT_EQ(ReadFor(2), strBanner);
}

TEST_F(SimTest, WhatReachedTheHostBeforeAPowerLossIsKeptThoughTheHostLooksOnlyAfter) {
    MakeInstrument("stalwart-16.30");
    Instrument().Sync();
    // 9600 baud: a character every 1041.67 us; the power goes after the third.
    Instrument().Send("hello", 0);
    // The third character ends at 3.125 ms and the fourth would end at 4.167 ms, so a loss of
    // power at 3.5 ms falls between them.
    Instrument().AtNanos(Instrument().NowNanos() + 3'500'000, [this] { Instrument().PowerOff(); });
    // One leap carries the clock far beyond the power loss before the host asks. The count is
    // right only if arrivals and the power loss are worked through in order of time, not judged
    // from the final state.
    m_clock.AdvanceMicros(20'000);
    platform::CommStatus status;
    ASSERT_TRUE(Port().GetStatus(status));
    EXPECT_EQ(status.cbInQue, 3u);
}

TEST_F(SimTest, BreakWakesOnlyWhenHeldLongEnough) {
    MakeInstrument("stalwart-16.30");
    // Too short to wake the instrument, and the long silence that follows shows that no late
    // answer comes either. The same instrument is then woken properly, and its banner must bear no
    // error from this attempt.
    Break(50);
    EXPECT_EQ(ReadFor(1000), "");
    const std::string strBanner = Wake();
    EXPECT_NE(strBanner.find("Halvard Sonics"), std::string::npos);
    EXPECT_EQ(strBanner.back(), '>');
    EXPECT_EQ(strBanner.find("ERR"), std::string::npos);
}

TEST_F(SimTest, VirtualClockIdlesToTheNextCharacter) {
    MakeInstrument("stalwart-16.30");
    Break();
    // Idle stops at each event instead of stepping over it.
    const uint64_t nStart = m_clock.NowMicros();
    // Covers the long wait and leaves the loop once the event is at most 1000 us away, where a
    // step of fixed length could jump past it.
    while (Instrument().NextEventMicros() > m_clock.NowMicros() + 1000) {
        platform::Idle();
    }
    const uint64_t nEvent = Instrument().NextEventMicros();
    while (m_clock.NowMicros() < nEvent) {
        platform::Idle();
    }
    // Equality is the point here: the loop above would also end if the clock had overshot the
    // event.
    EXPECT_EQ(m_clock.NowMicros(), nEvent);
    EXPECT_GT(nEvent, nStart);
}

struct MismatchCase {
    const char* pszName;
    SimLineSettings host;
};

// SimTest is already a GoogleTest fixture, so the parameter comes through WithParamInterface;
// TestWithParam would bring in a second Test base.
class SimMismatchTest : public SimTest, public ::testing::WithParamInterface<MismatchCase> {};

TEST_P(SimMismatchTest, GarblesBothDirections) {
    MakeInstrument("stalwart-16.30");
    SetHost(GetParam().host);
    const std::string strWake = Wake();
    EXPECT_EQ(strWake.find('>'), std::string::npos);
    EXPECT_EQ(strWake.find("Halvard"), std::string::npos);
    const std::string strAnswer = Command("PS0\r");
    EXPECT_EQ(strAnswer.find('>'), std::string::npos);
    // The instrument did not understand the command either.
    EXPECT_FALSE(Instrument().Log().Contains(CSimLog::Kind::Received, "PS0\r"));
    // Checked with and without the carriage return, so a command whose letters got through while
    // its ending was garbled would still be caught.
    EXPECT_FALSE(Instrument().Log().Contains(CSimLog::Kind::Received, "PS0"));
    // Asked of the slower, parity and stop rows. The 19200 row has to show just that neither
    // prompt nor name came through and that the command was not understood.
    if (GetParam().host.nBaudRate <= 9600) {
        EXPECT_TRUE(HasHighByte(strWake)) << VisibleText(strWake);
    }
}

// The instrument runs at 9600 8N1 and each row departs from that in one setting, so one difference
// alone must be enough to garble the line.
INSTANTIATE_TEST_SUITE_P(Settings, SimMismatchTest,
                         ::testing::Values(MismatchCase{"faster", {19200, 8, platform::NOPARITY, platform::ONESTOPBIT}},
                                           MismatchCase{"slower", {2400, 8, platform::NOPARITY, platform::ONESTOPBIT}},
                                           MismatchCase{"parity",
                                                        {9600, 8, platform::EVENPARITY, platform::ONESTOPBIT}},
                                           MismatchCase{"stop", {9600, 8, platform::NOPARITY, platform::TWOSTOPBITS}}),
                         [](const auto& row) { return std::string(row.param.pszName); });

TEST_F(SimTest, GarblingIsTheSameForTheSameSeed) {
    std::string strFirst;
    for (int nRun = 0; nRun < 2; ++nRun) {
        // A new instrument for the second run, so that its garbling starts from the same point as
        // the first.
        MakeInstrument("stalwart-16.30");
        SetHost(2400);
        const std::string strWake = Wake();
        if (nRun == 0) {
            strFirst = strWake;
        } else {
            EXPECT_EQ(strWake, strFirst);
        }
    }
    // Two silent runs would be equal as well; this makes sure there was something to compare.
    EXPECT_FALSE(strFirst.empty());
}

TEST_F(SimTest, NoiseCorruptsCharactersAtItsRate) {
    // A copy, so the noise set below does not reach the profile that other tests look up.
    SimProfile profile = *FindSimProfile("stalwart-16.30");
    profile.faults.dNoiseRate = 0.2;
    MakeInstrument(profile);
    Break();
    const std::string strNoisy = ReadFor(1000);
    const std::string strSent = Instrument().Log().Texts(CSimLog::Kind::Sent).back();
    // Noise changes characters but neither drops nor adds them. The loop below also relies on
    // this, as it uses one index for both texts.
    ASSERT_EQ(strNoisy.size(), strSent.size());
    size_t nDifferent = 0;
    for (size_t i = 0; i < strSent.size(); ++i) {
        nDifferent += strSent[i] != strNoisy[i];
    }
    // Bounds set wide around the rate of 0.2: of 60 characters about 12 should differ, and 7 to 19
    // are accepted.
    EXPECT_GT(nDifferent, strSent.size() / 10);
    EXPECT_LT(nDifferent, strSent.size() / 3);
}

TEST_F(SimTest, ClosedPortHearsNothingAndPortIsExclusive) {
    MakeInstrument("stalwart-16.30");
    EXPECT_EQ(Instrument().Open(), nullptr);
    Break();
    // Closed straight after the break, before the banner has come in. The two seconds that follow
    // let it go by unheard, and the port opened afterwards must not find it waiting.
    m_pPort.reset();
    m_clock.AdvanceMillis(2000);
    m_pPort = Instrument().Open();
    ASSERT_TRUE(m_pPort);
    EXPECT_EQ(ReadFor(100), "");
}

// The character that ends the host's awaited read: the wait for it need not
// end for those before it. One the host may not receive as sent ends it too.
struct AwaitedArrivalCase {
    const char* pszName;
    std::string strEndings;
    // UINT32_MAX stands for no count, which leaves the endings to decide.
    uint32_t nCount;
    // Characters the host already holds, which count towards nCount and take up room in the input
    // queue.
    size_t nQueued;
    std::function<void(CSimWire&)> fnSetUp;
    int nEndsAtCharacter;  // 1-based; 0 for none on its way
};

void PrintTo(const AwaitedArrivalCase& c, std::ostream* pStream) { *pStream << c.pszName; }

class SimAwaitedArrivalTest : public ::testing::TestWithParam<AwaitedArrivalCase> {};

const SimLineSettings kSettings{9600, 8, platform::NOPARITY, platform::ONESTOPBIT};

TEST_P(SimAwaitedArrivalTest, IsTheCharacterThatEndsTheRead) {
    CSimWire wire(7);
    wire.OpenHost(kSettings);
    // Runs after the port is opened, so a case can close it again, change its settings or limit
    // its queue before anything is sent.
    GetParam().fnSetUp(wire);
    platform::AwaitedInput awaited;
    for (const char ch : GetParam().strEndings) {
        // Goes through uint8_t because a negative char would turn into a huge index.
        awaited.setEnding.set(static_cast<uint8_t>(ch));
    }
    awaited.nCount = GetParam().nCount;
    const uint64_t nFrame = kSettings.FrameNanos();
    const int nAt = GetParam().nEndsAtCharacter;
    // The line starts out idle at time 0, so character n has arrived after n frames: the prompt in
    // seventh place after 7 frames, about 7.29 ms. UINT64_MAX means nothing is coming.
    EXPECT_EQ(wire.AwaitedToHostNanos(awaited, GetParam().nQueued), nAt == 0 ? UINT64_MAX : nFrame * nAt);
}

namespace {
void SendText(CSimWire& wire, std::string_view text, const SimLineSettings& settings = kSettings) {
    for (const char ch : text) {
        // Every character is handed over at time 0; the wire itself lines them up one frame behind
        // another.
        wire.InstrumentSend(0, static_cast<uint8_t>(ch), settings);
    }
}
// Counted from 1, the carriage return is third, the line feed fourth and the prompt seventh; the
// expected numbers below refer to these places.
const auto fnAnswer = [](CSimWire& wire) { SendText(wire, "ab\r\ncd>"); };
}  // namespace

// Any one of the endings will do, so "\r\n" ends at 3 and not at 4. With a count of 3 and one
// character queued, two more are needed, hence 2. An ending that is not on its way gives the last
// character, 7.
INSTANTIATE_TEST_SUITE_P(
    Reads, SimAwaitedArrivalTest,
    ::testing::Values(AwaitedArrivalCase{"ALineEnd", "\r\n", UINT32_MAX, 0, fnAnswer, 3},
                      AwaitedArrivalCase{"ThePrompt", ">", UINT32_MAX, 0, fnAnswer, 7},
                      AwaitedArrivalCase{"ACountWithWhatIsQueued", "", 3, 1, fnAnswer, 2},
                      AwaitedArrivalCase{"AnyByte", "", 1, 0, fnAnswer, 1},
                      AwaitedArrivalCase{"NoEndingOnItsWayIsTheLastCharacter", "z", UINT32_MAX, 0, fnAnswer, 7},
                      AwaitedArrivalCase{"NothingOnItsWay", ">", UINT32_MAX, 0, [](CSimWire&) {}, 0},
                      AwaitedArrivalCase{
                          "AnotherFrameFromTheSecond", ">", UINT32_MAX, 0,
                          [](CSimWire& wire) {
                              SendText(wire, "a");
                              // 7E1 is ten bits, just like 8N1, so the second character still ends
                              // after two frames. Its different framing makes it the answer, ahead
                              // of the prompt in third place.
                              SendText(wire, "b", SimLineSettings{9600, 7, platform::EVENPARITY, platform::ONESTOPBIT});
                              SendText(wire, ">");
                          },
                          2},
                      AwaitedArrivalCase{"NoiseOnTheLine", ">", UINT32_MAX, 0,
                                         [](CSimWire& wire) {
                                             // Any character may now be altered into an ending, so
                                             // the first one already counts.
                                             wire.SetNoiseRate(0.01);
                                             fnAnswer(wire);
                                         },
                                         1},
                      AwaitedArrivalCase{"AClosedPort", ">", UINT32_MAX, 0,
                                         [](CSimWire& wire) {
                                             wire.CloseHost();
                                             fnAnswer(wire);
                                         },
                                         1},
                      AwaitedArrivalCase{"AFullInputQueue", ">", UINT32_MAX, 2,
                                         [](CSimWire& wire) {
                                             // With two queued and room for four, the second
                                             // arrival fills the queue, and the wait ends there
                                             // instead of at the prompt.
                                             wire.SetHostInQueueSize(4);
                                             fnAnswer(wire);
                                         },
                                         2},
                      AwaitedArrivalCase{
                          "SevenDataBitsSeeTheEndingInAHighByte", "\n", UINT32_MAX, 0,
                          [](CSimWire& wire) {
                              const SimLineSettings seven{9600, 7, platform::EVENPARITY, platform::ONESTOPBIT};
                              wire.SetHostSettings(seven);
                              // With seven data bits the top bit of 0x8A is lost, which leaves
                              // 0x0A, the line feed being waited for.
                              SendText(wire, "a\x8A", seven);
                          },
                          2}),
    [](const auto& row) { return std::string(row.param.pszName); });
