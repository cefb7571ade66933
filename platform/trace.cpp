/*
 * Appends formatted lines to one file shared by the whole process; an open file is what "enabled"
 * means. The sink is built on first use.
 */
#include "platform/trace.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {

struct CTraceSink {
    FILE* pFile = nullptr;

    CTraceSink() {
        // The variable is read only once, when the sink is built; later changes go through
        // SetTraceFile.
        if (const char* pszPath = std::getenv("SONDREL_TRACE"); pszPath && *pszPath) {
            Open(pszPath);
        }
    }
    ~CTraceSink() { Close(); }

    void Open(const std::string& strPath) {
        Close();
        // If the open fails, pFile stays null and tracing is simply off.
        pFile = std::fopen(strPath.c_str(), "a");
    }
    void Close() {
        if (pFile) {
            std::fclose(pFile);
            pFile = nullptr;
        }
    }
};

CTraceSink& Sink() {
    static CTraceSink s_sink;
    return s_sink;
}

}  // namespace

bool TraceEnabled() { return Sink().pFile != nullptr; }

void SetTraceFile(const std::string& strPath) {
    if (strPath.empty()) {
        Sink().Close();
    } else {
        Sink().Open(strPath);
    }
}

double TraceSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void TraceWait(const char* pszWhat, uint32_t nMilliseconds) {
    if (TraceEnabled()) {
        Trace("wait: %s %u ms ending at %.6f s\n", pszWhat, nMilliseconds, TraceSeconds());
    }
}

void Trace(const char* pszFormat, ...) {
    FILE* pFile = Sink().pFile;
    if (!pFile) {
        return;
    }
    va_list args;
    va_start(args, pszFormat);
    std::vfprintf(pFile, pszFormat, args);
    va_end(args);
    // Flushed on every call, so the lines written so far survive if the program dies.
    std::fflush(pFile);
}

}  // namespace platform
