#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/held_records.h"
#include "platform/last_error.h"
#include "platform/ports/port_map.h"
#include "platform/testing/scripted_line.h"
#include "platform/ports/transcript_port.h"
#include "support/scoped_folder.h"

namespace {

// Eight characters long, so each full match stands in the expected records as eight asterisks.
constexpr const char* kSecret = "SEAFLOW!";

// The bytes of one direction's data lines ('>' sent, '<' received), unescaped
// and joined.
std::string Stream(const std::string& strTranscript, char chMark) {
    // Joining the data lines makes the result independent of where the record broke them: a line
    // with "CS\r" followed by one with "OK" gives "CS\rOK".
    std::string strBytes;
    // The opening quote belongs to the marker, so event lines such as "COM1  open", which carry no
    // quoted bytes, are passed over.
    const std::string strMarker = std::string(" ") + chMark + " \"";
    size_t nAt = 0;
    while ((nAt = strTranscript.find(strMarker, nAt)) != std::string::npos) {
        // Stops on the closing quote. The marker begins with a space, so the next search can start
        // from that quote without matching it.
        for (nAt += strMarker.size(); nAt < strTranscript.size() && strTranscript[nAt] != '"'; ++nAt) {
            char ch = strTranscript[nAt];
            // A backslash takes the next character with it, so an escaped quote does not end the
            // line. A character with no branch below, such as a quote or a second backslash,
            // stands for itself.
            if (ch == '\\') {
                ch = strTranscript[++nAt];
                if (ch == 'r') {
                    ch = '\r';
                } else if (ch == 'n') {
                    ch = '\n';
                } else if (ch == 't') {
                    ch = '\t';
                } else if (ch == 'x') {
                    // Here nAt is on the x and the two hex digits follow it. For \x07 the digits
                    // "07" give the byte 7, and adding 2 leaves nAt on the last digit, which the
                    // loop's own increment then passes.
                    ch = static_cast<char>(std::stoi(strTranscript.substr(nAt + 1, 2), nullptr, 16));
                    nAt += 2;
                }
            }
            strBytes += ch;
        }
    }
    return strBytes;
}

// Gives each test a clock, a scripted line and a transcript in a file named after the test. The
// secret is set before a port can be opened, so no byte passes unmasked for want of it.
class TranscriptTest : public ::testing::Test {
protected:
    TranscriptTest() {
        std::string strName = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // A parameterised test's name holds a slash, as in
        // "HeldBytesNeverGoBackInTime/ABreakWhileTheSecretIsHalfSent". Left in, it would make the
        // first half a folder that does not exist.
        for (char& ch : strName) {
            ch = ch == '/' ? '_' : ch;
        }
        m_path = std::filesystem::path(::testing::TempDir()) / ("transcript_" + strName + ".txt");
        m_pTranscript = platform::CTranscript::Create(m_path.string());
        m_pTranscript->SetSecret(kSecret);
    }
    // Runs while the members are still alive, so after an early return the file may still be open
    // here. POSIX lets an open file be unlinked.
    ~TranscriptTest() override { std::filesystem::remove(m_path); }

