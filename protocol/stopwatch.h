#pragma once
// A millisecond stopwatch with a limit, measured on the clock's monotonic
// reading, so setting the time of day neither stalls nor cuts a wait. It is
// what every read time-out of the command channel and the detection dialog
// runs on.
#include <cstdint>

class CStopwatch {
public:
    // A limit of 0 means none: the stopwatch then never expires.
    explicit CStopwatch(int32_t nLimit = 0, bool bStart = false);
    virtual ~CStopwatch();

    void Start();
    void SetLimit(int32_t nLimit) { m_nLimit = nLimit; }
    int32_t GetLimit() const { return m_nLimit; }
    bool IsStarted() const { return m_bStarted; }
    // Milliseconds since Start; 0 while not started.
    int32_t Elapsed() const;
    // The limit less Elapsed; 2147483647 without a limit.
    int32_t Remaining() const;
    bool Expired() const { return Remaining() < 1; }
    // The moment it expires, on the clock's microseconds; UINT64_MAX while
    // it has no limit or is not started.
    uint64_t ExpiryMicros() const;
    // Back to not started; the limit stays.
    void Clear();

private:
    bool m_bStarted = false;
    uint64_t m_nStartMillis = 0;
    int32_t m_nLimit = 0;
};
