/*
 * Tests derive from the fixture and call MakeInstrument first, since the other helpers go straight
 * through the port and instrument pointers it fills. From then on a test alternates writes, breaks
 * and reads on the host's port, while the virtual clock, scoped as the platform clock for the
 * fixture's whole life, decides what has arrived. The read helpers gather input through one
 * draining loop and idle between looks, so they depend on idling to bring time forward. They
 * return text instead of failing, and a test must check what it got.
 */
#pragma once
// A simulated instrument on a virtual clock, with the host's port on it and
// helpers that talk to it the way a terminal would: write, let time pass,
// read what came.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/ports/comm_port.h"
#include "sim/instrument.h"
#include "sim/profiles.h"

class SimTest : public ::testing::Test {
protected:
    void MakeInstrument(const std::string& strProfile) {
        std::optional<SimProfile> profile = FindSimProfile(strProfile);
        ASSERT_TRUE(profile) << strProfile;
        MakeInstrument(*profile);
    }
    void MakeInstrument(const SimProfile& profile) {
        // The old port goes before the next line destroys the instrument it was opened on, so a
        // test may call this again for a second profile.
        m_pPort.reset();
        m_pInstrument = std::make_unique<CSimInstrument>(profile, m_clock);
        m_pPort = m_pInstrument->Open();
        ASSERT_TRUE(m_pPort);
        // The host starts out matched to the instrument; a test that wants a mismatched line calls
        // SetHost afterwards.
        SetHost(profile.settings);
    }
    void SetHost(uint32_t nBaud, uint8_t nParity = platform::NOPARITY, uint8_t nStop = platform::ONESTOPBIT) {
        SetHost(SimLineSettings{nBaud, 8, nParity, nStop});
    }
    // Rate, parity and stop bits are carried over; the data bits stay at what a fresh CommState
    // holds.
    void SetHost(const SimLineSettings& settings) {
        platform::CommState state;
        state.nBaudRate = settings.nBaudRate;
        state.nParity = settings.nParity;
        state.nStopBits = settings.nStopBits;
        ASSERT_TRUE(m_pPort->SetState(state));
    }
    void Write(const std::string& strBytes) {
        uint32_t nWritten = 0;
        ASSERT_TRUE(m_pPort->WriteAll(strBytes.data(), static_cast<uint32_t>(strBytes.size()), nWritten));
    }
    // Everything that arrives within the time, read as it comes.
    std::string ReadFor(uint64_t nMillis) {
        std::string strIn;
        const uint64_t nEnd = m_clock.NowMicros() + nMillis * 1000;
        while (m_clock.NowMicros() < nEnd) {
            Drain(strIn);
            platform::Idle();
        }
        // The last Idle can step past the end, and this picks up what arrived during that step.
        Drain(strIn);
        return strIn;
    }
    // Reads until the text ends with the marker or the line is quiet for nQuietMillis.
    std::string ReadUntil(const std::string& strEnd, uint64_t nQuietMillis = 1000) {
        std::string strIn;
        uint64_t nLast = m_clock.NowMicros();
        // Each arrival restarts the quiet time, so a long answer may take far more than
        // nQuietMillis in all.
        while (m_clock.NowMicros() - nLast < nQuietMillis * 1000) {
            const size_t nBefore = strIn.size();
            Drain(strIn);
            if (strIn.size() != nBefore) {
                nLast = m_clock.NowMicros();
            }
            // An empty marker matches after the first drain, so it does not mean "read until
            // quiet" here.
            if (strIn.size() >= strEnd.size() &&
                strIn.compare(strIn.size() - strEnd.size(), strEnd.size(), strEnd) == 0) {
                return strIn;
            }
            platform::Idle();
        }
        return strIn;
    }
    // Nothing unread is discarded first: leftovers from an earlier answer come back in front of
    // this one.
    std::string Command(const std::string& strCommand, const std::string& strEnd = ">") {
        Write(strCommand);
        return ReadUntil(strEnd);
    }
    void Break(uint64_t nMillis = 300) {
        // Input from before the break is dropped, so what is read next belongs to the break's
        // answer.
        ASSERT_TRUE(m_pPort->PurgeInput());
        ASSERT_TRUE(m_pPort->SetBreak());
        platform::Sleep(static_cast<uint32_t>(nMillis));
        ASSERT_TRUE(m_pPort->ClearBreak());
    }
    std::string Wake() {
        Break();
        return ReadUntil(">");
    }
    void EnterMemoryMode(char chLetter = 'F') {
        ASSERT_NE(Command("ENGRON\r", ":").find("Access word:"), std::string::npos);
        ASSERT_NE(Command("SEAFLOW!\r").find("Engineering mode on"), std::string::npos);
        ASSERT_EQ(Command(std::string("@") + chLetter + "\r", "%"), "\r\n%");
    }
    CSimInstrument& Instrument() { return *m_pInstrument; }
    platform::CCommPort& Port() { return *m_pPort; }

    platform::CVirtualClock m_clock;
    // Declared after the clock and before the instrument and port, so those two are destroyed
    // while the clock is still in scope.
    platform::CClockScope m_scope{m_clock};
    std::unique_ptr<CSimInstrument> m_pInstrument;
    std::unique_ptr<platform::CCommPort> m_pPort;

private:
    void Drain(std::string& strIn) {
        char buffer[256];
        uint32_t nRead = 0;
        do {
            // A failed assertion leaves only Drain; the calling read loop carries on with the
            // failure recorded.
            ASSERT_TRUE(m_pPort->ReadAvailable(buffer, sizeof buffer, nRead));
            strIn.append(buffer, nRead);
        } while (nRead > 0);
    }
};
