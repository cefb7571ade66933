/*
 * Turns the port's line settings into Linux tty ioctl calls on an open descriptor and reads them
 * back. Setting the line fetches the kernel's termios2, changes the bits it cares for and writes
 * the whole record back; reading it decodes the same kind of bits through the inverse tables. The
 * functions keep no state of their own. A refusal comes back as false with the errno of the
 * failing ioctl, which the port turns into its last error.
 */
#include "platform/ports/posix/tty_ioctl.h"

// <sys/ioctl.h> and <asm/termbits.h> agree; <termios.h> must stay out.
#include <sys/ioctl.h>

#include <asm/termbits.h>
#include <linux/serial.h>

namespace platform {

namespace {

// A size outside 5 to 7 becomes eight bits without an error, so the state must be checked before
// it gets here.
tcflag_t DataBitsFlag(uint8_t nByteSize) {
    switch (nByteSize) {
        case 5: return CS5;
        case 6: return CS6;
        case 7: return CS7;
        default: return CS8;
    }
}

// CMSPAR makes the parity bit constant, and PARODD then chooses its value: set for mark (1), clear
// for space (0). An unknown code gives no parity.
tcflag_t ParityFlags(uint8_t nParity) {
    switch (nParity) {
        case ODDPARITY: return PARENB | PARODD;
        case EVENPARITY: return PARENB;
        case MARKPARITY: return PARENB | CMSPAR | PARODD;
        case SPACEPARITY: return PARENB | CMSPAR;
        default: return 0;
    }
}

uint8_t ParityCode(tcflag_t nCflag) {
    if (!(nCflag & PARENB)) {
        return NOPARITY;
    }
    if (nCflag & CMSPAR) {
        return (nCflag & PARODD) ? MARKPARITY : SPACEPARITY;
    }
    return (nCflag & PARODD) ? ODDPARITY : EVENPARITY;
}

uint8_t DataBits(tcflag_t nCflag) {
    switch (nCflag & CSIZE) {
        case CS5: return 5;
        case CS6: return 6;
        case CS7: return 7;
        default: return 8;
    }
}

}  // namespace

bool SetTtyLine(int nFd, const CommState& state) {
    struct termios2 tio {};
    if (ioctl(nFd, TCGETS2, &tio) != 0) {
        return false;
    }
    tio.c_iflag &= ~(IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IXON | IXOFF |
                     IXANY | IMAXBEL);
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT | ECHOKE | IEXTEN | TOSTOP);
    // The rate and size fields are several bits wide, so the old values are cleared before the new
    // ones are or-ed in; CS7 over a leftover CS8 would still read as CS8.
    tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT) | CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
    // BOTHER for every rate, so the standard ones take the same road as 14400 or 256000.
    tio.c_cflag |=
        BOTHER | (BOTHER << IBSHIFT) | CLOCAL | CREAD | DataBitsFlag(state.nByteSize) | ParityFlags(state.nParity);
    // Linux sends one and a half stop bits for CSTOPB with five data bits.
    if (state.nStopBits != ONESTOPBIT) {
        tio.c_cflag |= CSTOPB;
    }
    tio.c_ispeed = state.nBaudRate;
    tio.c_ospeed = state.nBaudRate;
    // With canonical mode off, zero in both lets a read on an empty queue return 0 at once, which
    // ReadAvailable reports as success with no bytes.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    return ioctl(nFd, TCSETS2, &tio) == 0;
}

bool GetTtyLine(int nFd, CommState& state) {
    struct termios2 tio {};
    if (ioctl(nFd, TCGETS2, &tio) != 0) {
        return false;
    }
    state.nBaudRate = tio.c_ospeed;
    state.nByteSize = DataBits(tio.c_cflag);
    state.nParity = ParityCode(tio.c_cflag);
    if (!(tio.c_cflag & CSTOPB)) {
        state.nStopBits = ONESTOPBIT;
    } else if (state.nStopBits != ONE5STOPBITS) {
        state.nStopBits = TWOSTOPBITS;
    }
    state.bOutxCtsFlow = (tio.c_cflag & CRTSCTS) != 0;
    state.bOutX = (tio.c_iflag & IXON) != 0;
    state.bInX = (tio.c_iflag & IXOFF) != 0;
    return true;
}

