// The trace of the line's and the instrument's own time, which the upgrade
// benchmark sets beside the program's waits: each span must be exactly the
// bytes' time on the wire and the answer's delay. (Where the spans lie is
// steady-clock time, which a virtual clock does not follow.)
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/trace.h"
#include "sim_fixture.h"

namespace {

struct Span {
    std::string strWhat;
    double dFrom = 0;
    double dTo = 0;
};

std::vector<Span> ReadSpans(const std::string& strPath) {
    std::vector<Span> vecSpans;
    std::ifstream in(strPath);
    std::string strLine;
    while (std::getline(in, strLine)) {
        const size_t nFrom = strLine.rfind(" from ");
        Span span;
        if (strLine.rfind("busy: ", 0) == 0 && nFrom != std::string::npos &&
            std::sscanf(strLine.c_str() + nFrom, " from %lf to %lf s", &span.dFrom, &span.dTo) == 2) {
            span.strWhat = strLine.substr(6, nFrom - 6);
            vecSpans.push_back(span);
        }
    }
    return vecSpans;
}

class BusyTraceTest : public SimTest {
protected:
    ~BusyTraceTest() override {
        platform::SetTraceFile("");
        std::remove(m_strPath.c_str());
    }
    std::string m_strPath = ::testing::TempDir() + "sim_busy_trace_" + std::to_string(::getpid()) + ".txt";
};

TEST_F(BusyTraceTest, ACommandAndItsAnswerAreTracedAsTheirWireTimeAndTheAnswersDelay) {
    MakeInstrument("stalwart-16.05");
    SetHost(9600);
    std::remove(m_strPath.c_str());
    platform::SetTraceFile(m_strPath);
    const std::string strAnswer = Command("\r");
    platform::SetTraceFile("");
    ASSERT_FALSE(strAnswer.empty());

    const std::vector<Span> vecSpans = ReadSpans(m_strPath);
    ASSERT_EQ(vecSpans.size(), 2u);
    const double dFrame = 10.0 / 9600;  // 8N1
    EXPECT_EQ(vecSpans[0].strWhat, "to the instrument");
    EXPECT_NEAR(vecSpans[0].dTo - vecSpans[0].dFrom, dFrame, 2e-6);
    EXPECT_EQ(vecSpans[1].strWhat, "answer");
    const double dDelay = m_pInstrument->Profile().nAnswerDelayMillis / 1000.0;
    EXPECT_NEAR(vecSpans[1].dTo - vecSpans[1].dFrom, dDelay + static_cast<double>(strAnswer.size()) * dFrame, 2e-6);
}

}  // namespace
