#pragma once
// The Telnet layer under the com-port option: splits what arrives into data
// and subnegotiations, in order, answers option negotiation without loops,
// and escapes what goes out. It owns the bytes waiting for the socket. A
// peer can make it hold only a little: a com-port subnegotiation is a few
// bytes and a server negotiates a few options, so a peer that goes past the
// limits below is taken for a flood and nothing more of it is taken in.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class CTcpSocket;

namespace telnet {
constexpr uint8_t SE = 240;
constexpr uint8_t SB = 250;
constexpr uint8_t WILL = 251;
constexpr uint8_t WONT = 252;
constexpr uint8_t DO = 253;
constexpr uint8_t DONT = 254;
constexpr uint8_t IAC = 255;

constexpr uint8_t OPTION_BINARY = 0;
constexpr uint8_t OPTION_ECHO = 1;
constexpr uint8_t OPTION_SGA = 3;
constexpr uint8_t OPTION_COM_PORT = 44;

// The longest subnegotiation taken, its option byte included.
constexpr size_t kMaxSubnegotiation = 256;
// Answers to the peer's negotiation queued while the socket has not taken
// what went before them.
constexpr size_t kMaxQueuedAnswers = 64;
}  // namespace telnet

class CTelnetSink {
public:
    virtual void OnTelnetData(const uint8_t* pBytes, size_t nCount) = 0;
    // The option byte and what stood between it and IAC SE, unescaped.
    virtual void OnTelnetSubnegotiation(uint8_t nOption, const std::string& strPayload) = 0;

protected:
    ~CTelnetSink() = default;
};

class CTelnetSession {
public:
    // An option as one side has it: this side's own (WILL/WONT, asked for by
    // the peer's DO/DONT) or the peer's (DO/DONT from here).
    enum class Side { Local, Remote };
    enum class OptionState : uint8_t { No, Yes, WantYes, WantNo };

    // Options this side agrees to when the peer asks; all others are refused.
    void Accept(Side side, uint8_t nOption) { m_arrAccepted[Index(side)][nOption] = true; }
    // Asks the peer for an option (WILL for the local side, DO for the remote).
    void Request(Side side, uint8_t nOption);
    OptionState State(Side side, uint8_t nOption) const { return m_arrState[Index(side)][nOption]; }

    // False once the peer went past a limit (then, and at every later call,
    // nothing is taken in until Reset).
    bool Receive(const uint8_t* pBytes, size_t nCount, CTelnetSink& sink);
    bool Flooded() const { return m_bFlooded; }
    // Negotiation commands received since the last Reset.
    uint32_t NegotiationCount() const { return m_nNegotiations; }
    // The subnegotiation being collected, as far as it came.
    size_t PendingSubnegotiationSize() const { return m_strSub.size(); }
    void SendData(const void* pBytes, size_t nCount);
    void SendSubnegotiation(uint8_t nOption, std::string_view payload);

    // What waits for the socket; the owner sends it and drops what went.
    std::string_view Output() const { return std::string_view(m_strOutput).substr(m_nOutputStart); }
    void ConsumeOutput(size_t nCount);

    // Forgets the options and the parser's state, for a new connection.
    void Reset();

private:
    enum class Parse : uint8_t { Data, Iac, Negotiation, Sub, SubIac };

    static size_t Index(Side side) { return side == Side::Local ? 0 : 1; }
    void Negotiate(uint8_t nCommand, uint8_t nOption);
    void SendCommand(uint8_t nCommand, uint8_t nOption);
    void SendAnswer(uint8_t nCommand, uint8_t nOption);
    void CollectSub(uint8_t nByte);
    void AppendEscaped(const uint8_t* pBytes, size_t nCount);
    // Handles the byte after an IAC outside a subnegotiation.
    void AfterIac(uint8_t nByte);

    std::array<std::array<OptionState, 256>, 2> m_arrState{};
    std::array<std::array<bool, 256>, 2> m_arrAccepted{};
    Parse m_parse = Parse::Data;
    uint8_t m_nCommand = 0;
    std::string m_strSub;
    std::string m_strOutput;
    size_t m_nOutputStart = 0;    // what went already, dropped now and then
    size_t m_nQueuedAnswers = 0;  // since the output was last empty
    uint32_t m_nNegotiations = 0;
    bool m_bFlooded = false;
};

// Sends what the session holds, as far as the socket takes it now. False
// when the connection is gone.
bool SendTelnetOutput(CTcpSocket& socket, CTelnetSession& session);

}  // namespace platform