    // "COM1" is the name that appears in the record's lines. It needs a live m_pTranscript, so it
    // cannot be called after Finish.
    std::unique_ptr<platform::CCommPort> OpenPort() { return m_pTranscript->Wrap("COM1", m_line.Open()); }
    // The whole record, once the port and the transcript are done.
    std::string Finish(std::unique_ptr<platform::CCommPort>& pPort) {
        // The port goes first, so that its close and any bytes still held back are in the file
        // before it is read. A null pointer is fine here, for a test that has closed its port
        // already.
        pPort.reset();
        m_pTranscript.reset();
        std::ifstream in(m_path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // A failed ASSERT leaves this helper but not the test that called it, so the test runs on with
    // the failure noted.
    void Write(platform::CCommPort& port, const std::string& strBytes) {
        uint32_t nWritten = 0;
        ASSERT_TRUE(port.WriteAll(strBytes.data(), static_cast<uint32_t>(strBytes.size()), nWritten));
        ASSERT_EQ(nWritten, strBytes.size());
    }
    // Makes one read call and returns what has arrived by the clock's present time; the caller
    // must advance the clock first. The checks are EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    std::string Read(platform::CCommPort& port) {
        char szBuffer[256];
        uint32_t nRead = 0;
        EXPECT_TRUE(port.ReadAvailable(szBuffer, sizeof szBuffer, nRead));
        return std::string(szBuffer, nRead);
    }

    // Must stay ahead of m_scope and m_line, which are built from it: members are constructed in
    // the order of their declaration and destroyed in reverse.
    platform::CVirtualClock m_clock;
    platform::CClockScope m_scope{m_clock};
    platform::CScriptedLine m_line{m_clock};
    std::filesystem::path m_path;
    std::shared_ptr<platform::CTranscript> m_pTranscript;
};

// One way of cutting bytes into separate writes. The same pszRecorded is expected for both
// directions, since each chunk is sent and then echoed.
struct MaskCase {
    const char* pszName;
    std::vector<std::string> vecChunks;
    const char* pszRecorded;
};

// Lets GoogleTest name the row in its messages instead of dumping the bytes of the struct.
void PrintTo(const MaskCase& row, std::ostream* pStream) { *pStream << row.pszName; }

// The mask has to work across chunk borders. In BehindAFalseStart the second S breaks the match
// begun by "SEA", so those three letters are recorded plainly and a new match starts at that S. In
// Twice, eight bytes match at once and the other eight are split four and four, giving sixteen
// asterisks.
const MaskCase kMasks[] = {
    {"Whole", {"SEAFLOW!\r"}, "********\r"},
    {"SplitInTwo", {"SEA", "FLOW!\r"}, "********\r"},
    {"ByteByByte", {"S", "E", "A", "F", "L", "O", "W", "!", "\r"}, "********\r"},
    {"AmongOtherBytes", {"ENGRON\rxSEAF", "LOW!y"}, "ENGRON\rx********y"},
    {"BehindAFalseStart", {"SEA", "SEAFLOW!"}, "SEA********"},
    {"Twice", {"SEAFLOW!SEAF", "LOW!"}, "****************"},
    // A beginning that never completes is written as it was.
    {"OnlyABeginning", {"SEAF", "X"}, "SEAFX"},
    {"ABeginningAtTheClose", {"CS\rSEAFLO"}, "CS\rSEAFLO"},
};

class MaskTest : public TranscriptTest, public ::testing::WithParamInterface<MaskCase> {};

// Sends each chunk and reads it back as an echo, so the sent and the received stream each meet the
// secret cut at the same places.
TEST_P(MaskTest, TheSecretNeverReachesTheRecord) {
    std::unique_ptr<platform::CCommPort> pPort = OpenPort();
    ASSERT_NE(pPort, nullptr);
    std::string strAll;
    for (const std::string& strChunk : GetParam().vecChunks) {
        Write(*pPort, strChunk);
        m_line.ArriveInMillis(1, strChunk);  // an instrument that echoes
        // The echo is due after 1 ms, so it has arrived by the read below, which must return it
        // unmasked: the mask applies to the record and not to the caller's data.
        m_clock.AdvanceMillis(30);
        EXPECT_EQ(Read(*pPort), strChunk);
        strAll += strChunk;
    }
    // Closing comes before the comparison because a beginning such as "SEAFLO" in the last row may
    // be held until then.
    const std::string strRecord = Finish(pPort);

    EXPECT_EQ(m_line.Written(), strAll) << "the line gets the bytes as they are";
    EXPECT_EQ(Stream(strRecord, '>'), GetParam().pszRecorded) << strRecord;
    EXPECT_EQ(Stream(strRecord, '<'), GetParam().pszRecorded) << strRecord;
    // Searches the raw text, event lines included, where the two checks above look at the quoted
    // bytes alone.
    EXPECT_EQ(strRecord.find(kSecret), std::string::npos);
}

// The row's name becomes part of the test's name, so it must be unique in the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Transcript, MaskTest, ::testing::ValuesIn(kMasks),
                         [](const auto& row) { return std::string(row.param.pszName); });

// Walks one port through each kind of recorded line. The clock stands at 5 ms for the open, 305
// after the break, 315 and 320 for the two parts of the answer, and 420 from the last byte to the
// close.
TEST_F(TranscriptTest, RecordsWhatIsDoneToTheLineWithItsTime) {
    m_clock.AdvanceMillis(5);
    std::unique_ptr<platform::CCommPort> pPort = OpenPort();
    ASSERT_NE(pPort, nullptr);
    platform::CommState state;
    state.nBaudRate = 9600;
    ASSERT_TRUE(pPort->SetState(state));
    ASSERT_TRUE(pPort->SetState(state));  // unchanged: not recorded again
    ASSERT_TRUE(pPort->SetBreak());
    m_clock.AdvanceMillis(300);
    ASSERT_TRUE(pPort->ClearBreak());
    Write(*pPort, "PS0\n");
    // The record starts a new line after the newline byte, so this one read shows up as two lines,
    // "\r\n" and "CPU", both at 0.315.
    m_line.ArriveInMillis(10, "\r\nCPU");
    m_clock.AdvanceMillis(10);
    EXPECT_EQ(Read(*pPort), "\r\nCPU");
    // Close behind: on the same line.
    m_line.ArriveInMillis(5, " 16.30>");
    // Now at 320 ms, yet the joined line "CPU 16.30>" is expected at 0.315: a line carries the
    // time of its first bytes.
    m_clock.AdvanceMillis(5);
    EXPECT_EQ(Read(*pPort), " 16.30>");
    // After a pause: a line of its own.
    m_line.ArriveInMillis(100, "\x07");
    m_clock.AdvanceMillis(100);
    EXPECT_EQ(Read(*pPort), "\x07");
    // Three fields change, but the expected line states the whole setting again, with the
    // unchanged baud rate and DTR.
    state.nParity = platform::EVENPARITY;
    state.nStopBits = platform::TWOSTOPBITS;
    state.nRtsControl = platform::RTS_CONTROL_DISABLE;
    ASSERT_TRUE(pPort->SetState(state));
    // The failure is recorded as a line of its own, and writing that line must not disturb the
    // last error the caller goes on to read.
    m_line.Fail(platform::CScriptedLine::Operation::Purge, EIO);
    EXPECT_FALSE(pPort->PurgeInput());
    EXPECT_EQ(platform::GetLastError(), uint32_t{EIO}) << "the caller sees the port's own error";
    const std::string strRecord = Finish(pPort);

    const std::string strLine = "line 9600 baud, 8 data bits, ";
    // Skips the first two lines of the file, its heading: the inner find gives the end of the
    // first line, the outer one the end of the second. The rest is compared exactly, so any extra
    // or missing line fails the test.
    EXPECT_EQ(strRecord.substr(strRecord.find("\n", strRecord.find("\n") + 1) + 1),
              "        0.005 COM1  open\n"
              "        0.005 COM1  " +
                  strLine +
                  "no parity, 1 stop bit, DTR on, RTS on\n"
                  "        0.005 COM1  break on\n"
                  "        0.305 COM1  break off\n"
                  "        0.305 COM1 > \"PS0\\n\"\n"
                  "        0.315 COM1 < \"\\r\\n\"\n"
                  "        0.315 COM1 < \"CPU 16.30>\"\n"
                  "        0.420 COM1 < \"\\x07\"\n"
                  "        0.420 COM1  " +
                  strLine +
                  "even parity, 2 stop bits, DTR on, RTS off\n"
                  "        0.420 COM1  purge input failed: " +
                  platform::SystemMessageText(EIO) +
                  "\n"
                  "        0.420 COM1  close\n");
}

// Bytes the mask holds back come out later than lines written meanwhile;
// the record must still read in time order.
struct OrderStep {
    // Break sets the break and clears it at once, and ignores pszBytes.
    enum Kind { Send, Receive, Break } eKind;
    const char* pszBytes;
};

// A sequence of steps with the bytes expected in each direction. The two strings say nothing about
// how the directions interleave; that is checked through the time stamps.
struct OrderCase {
    const char* pszName;
    std::vector<OrderStep> vecSteps;
    const char* pszSent;      // recorded, masked
    const char* pszReceived;  // recorded, masked
};

void PrintTo(const OrderCase& row, std::ostream* pStream) { *pStream << row.pszName; }

// The time stamps of the record's lines, in milliseconds, in file order.
std::vector<uint64_t> LineMillis(const std::string& strRecord) {
    std::vector<uint64_t> vecMillis;
    size_t nAt = 0;
    while (nAt < strRecord.size()) {
        // Bytes of value newline are written escaped inside the quotes, so a real newline here
        // ends a line of the record.
        const size_t nEnd = strRecord.find('\n', nAt);
        const std::string strLine = strRecord.substr(nAt, nEnd - nAt);
        nAt = nEnd == std::string::npos ? strRecord.size() : nEnd + 1;
        // The heading lines start with # and carry no time stamp.
        if (strLine.empty() || strLine[0] == '#') {
            continue;
        }
        const size_t nDot = strLine.find('.');
        // Expects seconds, a dot and three digits at the front of the line; stoull skips the
        // padding. "        0.305" gives 0 * 1000 + 305 = 305.
        vecMillis.push_back(std::stoull(strLine.substr(0, nDot)) * 1000 + std::stoull(strLine.substr(nDot + 1, 3)));
    }
    return vecMillis;
}

using OrderStepKind = OrderStep::Kind;
// In each row a beginning of the secret is pending in one direction while something else happens.
// In the first, "SEA" is sent at 40 ms, the answer is read at 81 and "X" shows at 121 that it was
// no secret; a "SEA" line stamped 40 below the answer's 81 would break the order.
const OrderCase kOrders[] = {
    {"AnAnswerWhileABeginningIsHeld",
     {{OrderStepKind::Send, "SEA"}, {OrderStepKind::Receive, "\r\nOK\r\n"}, {OrderStepKind::Send, "X\r"}},
     "SEAX\r",
     "\r\nOK\r\n"},
    {"ABreakWhileTheSecretIsHalfSent",
     {{OrderStepKind::Send, "SEAF"}, {OrderStepKind::Break, ""}, {OrderStepKind::Send, "LOW!\r"}},
     "********\r",
     ""},
    {"ASendWhileAnEchoIsHeld",
     {{OrderStepKind::Receive, "SEAF"}, {OrderStepKind::Send, "CS\r"}, {OrderStepKind::Receive, "LOW!>"}},
     "CS\r",
     "********>"},
    {"ABeginningStillHeldAtTheClose",
     {{OrderStepKind::Send, "CK\rSEAFLO"}, {OrderStepKind::Receive, "\r\n>"}},
     "CK\rSEAFLO",
     "\r\n>"},
};

class TranscriptOrderTest : public TranscriptTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(TranscriptOrderTest, HeldBytesNeverGoBackInTime) {
    std::unique_ptr<platform::CCommPort> pPort = OpenPort();
    ASSERT_NE(pPort, nullptr);
    for (const OrderStep& step : GetParam().vecSteps) {
        // Gives each step a time of its own. With equal stamps a line written out of order would
        // go unnoticed.
        m_clock.AdvanceMillis(40);
        if (step.eKind == OrderStepKind::Send) {
            Write(*pPort, step.pszBytes);
        } else if (step.eKind == OrderStepKind::Receive) {
            m_line.ArriveInMillis(1, step.pszBytes);
            m_clock.AdvanceMillis(1);
            EXPECT_EQ(Read(*pPort), step.pszBytes);
        } else {
            ASSERT_TRUE(pPort->SetBreak());
            ASSERT_TRUE(pPort->ClearBreak());
        }
    }
    m_clock.AdvanceMillis(40);
    // The virtual clock does not move by itself, so this is also the time at which Finish closes
    // the port.
    const uint64_t nCloseMillis = m_clock.NowMicros() / 1000;
    const std::string strRecord = Finish(pPort);

