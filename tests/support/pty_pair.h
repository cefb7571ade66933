#pragma once
// A pseudo-terminal pair for tests of real-port code: the port opens the
// slave side, the test holds the master and sees through it what reached the
// line.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <asm/termbits.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

class CPtyPair {
public:
    CPtyPair() {
        m_nMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_nMaster >= 0 && ::grantpt(m_nMaster) == 0 && ::unlockpt(m_nMaster) == 0) {
            m_strSlavePath = ::ptsname(m_nMaster);
        }
    }
    ~CPtyPair() {
        if (m_nMaster >= 0) {
            ::close(m_nMaster);
        }
    }
    CPtyPair(const CPtyPair&) = delete;
    CPtyPair& operator=(const CPtyPair&) = delete;

    const std::string& SlavePath() const { return m_strSlavePath; }
    // Readable when the slave wrote something.
    int MasterFd() const { return m_nMaster; }

    // The slave's settings: the master reports its partner's.
    termios2 SlaveSettings() const {
        termios2 tio{};
        EXPECT_EQ(::ioctl(m_nMaster, TCGETS2, &tio), 0) << errno;
        return tio;
    }

    void Send(const std::string& strBytes) {
        ASSERT_EQ(::write(m_nMaster, strBytes.data(), strBytes.size()), static_cast<ssize_t>(strBytes.size()));
    }

    // Appends what the slave wrote, at most nCount bytes, without waiting;
    // false when nothing was there.
    bool ReadAvailable(std::string& str, size_t nCount) {
        char arrBuffer[4096];
        const ssize_t nGot = ::read(m_nMaster, arrBuffer, std::min(sizeof arrBuffer, nCount));
        if (nGot <= 0) {
            return false;
        }
        str.append(arrBuffer, static_cast<size_t>(nGot));
        return true;
    }

private:
    int m_nMaster = -1;
    std::string m_strSlavePath;
};
