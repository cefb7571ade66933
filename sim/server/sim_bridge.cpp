#include "sim/server/sim_bridge.h"

#include <array>
#include <utility>

#include "platform/last_error.h"
#include "platform/ports/net/com_port_option.h"
#include "platform/trace.h"
#include "sim/instrument.h"
#include "sim/server/server_clock.h"

CSimBridge::CSimBridge(CSimInstrument& instrument, CSimServerClock* pClock)
    : m_instrument(instrument), m_pClock(pClock), m_server(*this) {}

CSimBridge::~CSimBridge() = default;

bool CSimBridge::Listen(const std::string& strHost, uint16_t nPort) { return m_server.Listen(strHost, nPort); }

void CSimBridge::Service() {
    if (m_pClock) {
        m_pClock->Hold();
    }
    m_server.Service();
    if (m_pClock) {
        m_pClock->Release();
    }
    // The instrument's time moves on while no client is there too: what
    // falls due then (bytes still on their way to it) would otherwise stay
    // due, and a loop that waits for the next event would not wait at all.
    m_instrument.Sync();
    Forward();
}

void CSimBridge::OnArrival(uint64_t nAgeNanos) {
    if (m_pClock) {
        m_pClock->HoldAtAge(nAgeNanos);
    }
}

void CSimBridge::Forward() {
    if (!m_pLine) {
        return;
    }
    Held();
    if (m_nLineErrors != 0) {
        using namespace platform;
        const uint32_t nErrors = std::exchange(m_nLineErrors, 0);
        uint8_t nState = 0;
        if (nErrors & (CE_OVERRUN | CE_RXOVER)) nState |= comport::LINESTATE_OVERRUN;
        if (nErrors & CE_RXPARITY) nState |= comport::LINESTATE_PARITY;
        if (nErrors & CE_FRAME) nState |= comport::LINESTATE_FRAMING;
        if (nErrors & CE_BREAK) nState |= comport::LINESTATE_BREAK;
        m_server.NotifyLineState(nState);
    }
    std::array<uint8_t, 4096> arrBuffer;
    uint32_t nRead = 0;
    while (m_server.ClientTakesMore() &&
           m_pLine->ReadAvailable(arrBuffer.data(), static_cast<uint32_t>(arrBuffer.size()), nRead) && nRead > 0) {
        m_server.Send(arrBuffer.data(), nRead);
    }
}

bool CSimBridge::TakesData() { return Held().nForLine < kLineQueueBytes; }

SimBridgeHeld CSimBridge::Held() {
    platform::CommStatus status;
    if (m_pLine) {
        m_pLine->GetStatus(status);
    }
    m_nLineErrors |= status.nErrors;
    return {m_server.QueuedForClient(), m_server.PendingSubnegotiationSize(), status.cbOutQue};
}

// Wired as a device server's port to an instrument: the instrument drives
// DSR, CTS and CD while it has power.
uint8_t CSimBridge::ModemState() {
    using namespace platform::comport;
    const bool bPowered = m_instrument.State().eMode != SimMode::PoweredOff;
    return m_pLine && bPowered ? MODEMSTATE_CD | MODEMSTATE_DSR | MODEMSTATE_CTS : 0;
}

// The line comes up at the settings the last client left, as a device
// server's port keeps them between connections.
void CSimBridge::OnClientConnected() {
    // A client comes and goes when the turn sees it.
    OnArrival(0);
    m_pLine = m_instrument.Open();
    if (!m_pLine) {
        platform::Trace("CSimBridge: the instrument's line does not open; Error=0x%08X\n", platform::GetLastError());
        m_server.DisconnectClient();
        return;
    }
    OnLineState(m_server.LineState());
}

void CSimBridge::OnClientDisconnected() {
    OnArrival(0);
    // Closing the line ends a break still held.
    m_pLine.reset();
    if (m_fnOnDisconnect) {
        m_fnOnDisconnect();
    }
}

void CSimBridge::OnLineState(const platform::CommState& state) {
    if (m_pLine && !m_pLine->SetState(state)) {
        // A frame no UART takes (1.5 stop bits with 8 data bits): the line
        // keeps the one before, as the server's answer does not.
        platform::Trace("CSimBridge: line state refused; Error=0x%08X\n", platform::GetLastError());
    }
}

void CSimBridge::OnBreak(bool bOn) {
    if (m_pLine) {
        bOn ? m_pLine->SetBreak() : m_pLine->ClearBreak();
    }
}

// What is on its way to the instrument is already on the wire: only the
// input side holds anything to drop.
void CSimBridge::OnPurge(bool bReceive, bool /*bTransmit*/) {
    if (m_pLine && bReceive) {
        m_pLine->PurgeInput();
    }
}

void CSimBridge::OnData(const uint8_t* pBytes, size_t nCount) {
    uint32_t nWritten = 0;
    if (m_pLine) {
        m_pLine->WriteAll(pBytes, static_cast<uint32_t>(nCount), nWritten);
    }
}