    const std::vector<uint64_t> vecMillis = LineMillis(strRecord);
    // An empty list would make back() below undefined, so the test ends here instead.
    ASSERT_FALSE(vecMillis.empty());
    // Equal stamps are allowed, since a break on and off, or a held piece and the line that
    // releases it, may share a millisecond.
    for (size_t i = 1; i < vecMillis.size(); ++i) {
        EXPECT_LE(vecMillis[i - 1], vecMillis[i]) << "line " << i << " of\n" << strRecord;
    }
    // Keeps the order from being reached by giving the close an older stamp when held bytes come
    // out just before it.
    EXPECT_EQ(vecMillis.back(), nCloseMillis) << "the close keeps its own time\n" << strRecord;
    EXPECT_EQ(Stream(strRecord, '>'), GetParam().pszSent) << strRecord;
    EXPECT_EQ(Stream(strRecord, '<'), GetParam().pszReceived) << strRecord;
    EXPECT_EQ(strRecord.find(kSecret), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Transcript, TranscriptOrderTest, ::testing::ValuesIn(kOrders),
                         [](const auto& row) { return std::string(row.param.pszName); });

// Opens through the port map instead of OpenPort. The clock stays at zero, so the order of the
// lines is what counts.
TEST_F(TranscriptTest, ThePortMapWrapsWhatItOpensButNotItsProbes) {
    platform::CPortMap& ports = platform::CPortMap::Instance();
    m_line.BindAs("COM9");
    m_pTranscript->Install(ports);
    // A probe must leave no trace: the expected record has a single open for COM9, the real one.
    EXPECT_TRUE(ports.CanOpenNow("COM9"));
    std::unique_ptr<platform::CCommPort> pPort = ports.Open("COM9");
    ASSERT_NE(pPort, nullptr);
    Write(*pPort, "CK\n");
    // Closed before the next open so that the close line comes ahead of the failed one. Finish
    // then receives a null pointer.
    pPort.reset();
    EXPECT_EQ(ports.Open("COM9999"), nullptr);
    // Taken before the clean-up calls below, which could change the last error.
    const uint32_t nError = platform::GetLastError();
    // The map is not part of the fixture, so the wrapper and the binding have to be taken out by
    // hand or they would still be there for later tests.
    ports.SetOpenWrapper({});
    ports.Unbind("COM9");
    const std::string strRecord = Finish(pPort);

    EXPECT_EQ(nError, platform::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(strRecord.substr(strRecord.find("\n", strRecord.find("\n") + 1) + 1),
              "        0.000 COM9  open\n"
              "        0.000 COM9 > \"CK\\n\"\n"
              "        0.000 COM9  close\n"
              "        0.000 COM9999  open failed: " +
                  platform::SystemMessageText(platform::ERROR_FILE_NOT_FOUND) + "\n");
}

}  // namespace

namespace {

// What is at the transcript's name decides whether it may be written: only a
// regular file is, and nothing is followed or waited for.
class TranscriptFileTest : public ::testing::Test {
protected:
    // A file that cannot be opened gives an empty string, the same as an empty file.
    static std::string ReadFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Has to be declared before m_dir, which is built from its path.
    CScopedFolder m_folder{"transcript_file"};
    const std::filesystem::path m_dir{m_folder.Path()};
};

TEST_F(TranscriptFileTest, ANewFileIsTheOwnersAloneWhateverTheUmask) {
    // A mask of 0 removes no permission bits, so the 0600 expected below must come from Create
    // itself. The mask belongs to the whole process and is put back before the first ASSERT can
    // leave the test.
    const mode_t nPrevious = ::umask(0);
    std::string strReason;
    std::shared_ptr<platform::CTranscript> pTranscript =
        platform::CTranscript::Create((m_dir / "wire.txt").string(), &strReason);
    ::umask(nPrevious);
    ASSERT_TRUE(pTranscript) << strReason;
    struct stat info {};
    ASSERT_EQ(::stat((m_dir / "wire.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(TranscriptFileTest, AnOldRegularFileIsWrittenAfresh) {
    // Far longer than the heading, so if the old text were overwritten without being cut off, some
    // x would remain behind the new one.
    std::ofstream(m_dir / "wire.txt") << std::string(10000, 'x');
    platform::CTranscript::Create((m_dir / "wire.txt").string()).reset();
    const std::string strRecord = ReadFile(m_dir / "wire.txt");
    EXPECT_TRUE(strRecord.starts_with("# sondrel's serial lines")) << strRecord.substr(0, 80);
    EXPECT_EQ(strRecord.find('x'), std::string::npos);
}

TEST_F(TranscriptFileTest, WhatIsNotARegularFileIsRefusedWithTheReasonAndNothingIsFollowed) {
    const std::filesystem::path victim = m_dir / "victim.txt";
    // fnMake puts the obstacle at the given path, and strReason is the exact text Create must
    // report for it.
    struct Case {
        const char* pszName;
        std::function<void(const std::filesystem::path&)> fnMake;
        std::string strReason;
    };
    const Case kCases[] = {
        {"a symbolic link to another's file",
         [&](const std::filesystem::path& path) { std::filesystem::create_symlink(victim, path); },
         "it is a symbolic link, which is not followed"},
        {"a link that points nowhere yet",
         [&](const std::filesystem::path& path) { std::filesystem::create_symlink(m_dir / "later.txt", path); },
         "it is a symbolic link, which is not followed"},
        {"a FIFO no one reads", [](const std::filesystem::path& path) { ::mkfifo(path.c_str(), 0600); },
         "it is not a regular file"},
        {"a folder", [](const std::filesystem::path& path) { std::filesystem::create_directory(path); },
         "it is not a regular file"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        // Written anew each round, so a row that damaged it cannot affect the rows after it.
        std::ofstream(victim) << "the victim's own text\n";
        const std::filesystem::path path = m_dir / "wire.txt";
        c.fnMake(path);
        std::string strReason;
        // For the FIFO without a reader, an ordinary blocking open for writing would wait here and
        // the test would hang.
        EXPECT_FALSE(platform::CTranscript::Create(path.string(), &strReason));
        EXPECT_EQ(strReason, c.strReason);
        EXPECT_NE(platform::GetLastError(), platform::ERROR_SUCCESS);
        EXPECT_EQ(ReadFile(victim), "the victim's own text\n");
        // Opening a dangling link with leave to create would make the file it points to.
        EXPECT_FALSE(std::filesystem::exists(m_dir / "later.txt"));
        // Removes the link and not its target, which frees the name for the next row.
        std::filesystem::remove_all(path);
    }
}

// A FIFO that someone reads opens at once; it is refused once it is seen to
// be one, and the reader gets nothing.
TEST_F(TranscriptFileTest, AFifoWithAReaderIsRefusedToo) {
    const std::filesystem::path path = m_dir / "wire.txt";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // The reader has to exist before Create is called. Without O_NONBLOCK this open would itself
    // wait for a writer.
    const int nReader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(nReader, 0);
    std::string strReason;
    EXPECT_FALSE(platform::CTranscript::Create(path.string(), &strReason));
    EXPECT_EQ(strReason, "it is not a regular file");
    char szBuffer[16];
    // With no writer left the read gives 0, and with one that wrote nothing it gives -1. A
    // positive count would mean that part of the record went into the FIFO.
    EXPECT_LE(::read(nReader, szBuffer, sizeof szBuffer), 0);
    ::close(nReader);
}

}  // namespace

namespace {

// When the held lines reach the file: with the line's events, once the
// oldest is a second old on the clock, at a write-out point (a question, a
// step's end) and at the close; bytes alone stay in memory.
struct HoldCase {
    const char* pszName;
    // Runs after "PS0\r" has been sent through the port and before the file is looked at.
    std::function<void(platform::CCommPort&, platform::CScriptedLine&, platform::CVirtualClock&)> fnThen;
    // Whether the sent bytes are in the file at that point, with the port still open.
    bool bOnDisk;
};

void PrintTo(const HoldCase& row, std::ostream* pStream) { *pStream << row.pszName; }

// Lets the given time pass and reads a three-byte answer at the end of it, so that the transcript
// gets a new line exactly nMillis after the sent one.
void ReceiveAfter(platform::CCommPort& port, platform::CScriptedLine& line, platform::CVirtualClock& clock,
                  uint64_t nMillis) {
    line.ArriveInMillis(nMillis, "\r\n>");
    clock.AdvanceMillis(nMillis);
    char szBuffer[16];
    uint32_t nRead = 0;
    ASSERT_TRUE(port.ReadAvailable(szBuffer, sizeof szBuffer, nRead));
    ASSERT_EQ(nRead, 3u);
}

// The 999 and 1000 ms rows fix the limit: the bytes are sent at time 0, an answer at 999 leaves
// them in memory, and one at 1000 brings them out. The rows without a receive do not move the
// clock, so age plays no part in them.
const HoldCase kHolds[] = {
    {"BytesAloneStayHeld", [](auto&, auto&, auto&) {}, false},
    {"AnAnswerWithinTheSecondStaysHeld",
     [](auto& port, auto& line, auto& clock) { ReceiveAfter(port, line, clock, 999); }, false},
    {"TheFirstLineASecondLaterWritesThemOut",
     [](auto& port, auto& line, auto& clock) { ReceiveAfter(port, line, clock, 1000); }, true},
    {"AnEventWritesThemOut", [](auto& port, auto&, auto&) { ASSERT_TRUE(port.PurgeInput()); }, true},
    {"ALineSettingWritesThemOut",
     [](auto& port, auto&, auto&) {
         platform::CommState state;
         state.nBaudRate = 115200;
         ASSERT_TRUE(port.SetState(state));
     },
     true},
    {"AWriteOutPointWritesThemOut", [](auto&, auto&, auto&) { platform::WriteOutHeldRecords(); }, true},
};

class TranscriptHoldTest : public TranscriptTest, public ::testing::WithParamInterface<HoldCase> {
protected:
    // Reads through a handle of its own while the transcript is open, so it sees what has reached
    // the file and not what is still in memory.
    std::string OnDisk() const {
        std::ifstream in(m_path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_P(TranscriptHoldTest, HeldLinesReachTheFileAtTheirPoints) {
    std::unique_ptr<platform::CCommPort> pPort = OpenPort();
    ASSERT_NE(pPort, nullptr);
    EXPECT_NE(OnDisk().find("COM1  open"), std::string::npos) << "an event is written at once";
    // These bytes do not end in a beginning of the secret, so if they are missing from the file it
    // is the line that is held and not the mask that is waiting.
    Write(*pPort, "PS0\r");
    GetParam().fnThen(*pPort, m_line, m_clock);
    // Compares two truth values, so a row that expects nothing on disk passes for any other
    // content, even part of the bytes.
    EXPECT_EQ(Stream(OnDisk(), '>') == "PS0\r", GetParam().bOnDisk) << OnDisk();
    EXPECT_EQ(Stream(Finish(pPort), '>'), "PS0\r") << "the close writes out what is held";
}

INSTANTIATE_TEST_SUITE_P(Transcript, TranscriptHoldTest, ::testing::ValuesIn(kHolds),
                         [](const ::testing::TestParamInfo<HoldCase>& row) { return std::string(row.param.pszName); });

using TranscriptDeathTest = TranscriptTest;

// A crash in the middle of an upgrade leaves the record of what was sent.
TEST_F(TranscriptDeathTest, ACrashWritesOutWhatIsHeld) {
    // In this style the child process starts the test again from the top, so it runs the
    // constructor too and opens the same file, as the name comes from the test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            std::unique_ptr<platform::CCommPort> pPort = OpenPort();
            Write(*pPort, "S1234\r");
            std::abort();
        },
        "");
    // Read by the parent once the child is dead. The child never reached Finish, an event or a
    // second's delay, so the abort itself must have brought the bytes out.
    std::ifstream in(m_path, std::ios::binary);
    EXPECT_EQ(Stream({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}, '>'), "S1234\r");
}

}  // namespace
