// The Telnet layer and the com-port option's values over any bytes from a
// peer, taken in pieces of any size: subnegotiations stay within their
// limit, a flood stops the intake for good, and what the session escapes
// on the way out reads back unchanged through another session; a com-port
// value that decodes encodes to itself.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/ports/comm_port.h"
#include "platform/ports/net/com_port_option.h"
#include "platform/ports/net/telnet.h"

namespace {

using platform::CTelnetSession;
namespace telnet = platform::telnet;
namespace comport = platform::comport;

struct Subnegotiation {
    uint8_t nOption = 0;
    std::string strPayload;
    bool operator==(const Subnegotiation&) const = default;
};

class CCollectingSink final : public platform::CTelnetSink {
public:
    void OnTelnetData(const uint8_t* pBytes, size_t nCount) override {
        m_strData.append(reinterpret_cast<const char*>(pBytes), nCount);
    }
    void OnTelnetSubnegotiation(uint8_t nOption, const std::string& strPayload) override {
        fuzz::Require(strPayload.size() + 1 <= telnet::kMaxSubnegotiation);
        m_vecSubs.push_back({nOption, strPayload});
    }

    std::string m_strData;
    std::vector<Subnegotiation> m_vecSubs;
};

void SetUpAsPort(CTelnetSession& session) {
    for (const CTelnetSession::Side side : {CTelnetSession::Side::Local, CTelnetSession::Side::Remote}) {
        session.Accept(side, telnet::OPTION_BINARY);
        session.Accept(side, telnet::OPTION_SGA);
    }
    session.Accept(CTelnetSession::Side::Local, telnet::OPTION_COM_PORT);
    session.Request(CTelnetSession::Side::Local, telnet::OPTION_COM_PORT);
    session.Request(CTelnetSession::Side::Remote, telnet::OPTION_BINARY);
}

// A value of the com-port option as the port and the server read it.
void DecodeComPort(const std::string& strPayload) {
    if (strPayload.empty()) {
        return;
    }
    const uint8_t nCommand = static_cast<uint8_t>(strPayload[0]) % comport::kServerOffset;
    const std::string strValue = strPayload.substr(1);
    const uint8_t nValue = strValue.empty() ? 0 : static_cast<uint8_t>(strValue[0]);
    uint8_t nDecoded = 0;
    switch (nCommand) {
        case comport::SET_BAUDRATE:
            if (strValue.size() >= 4) {
                fuzz::Require(comport::WireRate(comport::RateFromWire(strValue)) == strValue.substr(0, 4));
            }
            break;
        case comport::SET_PARITY:
            if (comport::ParityFromWire(nValue, nDecoded)) {
                fuzz::Require(nDecoded <= platform::SPACEPARITY && comport::WireParity(nDecoded) == nValue);
            }
            break;
        case comport::SET_STOPSIZE:
            if (comport::StopSizeFromWire(nValue, nDecoded)) {
                fuzz::Require(nDecoded <= platform::TWOSTOPBITS && comport::WireStopSize(nDecoded) == nValue);
            }
            break;
        default: break;
    }
}

// What one session sends reaches the other as it was sent.
void RequireRoundTrip(const CCollectingSink& received) {
    CTelnetSession sender;
    CTelnetSession receiver;
    CCollectingSink sink;
    sender.SendData(received.m_strData.data(), received.m_strData.size());
    std::vector<Subnegotiation> vecSent;
    for (const Subnegotiation& sub : received.m_vecSubs) {
        // The option byte goes out as it is, so option 255 (which a peer
        // may send doubled) is not one this side sends.
        if (sub.nOption != telnet::IAC) {
            sender.SendSubnegotiation(sub.nOption, sub.strPayload);
            vecSent.push_back(sub);
        }
    }
    const std::string strWire(sender.Output());
    fuzz::Require(receiver.Receive(reinterpret_cast<const uint8_t*>(strWire.data()), strWire.size(), sink));
    fuzz::Require(sink.m_strData == received.m_strData && sink.m_vecSubs == vecSent);
}

}  // namespace

// The first byte sets the size of the pieces the bytes arrive in.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    if (nSize == 0) {
        return 0;
    }
    const size_t nPiece = pData[0] % 16 + 1;
    CTelnetSession session;
    SetUpAsPort(session);
    CCollectingSink sink;
    bool bFlooded = false;
    for (size_t nPos = 1; nPos < nSize; nPos += nPiece) {
        const bool bTaken = session.Receive(pData + nPos, std::min(nPiece, nSize - nPos), sink);
        fuzz::Require(bTaken != session.Flooded());
        fuzz::Require(!bFlooded || !bTaken);
        bFlooded = !bTaken;
        fuzz::Require(session.PendingSubnegotiationSize() <= telnet::kMaxSubnegotiation);
        session.ConsumeOutput(session.Output().size() / 2);
    }
    for (const Subnegotiation& sub : sink.m_vecSubs) {
        if (sub.nOption == telnet::OPTION_COM_PORT) {
            DecodeComPort(sub.strPayload);
        }
    }
    RequireRoundTrip(sink);
    return 0;
}
