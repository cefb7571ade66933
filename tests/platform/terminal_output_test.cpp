// The terminal writer: a stream that is closed, full or gone is given up at
// once, without waiting and without ending the program, with one note in the
// record the run's log keeps.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>

#include "platform/child_process.h"
#include "platform/clock.h"
#include "platform/terminal_output.h"

namespace {

// A stream over a pipe's write end, its reader kept or closed.
class CPipeStream {
public:
    // If the pipe cannot be made, both descriptors stay at -1 and the stream stays null, so the
    // test checks Stream() before it writes.
    CPipeStream() {
        if (::pipe(m_anPipe) == 0) {
            m_pStream = ::fdopen(m_anPipe[1], "w");
        }
    }
    ~CPipeStream() {
        // The stream owns the write end once fdopen succeeds, so fclose closes that descriptor
        // too; a separate close here would close it twice.
        if (m_pStream) {
            std::fclose(m_pStream);
        }
        CloseReader();
    }
    CPipeStream(const CPipeStream&) = delete;
    CPipeStream& operator=(const CPipeStream&) = delete;

    std::FILE* Stream() const { return m_pStream; }
    int WriteFd() const { return m_anPipe[1]; }
    void CloseReader() {
        if (m_anPipe[0] >= 0) {
            ::close(m_anPipe[0]);
            // The -1 marks the reader as closed, so the destructor can call this again after a
            // test has already done it.
            m_anPipe[0] = -1;
        }
    }
    // Drains what has reached the pipe so far. The read end is made non-blocking first, because
    // the write end is still open and a blocking read on the empty pipe would wait instead of
    // ending the loop.
    std::string Read() {
        std::string strText;
        char ach[4096];
        ::fcntl(m_anPipe[0], F_SETFL, O_NONBLOCK);
        for (ssize_t n; (n = ::read(m_anPipe[0], ach, sizeof ach)) > 0;) {
            strText.append(ach, static_cast<size_t>(n));
        }
        return strText;
    }

private:
    int m_anPipe[2] = {-1, -1};
    std::FILE* m_pStream = nullptr;
};

// One way to lose a stream: fnBreak spoils the pipe after a first good write, and pszReason is the
// system's error text that the loss note must end with.
struct LossCase {
    const char* pszName;
    std::function<void(CPipeStream&)> fnBreak;
    const char* pszReason;
};

// GoogleTest finds this by argument-dependent lookup and prints a row by its name instead of its
// raw bytes.
void PrintTo(const LossCase& row, std::ostream* pStream) { *pStream << row.pszName; }

const LossCase kLosses[] = {
    {"AReaderThatWentAway", [](CPipeStream& pipe) { pipe.CloseReader(); }, "Broken pipe"},
    // A reader that reads nothing more: the pipe fills, and the next write
    // would wait for ever.
    {"AFullPipe",
     [](CPipeStream& pipe) {
         ::fcntl(pipe.WriteFd(), F_SETFL, O_NONBLOCK);
         const std::string strBlock(4096, 'f');
         // The loop ends when the full pipe refuses a block. The descriptor is then made blocking
         // again, so a plain write to it would hang.
         while (::write(pipe.WriteFd(), strBlock.data(), strBlock.size()) > 0) {}
         ::fcntl(pipe.WriteFd(), F_SETFL, 0);
     },
     "Resource temporarily unavailable"},
    {"ADescriptorOpenForReadingOnly",
     [](CPipeStream& pipe) {
         // dup2 puts the read-only file under the stream's own descriptor number, so the FILE
         // stays valid while its writes fail.
         const int nReadOnly = ::open("/dev/null", O_RDONLY);
         ::dup2(nReadOnly, pipe.WriteFd());
         ::close(nReadOnly);
     },
     "Bad file descriptor"},
};

class TerminalLossTest : public ::testing::TestWithParam<LossCase> {
protected:
    void SetUp() override {
        // Writing to a pipe without a reader raises SIGPIPE, which by default ends the whole test
        // program.
        platform::IgnoreBrokenPipes();
        platform::ResetTerminalOutput();
        platform::KeepTerminalRecord();
    }
    void TearDown() override { platform::ResetTerminalOutput(); }
};

TEST_P(TerminalLossTest, GivesTheStreamUpAtOnceAndNotesItOnce) {
    CPipeStream pipe;
    ASSERT_NE(pipe.Stream(), nullptr);
    platform::WriteTerminal(pipe.Stream(), "before\n");
    EXPECT_FALSE(platform::TerminalLost(pipe.Stream()));
    GetParam().fnBreak(pipe);

    platform::CRealClock clock;
    const uint32_t nStart = clock.GetTickCount();
    platform::WriteTerminal(pipe.Stream(), "lost one\n");
    platform::WriteTerminal(pipe.Stream(), "lost two\n");
    // Unsigned subtraction gives the right span even if the tick count wraps between the two
    // readings.
    EXPECT_LT(clock.GetTickCount() - nStart, 500u) << "the writes waited";

    EXPECT_TRUE(platform::TerminalLost(pipe.Stream()));
    // Two writes failed, but only the first makes a loss; the record still keeps both texts after
    // the single note.
    ASSERT_EQ(platform::TerminalLosses().size(), 1u);
    EXPECT_EQ(platform::TerminalLosses()[0],
              "descriptor " + std::to_string(pipe.WriteFd()) + ": " + GetParam().pszReason);
    EXPECT_EQ(platform::TerminalRecord(), "before\n[terminal output lost from here on, " +
                                              platform::TerminalLosses()[0] + "]\nlost one\nlost two\n");
    // The flag belongs to the open file description, so one left set would change every descriptor
    // that shares it.
    EXPECT_EQ(::fcntl(pipe.WriteFd(), F_GETFL) & O_NONBLOCK, 0) << "the descriptor was left non-blocking";
}

INSTANTIATE_TEST_SUITE_P(TerminalOutput, TerminalLossTest, ::testing::ValuesIn(kLosses),
                         [](const auto& row) { return std::string(row.param.pszName); });

TEST(TerminalOutputTest, AStreamThatTakesItsTextGetsItAllAndAnotherStreamsLossLeavesItAlone) {
    platform::IgnoreBrokenPipes();
    platform::ResetTerminalOutput();
    CPipeStream kept;
    CPipeStream gone;
    gone.CloseReader();
    // 3000 bytes fit into an empty pipe, so the text can be written in full before anything reads
    // it.
    const std::string strLong(3000, 'k');
    platform::WriteTerminal(gone.Stream(), "nobody reads this\n");
    platform::WriteTerminal(kept.Stream(), strLong);
    platform::WriteTerminal(kept.Stream(), "\n");

    EXPECT_EQ(kept.Read(), strLong + "\n");
    EXPECT_FALSE(platform::TerminalLost(kept.Stream()));
    EXPECT_TRUE(platform::TerminalLost(gone.Stream()));
    EXPECT_EQ(platform::TerminalRecord(), "") << "nothing is kept until it is asked for";
    platform::ResetTerminalOutput();
}

}  // namespace
