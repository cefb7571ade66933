// The log's wire record keeps a download as its first and last packets, a
// line for those left out, and whatever went wrong with the packets around
// it; everything else passes as it is.
#include "app/records/download_summary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>

#include "platform/clock.h"
#include "support/scoped_folder.h"

namespace {

using Direction = platform::CTranscript::Direction;

constexpr const char* kPort = "COM1";
constexpr int kPackets = 1000;

bool Has(const std::string& strText, const std::string& strPart) { return strText.find(strPart) != std::string::npos; }

// A data packet whose bytes name its number ("P0500"), or the end record.
std::string Packet(int nNumber, bool bEndRecord = false) {
    char szData[8];
    std::snprintf(szData, sizeof szData, "P%04d", nNumber);
    std::string strBody = bEndRecord ? std::string("\x00\x00", 2) : std::string("\x01\x00", 2) + szData;
    std::string strPacket = {'\x7F', bEndRecord ? '\x09' : '\x01', static_cast<char>(strBody.size() + 1)};
    strPacket += strBody;
    uint8_t nSum = static_cast<uint8_t>(strPacket[2]);
    for (const char ch : strBody) {
        nSum = static_cast<uint8_t>(nSum + static_cast<uint8_t>(ch));
    }
    return strPacket + static_cast<char>(~nSum);
}

class DownloadSummaryTest : public ::testing::Test {
protected:
    DownloadSummaryTest() {
        std::ofstream(m_path) << "head\n";
        m_pRecord = platform::CTranscript::CreateAppending(m_path, std::make_unique<CDownloadSummary>());
    }

