#pragma once
// Peers for the network serial port tests, all on 127.0.0.1: programs of
// others run as child processes (python3-serial's RFC 2217 pieces, ser2net),
// our own server on a thread, a raw TCP peer the test drives byte by byte,
// and a pseudo-terminal for ser2net to serve.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asm/termbits.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/ports/comm_port.h"
#include "platform/ports/net/rfc2217_server.h"
#include "platform/ports/net/tcp_socket.h"
#include "support/descriptor_wait.h"
#include "support/pty_pair.h"

extern char** environ;

namespace rfc2217_test {

// Debian's own interpreter: another python3 earlier on PATH lacks its packages.
inline const char* kPython = "/usr/bin/python3";
inline const char* kSer2net = "/usr/sbin/ser2net";

inline std::string PeerScript() {
    return (std::filesystem::path(SONDREL_TESTS_DIR) / "support" / "rfc2217_peer.py").string();
}

// Polls until the condition holds or nMillis of the current clock passed.
// With a descriptor that becomes readable when the condition may have
// changed, it blocks on that between looks instead of idling; a short cap
// keeps a clock that is not the real one moving.
inline bool WaitUntil(const std::function<bool()>& fnDone, uint32_t nMillis, int nWakeFd = -1) {
    constexpr int kBlockMillis = 20;
    const uint32_t nStartTick = platform::GetTickCount();
    while (!fnDone()) {
        if (platform::GetTickCount() - nStartTick >= nMillis) {
            return fnDone();
        }
        if (nWakeFd < 0 || !test_support::WaitReadable(nWakeFd, kBlockMillis)) {
            platform::Idle();
        }
    }
    return true;
}

// A program started by the test, its standard output on a pipe; ended by
// its own process id when the test is done with it.
class CPeerProcess {
public:
    CPeerProcess() = default;
    ~CPeerProcess() { Stop(); }
    CPeerProcess(const CPeerProcess&) = delete;
    CPeerProcess& operator=(const CPeerProcess&) = delete;

    bool Start(const std::vector<std::string>& vecArgs, bool bQuiet = false) {
        int arrPipe[2];
        if (::pipe2(arrPipe, O_CLOEXEC) != 0) {
            return false;
        }
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, arrPipe[1], STDOUT_FILENO);
        ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (bQuiet) {
            ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        }
        std::vector<char*> vecArgv;
        for (const std::string& str : vecArgs) {
            vecArgv.push_back(const_cast<char*>(str.c_str()));
        }
        vecArgv.push_back(nullptr);
        const int nResult = ::posix_spawn(&m_nPid, vecArgv[0], &actions, nullptr, vecArgv.data(), environ);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(arrPipe[1]);
        if (nResult != 0) {
            ::close(arrPipe[0]);
            m_nPid = -1;
            return false;
        }
        m_nOutput = arrPipe[0];
        ::fcntl(m_nOutput, F_SETFL, O_NONBLOCK);
        m_nProcess = test_support::OpenProcessDescriptor(m_nPid);
        return true;
    }

    // The next line of its output, within nMillis.
    bool ReadLine(std::string& strLine, uint32_t nMillis) {
        const bool bGot = WaitUntil(
            [&] {
                Collect();
                return m_strPending.find('\n') != std::string::npos || m_bOutputEnded;
            },
            nMillis, m_nOutput);
        const size_t nEnd = m_strPending.find('\n');
        if (!bGot || nEnd == std::string::npos) {
            return false;
        }
        strLine = m_strPending.substr(0, nEnd);
        m_strPending.erase(0, nEnd + 1);
        m_vecLines.push_back(strLine);
        return true;
    }

