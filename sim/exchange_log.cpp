/*
 * Keeps a bounded, time-ordered record of an exchange and turns it into text. Add puts entries at
 * the back and drops the oldest when full; the queries walk what is left from oldest to newest.
 * Transcript escapes each entry's text through VisibleText, so a line break inside an entry cannot
 * split its line.
 */
#include "sim/exchange_log.h"

#include <algorithm>
#include <cstdio>
#include <utility>

void CSimLog::Add(uint64_t nMicros, Kind eKind, std::string strText) {
    if (m_deqEntries.size() >= kMaxEntries) {
        m_deqEntries.pop_front();
        ++m_nDropped;
    }
    m_deqEntries.push_back({nMicros, eKind, std::move(strText)});
}

std::vector<std::string> CSimLog::Texts(Kind eKind) const {
    std::vector<std::string> vecTexts;
    for (const Entry& entry : m_deqEntries) {
        if (entry.eKind == eKind) {
            vecTexts.push_back(entry.strText);
        }
    }
    return vecTexts;
}

bool CSimLog::Contains(Kind eKind, const std::string& strText) const {
    return std::any_of(m_deqEntries.begin(), m_deqEntries.end(),
                       [&](const Entry& entry) { return entry.eKind == eKind && entry.strText == strText; });
}

std::string VisibleText(const std::string& strText) {
    std::string strOut;
    for (const char ch : strText) {
        // Unsigned, because a negative char would print as FFFFFFxx instead of two digits.
        const auto nByte = static_cast<unsigned char>(ch);
        if (ch == '\r') {
            strOut += "\\r";
        } else if (ch == '\n') {
            strOut += "\\n";
        } else if (nByte < 0x20 || nByte > 0x7E) {
            char szHex[8];
            std::snprintf(szHex, sizeof szHex, "\\x%02X", nByte);
            strOut += szHex;
        } else {
            strOut += ch;
        }
    }
    return strOut;
}

std::string CSimLog::Transcript() const {
    // Indexed by the value of Kind, so the order must follow that enum.
    static constexpr const char* kMarks[] = {"<-", "->", "**"};
    std::string strOut;
    if (m_nDropped > 0) {
        strOut += "(" + std::to_string(m_nDropped) + " earlier entries not kept)\n";
    }
    for (const Entry& entry : m_deqEntries) {
        char szTime[32];
        // Microseconds shown as milliseconds: 1234567 becomes "  1234.567 ".
        std::snprintf(szTime, sizeof szTime, "%10.3f ", entry.nMicros / 1000.0);
        strOut += szTime;
        strOut += kMarks[static_cast<int>(entry.eKind)];
        strOut += ' ';
        strOut += VisibleText(entry.strText);
        strOut += '\n';
    }
    return strOut;
}
