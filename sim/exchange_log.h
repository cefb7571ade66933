#pragma once
// What went over the line, as the instrument understood it: the commands it
// took, the answers it gave and what happened to it.
#include <cstdint>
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

    void Add(uint64_t nMicros, Kind eKind, std::string strText);
    const std::vector<Entry>& Entries() const { return m_vecEntries; }
    void Clear() { m_vecEntries.clear(); }
    // The texts of one kind, in order.
    std::vector<std::string> Texts(Kind eKind) const;
    bool Contains(Kind eKind, const std::string& strText) const;
    // One line per entry with control characters spelled out.
    std::string Transcript() const;

private:
    std::vector<Entry> m_vecEntries;
};

// "\r" and the like made visible, bytes above 0x7E as \xNN.
std::string VisibleText(const std::string& strText);