    void Send(const std::string& strBytes) {
        m_clock.AdvanceMillis(3);
        m_pRecord->WriteBytes(kPort, Direction::Sent, strBytes, m_clock.NowMicros());
    }
    void Receive(const std::string& strBytes) {
        m_clock.AdvanceMillis(2);
        m_pRecord->WriteBytes(kPort, Direction::Received, strBytes, m_clock.NowMicros());
    }
    // The packets from the first up to the last, each acknowledged.
    void Download(int nFirst, int nLast) {
        for (int n = nFirst; n <= nLast; ++n) {
            Send(Packet(n));
            Receive("\n");
        }
    }
    void EndRecord() {
        Send(Packet(0, true));
        Receive("\n>");
    }
    std::string Record() {
        m_pRecord->End();
        std::ifstream in(m_path);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    CScopedFolder m_folder{"download_summary"};
    const std::string m_path = m_folder / "run.log";
    platform::CVirtualClock m_clock;
    platform::CClockScope m_scope{m_clock};
    std::shared_ptr<platform::CTranscript> m_pRecord;
};

TEST_F(DownloadSummaryTest, AWholeDownloadIsItsFirstAndLastPacketsAndItsCounts) {
    Send("$\r");
    Receive("\r\n");
    Download(1, kPackets);
    EndRecord();
    m_pRecord->WriteEvent(kPort, "close");

    const std::string strRecord = Record();
    EXPECT_TRUE(strRecord.starts_with("head\n# sondrel's serial lines")) << strRecord;
    EXPECT_TRUE(Has(strRecord, " COM1 > \"$\\r\"\n")) << strRecord;
    EXPECT_TRUE(Has(strRecord, "P0001")) << strRecord;
    EXPECT_FALSE(Has(strRecord, "P0002")) << strRecord;
    EXPECT_FALSE(Has(strRecord, "P0999")) << strRecord;
    EXPECT_TRUE(Has(strRecord, "P1000")) << strRecord;
    EXPECT_TRUE(Has(strRecord, " COM1 download: packets 2 to 999 left out (10978 bytes), each answered in order\n"))
        << strRecord;
    EXPECT_TRUE(Has(strRecord,
                    " COM1 download: 1001 packets answered, 11006 bytes, 5.000 s from the first to the "
                    "last; ended with its end record\n"))
        << strRecord;
    // The prompt after the end record's answer, and what follows, as they came.
    EXPECT_TRUE(Has(strRecord, " COM1 < \">\"\n")) << strRecord;
    EXPECT_TRUE(strRecord.ends_with(" COM1  close\n")) << strRecord;
    EXPECT_LT(strRecord.size(), 2048u) << strRecord;
}

// Something out of the ordinary in the download, at packet 500.
struct TroubleCase {
    const char* pszName;
    const char* pszEvent;   // an event of the line after packet 500, or null
    const char* pszAnswer;  // packet 500's answer; null: none came
    bool bGoesOn;           // the download carries on to its end record
    const char* pszTold;    // what the record shows of it
};

void PrintTo(const TroubleCase& row, std::ostream* pStream) { *pStream << row.pszName; }

const TroubleCase kTroubles[] = {
    {"AnAnswerThatIsNoAcknowledgement", nullptr, "E\n", false, " COM1 < \"E\\n\"\n"},
    {"NoAnswerAndABox", nullptr, nullptr, false, " message box at"},
    {"ALineErrorThatTheDownloadGoesOnAfter", "line errors: parity", "\n", true, " COM1  line errors: parity\n"},
};

class DownloadTroubleTest : public DownloadSummaryTest, public ::testing::WithParamInterface<TroubleCase> {};

TEST_P(DownloadTroubleTest, IsWrittenWithThePacketsAroundIt) {
    const TroubleCase& row = GetParam();
    Download(1, 499);
    Send(Packet(500));
    if (row.pszEvent) {
        m_pRecord->WriteEvent(kPort, row.pszEvent);
    }
    if (row.pszAnswer) {
        Receive(row.pszAnswer);
    } else {
        m_clock.AdvanceMillis(4000);
        m_pRecord->WriteNote("message box at 2026-12-24T21:40:05Z, error: \"Response Timeout\"");
    }
    if (row.bGoesOn) {
        Download(501, kPackets);
        EndRecord();
    }
    m_pRecord->WriteEvent(kPort, "close");

    const std::string strRecord = Record();
    EXPECT_TRUE(Has(strRecord, row.pszTold)) << strRecord;
    EXPECT_TRUE(Has(strRecord, " COM1 download: packets 2 to 497 left out")) << strRecord;
    EXPECT_FALSE(Has(strRecord, "P0497")) << strRecord;
    for (const char* pszShown : {"P0498", "P0499", "P0500"}) {
        EXPECT_TRUE(Has(strRecord, pszShown)) << pszShown << "\n" << strRecord;
    }
    EXPECT_LT(strRecord.find("P0500"), strRecord.find(row.pszTold)) << strRecord;
    EXPECT_EQ(Has(strRecord, "P0501"), row.bGoesOn) << strRecord;
    EXPECT_EQ(Has(strRecord, "P0502"), row.bGoesOn) << strRecord;
    EXPECT_FALSE(Has(strRecord, "P0503")) << strRecord;
    EXPECT_TRUE(Has(strRecord, row.bGoesOn ? "ended with its end record; 1 error, written above with the packets"
                                           : "ended before its end record; 1 error, written above with the packets"))
        << strRecord;
    EXPECT_LT(strRecord.size(), 3072u) << strRecord;
}

INSTANTIATE_TEST_SUITE_P(Download, DownloadTroubleTest, ::testing::ValuesIn(kTroubles),
                         [](const auto& row) { return std::string(row.param.pszName); });

// The access word's mask may hold a packet's last bytes until the next
// packet: its acknowledgement comes before them, and nothing is amiss.
TEST_F(DownloadSummaryTest, APacketWhoseLastBytesComeAfterItsAnswerIsInOrder) {
    Download(1, 10);
    const std::string strHeld = Packet(11);
    Send(strHeld.substr(0, strHeld.size() - 2));
    Receive("\n");
    Send(strHeld.substr(strHeld.size() - 2) + Packet(12));
    Receive("\n");
    Download(13, 20);
    EndRecord();

    const std::string strRecord = Record();
    EXPECT_TRUE(Has(strRecord, "21 packets answered, 226 bytes")) << strRecord;
    EXPECT_FALSE(Has(strRecord, "error")) << strRecord;
    EXPECT_FALSE(Has(strRecord, "P0011")) << strRecord;
}

// A calibration item's bytes may start as a packet does; answered by
// anything but a line end they are no download and stay as they came.
TEST_F(DownloadSummaryTest, BytesThatOnlyStartLikeAPacketPassAsTheyCame) {
    Send("\x0F");
    Receive("\x06");
    Send(std::string("\x7F\x95\xBD\xA4\x0F", 5));
    Receive("\x06");
    Send(Packet(1).substr(0, 5));
    Receive("\n");

    const std::string strRecord = Record();
    EXPECT_FALSE(Has(strRecord, "download:")) << strRecord;
    EXPECT_TRUE(Has(strRecord, " COM1 > \"\\x7F\\x95\\xBD\\xA4\\x0F\"\n")) << strRecord;
    EXPECT_TRUE(Has(strRecord, " COM1 < \"\\x06\"\n")) << strRecord;
    EXPECT_TRUE(Has(strRecord, " COM1 > \"\\x7F\\x01\\x08\\x01\\x00\"\n")) << strRecord;
    EXPECT_TRUE(strRecord.ends_with(" COM1 < \"\\n\"\n")) << strRecord;
}

}  // namespace