    // Reads lines until one equals strWanted (or one read earlier did).
    bool WaitForLine(const std::string& strWanted, uint32_t nMillis) {
        const uint32_t nStartTick = platform::GetTickCount();
        for (const std::string& str : m_vecLines) {
            if (str == strWanted) {
                return true;
            }
        }
        std::string strLine;
        while (platform::GetTickCount() - nStartTick < nMillis) {
            if (ReadLine(strLine, nMillis - (platform::GetTickCount() - nStartTick)) && strLine == strWanted) {
                return true;
            }
            if (m_bOutputEnded && m_strPending.find('\n') == std::string::npos) {
                return false;
            }
        }
        return false;
    }

    const std::vector<std::string>& Lines() const { return m_vecLines; }
    std::string AllLines() const {
        std::string str;
        for (const std::string& strLine : m_vecLines) {
            str += strLine + "\n";
        }
        return str;
    }

    // Its exit status once it ended by itself within nMillis, else -1.
    int WaitExit(uint32_t nMillis) {
        WaitUntil([&] { return Reap(WNOHANG); }, nMillis, m_nProcess);
        return m_nPid < 0 ? m_nExitStatus : -1;
    }

    // Asks it to end (SIGTERM, SIGINT); WaitExit then tells how it ended.
    void Signal(int nSignal) {
        if (m_nPid > 0) {
            ::kill(m_nPid, nSignal);
        }
    }

    void Stop() {
        if (m_nPid > 0) {
            ::kill(m_nPid, SIGTERM);
            if (!WaitUntil([&] { return Reap(WNOHANG); }, 3000, m_nProcess)) {
                ::kill(m_nPid, SIGKILL);
                Reap(0);
            }
        }
        if (m_nOutput >= 0) {
            ::close(m_nOutput);
            m_nOutput = -1;
        }
    }

private:
    void Collect() {
        char arrBuffer[4096];
        for (;;) {
            const ssize_t nGot = ::read(m_nOutput, arrBuffer, sizeof arrBuffer);
            if (nGot > 0) {
                m_strPending.append(arrBuffer, static_cast<size_t>(nGot));
                continue;
            }
            m_bOutputEnded = nGot == 0;
            return;
        }
    }

    bool Reap(int nFlags) {
        if (m_nPid <= 0) {
            return true;
        }
        int nStatus = 0;
        if (::waitpid(m_nPid, &nStatus, nFlags) != m_nPid) {
            return false;
        }
        m_nExitStatus = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
        m_nPid = -1;
        if (m_nProcess >= 0) {
            ::close(m_nProcess);
            m_nProcess = -1;
        }
        return true;
    }

    pid_t m_nPid = -1;
    int m_nProcess = -1;  // its process descriptor, readable once it ended
    int m_nOutput = -1;
    int m_nExitStatus = -1;
    bool m_bOutputEnded = false;
    std::string m_strPending;
    std::vector<std::string> m_vecLines;
};

// Whether something listens on the TCP port of this machine.
inline bool IsListening(uint16_t nPort) {
    std::ifstream file("/proc/net/tcp");
    char arrWanted[16];
    std::snprintf(arrWanted, sizeof arrWanted, ":%04X", nPort);
    std::string strLine;
    while (std::getline(file, strLine)) {
        std::istringstream fields(strLine);
        std::string strSlot, strLocal, strRemote, strState;
        fields >> strSlot >> strLocal >> strRemote >> strState;
        if (strLocal.size() > 5 && strLocal.substr(strLocal.size() - 5) == arrWanted && strState == "0A") {
            return true;
        }
    }
    return false;
}

// Whether Debian's python3 has python3-serial's RFC 2217 support.
inline bool HavePyserial() {
    if (::access(kPython, X_OK) != 0) {
        return false;
    }
    CPeerProcess probe;
    return probe.Start({kPython, "-I", "-c", "import serial.rfc2217"}, true) && probe.WaitExit(20000) == 0;
}

// The raw far side of a connection: the test reads what the port sent and
// writes what a server would answer, byte by byte.
class CRawPeer {
public:
    explicit CRawPeer(int nBacklog = 4) { EXPECT_TRUE(m_listener.Listen("127.0.0.1", 0, nBacklog)); }

