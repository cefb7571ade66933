#pragma once
// What went over the line, as the instrument understood it: the commands it
// took, the answers it gave and what happened to it. It keeps the newest
// entries only, so a long download does not make it grow without end.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class CSimLog {
public:
    enum class Kind { Received, Sent, Event };
    struct Entry {
        uint64_t nMicros = 0;
        Kind eKind = Kind::Event;
        std::string strText;
    };

    // Room for a whole upgrade of the sample package, packets and all.
    static constexpr size_t kMaxEntries = 16384;

    void Add(uint64_t nMicros, Kind eKind, std::string strText);
    const std::deque<Entry>& Entries() const { return m_deqEntries; }
    // How many of the oldest entries made room for newer ones.
    uint64_t Dropped() const { return m_nDropped; }
    void Clear() {
        m_deqEntries.clear();
        m_nDropped = 0;
    }
    // The texts of one kind, in order.
    std::vector<std::string> Texts(Kind eKind) const;
    bool Contains(Kind eKind, const std::string& strText) const;
    // One line per entry with control characters spelled out.
    std::string Transcript() const;

private:
    std::deque<Entry> m_deqEntries;
    uint64_t m_nDropped = 0;
};

// "\r" and the like made visible, bytes above 0x7E as \xNN.
std::string VisibleText(const std::string& strText);
