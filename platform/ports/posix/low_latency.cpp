/*
 * Lowers the input delay of an open tty and later undoes exactly what it changed. The constructor
 * tries two independent means, the driver's flag and the adapter's timer file, and records each
 * one only after it succeeded. Restore acts on those records alone and clears them, so the
 * destructor can call it again without effect. Both the flag and the lookup of the timer file work
 * on the caller's descriptor, which is not closed here.
 */
#include "platform/ports/posix/low_latency.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/ports/device_roots.h"
#include "platform/ports/posix/tty_ioctl.h"
#include "platform/trace.h"

namespace platform {

namespace {

constexpr const char* kLowestTimer = "1";

std::string TimerFileOf(int nFd) {
    struct stat st {};
    // Only a character device has the device numbers the sysfs path is built from; an empty result
    // means there is no timer to look for.
    if (::fstat(nFd, &st) != 0 || !S_ISCHR(st.st_mode)) {
        return {};
    }
    return LatencyTimerFile(major(st.st_rdev), minor(st.st_rdev));
}

bool ReadValue(const std::string& strFile, std::string& strValue) {
    std::ifstream file(strFile);
    if (!file || !std::getline(file, strValue)) {
        return false;
    }
    while (!strValue.empty() && (strValue.back() == ' ' || strValue.back() == '\r')) {
        strValue.pop_back();
    }
    // A blank value counts as unreadable, so the timer is never changed without a value to put
    // back.
    return !strValue.empty();
}

bool WriteValue(const std::string& strFile, const std::string& strValue) {
    std::ofstream file(strFile, std::ios::out | std::ios::trunc);
    file << strValue << '\n';
    // The stream buffers the text, so a refusal by the kernel shows only once it is flushed;
    // without this the result would be read too early.
    file.flush();
    return static_cast<bool>(file);
}

}  // namespace

// An attribute of the device behind the tty.
std::string LatencyTimerFile(uint32_t nMajor, uint32_t nMinor) {
    return CurrentDeviceRoots().strSys + "/dev/char/" + std::to_string(nMajor) + ":" + std::to_string(nMinor) +
           "/device/latency_timer";
}

CLowLatency::CLowLatency(int nFd, const std::string& strPath) : m_nFd(nFd), m_strPath(strPath) {
    bool bOn = false;
    // A flag that was already on is not recorded, and so stays on after Restore.
    if (GetTtyLowLatency(m_nFd, bOn) && !bOn) {
        if (SetTtyLowLatency(m_nFd, true)) {
            m_bFlagSet = true;
        } else {
            Trace("CLowLatency: %s: the driver refused the low-latency flag: %s\n", m_strPath.c_str(),
                  std::strerror(errno));
        }
    }
    const std::string strTimerFile = TimerFileOf(m_nFd);
    std::string strWas;
    if (strTimerFile.empty() || !ReadValue(strTimerFile, strWas) || strWas == kLowestTimer) {
        return;
    }
    if (!WriteValue(strTimerFile, kLowestTimer)) {
        Trace("CLowLatency: %s: cannot set the latency timer %s (it stays at %s ms)\n", m_strPath.c_str(),
              strTimerFile.c_str(), strWas.c_str());
        return;
    }
    // Set only after the write succeeded: a timer that read 16 is now 1, and 16 is kept for
    // Restore. An empty file name means nothing to undo.
    m_strTimerFile = strTimerFile;
    m_strTimerWas = strWas;
}

CLowLatency::~CLowLatency() { Restore(); }

void CLowLatency::Restore() {
    if (m_bFlagSet && !SetTtyLowLatency(m_nFd, false)) {
        Trace("CLowLatency: %s: cannot put back the low-latency flag: %s\n", m_strPath.c_str(), std::strerror(errno));
    }
    // Cleared even when the driver refused, so a second call does not try again on a descriptor
    // that may be closed by then.
    m_bFlagSet = false;
    if (!m_strTimerFile.empty() && !WriteValue(m_strTimerFile, m_strTimerWas)) {
        Trace("CLowLatency: %s: cannot put back the latency timer %s to %s ms\n", m_strPath.c_str(),
              m_strTimerFile.c_str(), m_strTimerWas.c_str());
    }
    m_strTimerFile.clear();
}

}  // namespace platform