    uint16_t Port() const { return m_listener.Port(); }
    std::string Address() const { return "127.0.0.1:" + std::to_string(Port()); }
    platform::CTcpListener& Listener() { return m_listener; }
    platform::CTcpSocket& Socket() { return m_socket; }

    // The client's connection, which the kernel completed on its own.
    void Accept() {
        for (int i = 0; i < kPatience && !m_socket.IsOpen(); ++i) {
            m_socket = m_listener.Accept();
        }
        ASSERT_TRUE(m_socket.IsOpen());
    }

    void Send(const std::string& strBytes) {
        ASSERT_EQ(m_socket.SendSome(strBytes.data(), strBytes.size()), static_cast<ssize_t>(strBytes.size()));
    }

    // Exactly nCount bytes, or fewer when no more come; loopback hands them
    // over at once, so a little patience is plenty.
    std::string Receive(size_t nCount) {
        std::string str;
        char arrBuffer[65536];
        for (int i = 0; i < kPatience && str.size() < nCount; ++i) {
            const ssize_t nGot = m_socket.ReceiveSome(arrBuffer, std::min(sizeof arrBuffer, nCount - str.size()));
            if (nGot < 0) {
                break;
            }
            str.append(arrBuffer, static_cast<size_t>(nGot));
        }
        return str;
    }

    // Whatever has arrived.
    std::string ReceiveAvailable() {
        std::string str;
        char arrBuffer[4096];
        ssize_t nGot = 0;
        while ((nGot = m_socket.ReceiveSome(arrBuffer, sizeof arrBuffer)) > 0) {
            str.append(arrBuffer, static_cast<size_t>(nGot));
        }
        return str;
    }

    bool ClientClosed() {
        char ch = 0;
        for (int i = 0; i < kPatience; ++i) {
            const ssize_t nGot = m_socket.ReceiveSome(&ch, 1);
            if (nGot != 0) {
                return nGot < 0;
            }
        }
        return false;
    }

private:
    static constexpr int kPatience = 100000;
    platform::CTcpListener m_listener;
    platform::CTcpSocket m_socket;
};

inline std::string StopBitsText(uint8_t nStopBits) {
    return nStopBits == platform::ONESTOPBIT ? "1" : nStopBits == platform::ONE5STOPBITS ? "1.5" : "2";
}

inline std::string LineText(const platform::CommState& state) {
    static constexpr char kParity[] = "NOEMS";
    return "line " + std::to_string(state.nBaudRate) + " " + std::to_string(state.nByteSize) + kParity[state.nParity] +
           StopBitsText(state.nStopBits) +
           " dtr=" + std::to_string(state.nDtrControl != platform::DTR_CONTROL_DISABLE) +
           " rts=" + std::to_string(state.nRtsControl != platform::RTS_CONTROL_DISABLE);
}

// Our own server, serviced on a thread of its own; the handler writes down
// what it was told ("line 19200 7E2 dtr=1 rts=1", "break on", "purge
// receive") and echoes data when asked to.
class CServerThread final : public platform::CRfc2217ServerHandler {
public:
    // A signature makes it a device server that tells what it is, as
    // ser2net does.
    explicit CServerThread(bool bEcho = false, const std::string& strSignature = {}) : m_bEcho(bEcho), m_server(*this) {
        m_server.SetSignature(strSignature);
        EXPECT_TRUE(m_server.Listen("127.0.0.1", 0));
        m_thread = std::thread([this] { Run(); });
    }
    ~CServerThread() {
        m_bStop = true;
        m_thread.join();
    }

    std::string Address() const { return "127.0.0.1:" + std::to_string(m_server.Port()); }

