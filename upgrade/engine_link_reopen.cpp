#include "session/upgrade_app.h"

#include <cstdint>

#include "protocol/serial_settings.h"
#include "upgrade/upgrade_engine.h"

int CUpgradeEngine::ReopenPort(int32_t nBaudRate) {
    CSerial& serial = m_app.m_serial;
    serial.Close();
    serial.SetBaudRate(static_cast<uint32_t>(nBaudRate));
    serial.SetParity(static_cast<uint32_t>(m_app.m_nParity));
    serial.SetStopBits(static_cast<uint32_t>(m_app.m_nStopBits));
    serial.SetDataBits(kSerialDataBits);
    return serial.Open();
}

void CUpgradeEngine::RecordPlainFraming() {
    m_app.m_nParity = kParityNone;
    m_app.m_nStopBits = kStopBitsOne;
}