bool SetTtyModemLines(int nFd, bool bDtr, bool bRts) {
    // TIOCMBIS only sets lines and TIOCMBIC only clears them, so the two masks go in separate
    // calls. DTR on with RTS off raises TIOCM_DTR and then lowers TIOCM_RTS; if the second call
    // fails, the raised line stays raised.
    int nRaise = (bDtr ? TIOCM_DTR : 0) | (bRts ? TIOCM_RTS : 0);
    int nLower = (bDtr ? 0 : TIOCM_DTR) | (bRts ? 0 : TIOCM_RTS);
    if (nRaise != 0 && ioctl(nFd, TIOCMBIS, &nRaise) != 0) {
        return false;
    }
    return nLower == 0 || ioctl(nFd, TIOCMBIC, &nLower) == 0;
}

bool GetTtyQueueCounts(int nFd, uint32_t& nInQueue, uint32_t& nOutQueue) {
    int nIn = 0;
    int nOut = 0;
    if (ioctl(nFd, TIOCINQ, &nIn) != 0 || ioctl(nFd, TIOCOUTQ, &nOut) != 0) {
        return false;
    }
    nInQueue = static_cast<uint32_t>(nIn);
    nOutQueue = static_cast<uint32_t>(nOut);
    return true;
}

bool GetTtyErrorCounts(int nFd, TtyErrorCounts& counts) {
    struct serial_icounter_struct icount {};
    if (ioctl(nFd, TIOCGICOUNT, &icount) != 0) {
        return false;
    }
    counts.nFrame = static_cast<uint32_t>(icount.frame);
    counts.nParity = static_cast<uint32_t>(icount.parity);
    counts.nOverrun = static_cast<uint32_t>(icount.overrun);
    counts.nBufferOverrun = static_cast<uint32_t>(icount.buf_overrun);
    counts.nBreak = static_cast<uint32_t>(icount.brk);
    return true;
}

bool FlushTtyInput(int nFd) { return ioctl(nFd, TCFLSH, TCIFLUSH) == 0; }

bool SetTtyBreak(int nFd, bool bOn) { return ioctl(nFd, bOn ? TIOCSBRK : TIOCCBRK) == 0; }

bool SetTtyExclusive(int nFd, bool bExclusive) { return ioctl(nFd, bExclusive ? TIOCEXCL : TIOCNXCL) == 0; }

bool GetTtyExclusive(int nFd, bool& bExclusive) {
    int nExclusive = 0;
    if (ioctl(nFd, TIOCGEXCL, &nExclusive) != 0) {
        return false;
    }
    bExclusive = nExclusive != 0;
    return true;
}

}  // namespace platform

namespace platform {

bool GetTtyLowLatency(int nFd, bool& bOn) {
    serial_struct serial{};
    if (ioctl(nFd, TIOCGSERIAL, &serial) != 0) {
        return false;
    }
    bOn = (serial.flags & ASYNC_LOW_LATENCY) != 0;
    return true;
}

bool SetTtyLowLatency(int nFd, bool bOn) {
    serial_struct serial{};
    if (ioctl(nFd, TIOCGSERIAL, &serial) != 0) {
        return false;
    }
    // TIOCSSERIAL takes the whole record, so the driver's other settings go back as TIOCGSERIAL
    // just read them and only this flag changes.
    serial.flags = bOn ? (serial.flags | ASYNC_LOW_LATENCY) : (serial.flags & ~ASYNC_LOW_LATENCY);
    return ioctl(nFd, TIOCSSERIAL, &serial) == 0;
}

}  // namespace platform