    std::vector<std::string> Events() {
        std::lock_guard lock(m_mutex);
        return m_vecEvents;
    }
    std::string LastLine() {
        std::lock_guard lock(m_mutex);
        return m_strLastLine;
    }
    std::string Received() {
        std::lock_guard lock(m_mutex);
        return m_strReceived;
    }
    bool HasEvent(const std::string& strEvent) {
        std::lock_guard lock(m_mutex);
        return std::find(m_vecEvents.begin(), m_vecEvents.end(), strEvent) != m_vecEvents.end();
    }
    // Blocks until the condition holds, looking again each time the server
    // notes an event or data; false when nMillis passed first.
    bool WaitFor(const std::function<bool()>& fnHolds, uint32_t nMillis) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMillis);
        std::unique_lock lock(m_mutex);
        for (;;) {
            const uint64_t nSeen = m_nNoted;
            lock.unlock();
            if (fnHolds()) {
                return true;
            }
            lock.lock();
            if (!m_noted.wait_until(lock, end, [&] { return m_nNoted != nSeen; })) {
                lock.unlock();
                return fnHolds();
            }
        }
    }
    // Sent from the server's thread at its next turn.
    void Send(const std::string& strBytes) {
        std::lock_guard lock(m_mutex);
        m_strToSend += strBytes;
    }
    // Sent while the server handles the next purge, ahead of its answer.
    void SendOnPurge(const std::string& strBytes) {
        std::lock_guard lock(m_mutex);
        m_strOnPurge = strBytes;
    }

    void OnClientConnected() override { Record("connected"); }
    void OnClientDisconnected() override { Record("disconnected"); }
    void OnLineState(const platform::CommState& state) override {
        std::lock_guard lock(m_mutex);
        m_strLastLine = LineText(state);
        m_vecEvents.push_back(m_strLastLine);
        Noted();
    }
    void OnBreak(bool bOn) override { Record(bOn ? "break on" : "break off"); }
    void OnPurge(bool bReceive, bool bTransmit) override {
        Record(bReceive && bTransmit ? "purge both" : bReceive ? "purge receive" : "purge transmit");
        std::string strBytes;
        {
            std::lock_guard lock(m_mutex);
            strBytes.swap(m_strOnPurge);
        }
        m_server.Send(strBytes.data(), strBytes.size());
    }
    void OnData(const uint8_t* pBytes, size_t nCount) override {
        {
            std::lock_guard lock(m_mutex);
            m_strReceived.append(reinterpret_cast<const char*>(pBytes), nCount);
            Noted();
        }
        if (m_bEcho) {
            m_server.Send(pBytes, nCount);
        }
    }

private:
    void Record(const std::string& strEvent) {
        std::lock_guard lock(m_mutex);
        m_vecEvents.push_back(strEvent);
        Noted();
    }
    // With the mutex held.
    void Noted() {
        ++m_nNoted;
        m_noted.notify_all();
    }

    void Run() {
        while (!m_bStop) {
            std::string strBytes;
            {
                std::lock_guard lock(m_mutex);
                strBytes.swap(m_strToSend);
            }
            m_server.Send(strBytes.data(), strBytes.size());
            m_server.Service();
            m_server.WaitForActivity(2000);
        }
    }

    const bool m_bEcho;
    platform::CRfc2217Server m_server;
    std::mutex m_mutex;
    std::vector<std::string> m_vecEvents;
    std::string m_strLastLine;
    std::string m_strReceived;
    std::string m_strToSend;
    std::string m_strOnPurge;
    uint64_t m_nNoted = 0;
    std::condition_variable m_noted;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

// A pseudo-terminal for ser2net to serve: the test holds the master side
// and sees through it what reached the line.
class CPseudoTerminal : public CPtyPair {
public:
    // What reached the line, up to nCount bytes within nMillis.
    std::string Receive(size_t nCount, uint32_t nMillis) {
        std::string str;
        WaitUntil(
            [&] {
                ReadAvailable(str, nCount - str.size());
                return str.size() >= nCount;
            },
            nMillis, MasterFd());
        return str;
    }
};

}  // namespace rfc2217_test
