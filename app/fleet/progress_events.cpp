/*
 * Turns progress events into one-line JSON objects and back. The table kKinds drives both
 * directions: FormatProgressEvent writes the fields that a kind's row names, and
 * ParseProgressEvent demands the same fields with the right types. Reading goes through
 * CFlatObject, a small parser that moves one position through the line and collects the fields for
 * lookup by name. A malformed, unknown or incomplete line gives nothing rather than an error,
 * because the stream carries other lines as well.
 */
#include "app/fleet/progress_events.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "app/records/run_log.h"

namespace {

// Each kind's name and the names of its fields; null: it has none.
struct KindFields {
    ProgressKind eKind;
    const char* pszName;
    // This field is an integer in the JSON and goes with nNumber; the next two are strings and go
    // with strText and strDetail.
    const char* pszNumber;
    const char* pszText;
    const char* pszDetail;
};

// A row's place must equal its kind's enum value, since FormatProgressEvent uses the kind as the
// index. The assertion below compares the count alone, so two swapped rows would still compile and
// send the wrong names.
const KindFields kKinds[] = {
    {ProgressKind::Phase, "phase", nullptr, "name", nullptr},
    {ProgressKind::Step, "step", nullptr, "text", nullptr},
    {ProgressKind::Percent, "percent", "percent", nullptr, nullptr},
    {ProgressKind::Box, "box", nullptr, "text", "icon"},
    {ProgressKind::Answer, "answer", nullptr, "answer", "why"},
    {ProgressKind::Said, "said", nullptr, "text", nullptr},
    {ProgressKind::End, "end", "exit_code", "log", nullptr},
};
static_assert(std::size(kKinds) == static_cast<size_t>(ProgressKind::End) + 1, "a row for every kind, in order");

// bString tells which member holds the value: str when true, n when false.
struct Value {
    bool bString = false;
    std::string str;
    int n = 0;
};

// A flat object of strings and integers, strictly: anything else is no event.
class CFlatObject {
public:
    explicit CFlatObject(const std::string& strText) : m_str(strText) {}

    // After a false result the fields may be partly filled, so Find is meant for a successful
    // parse. "{}" passes with no fields; a comma before the closing brace fails, as another name
    // must follow it.
    bool Parse() {
        if (!Expect('{')) {
            return false;
        }
        if (Expect('}')) {
            return AtEnd();
        }
        do {
            std::string strName;
            Value value;
            if (!String(strName) || !Expect(':') || !AnyValue(value)) {
                return false;
            }
            m_vecFields.emplace_back(std::move(strName), std::move(value));
        } while (Expect(','));
        return Expect('}') && AtEnd();
    }

    // With a duplicate name the first one wins. The pointer leads into m_vecFields and is good
    // only while this object lives.
    const Value* Find(const char* pszName) const {
        for (const auto& [strName, value] : m_vecFields) {
            if (strName == pszName) {
                return &value;
            }
        }
        return nullptr;
    }

private:
    void SkipSpace() {
        while (m_n < m_str.size() && (m_str[m_n] == ' ' || m_str[m_n] == '\t')) {
            ++m_n;
        }
    }
    // Moves past the character only on a match, which lets Parse try "}" first and then go on with
    // a field.
    bool Expect(char ch) {
        SkipSpace();
        if (m_n < m_str.size() && m_str[m_n] == ch) {
            ++m_n;
            return true;
        }
        return false;
    }
    bool AtEnd() {
        SkipSpace();
        return m_n == m_str.size();
    }

    bool AnyValue(Value& value) {
        SkipSpace();
        // The quote is looked at but not taken, because String expects to take it itself.
        if (m_n < m_str.size() && m_str[m_n] == '"') {
            value.bString = true;
            return String(value.str);
        }
        const char* pBegin = m_str.data() + m_n;
        const char* pEnd = m_str.data() + m_str.size();
        // Stops at the first character that is no digit: for 5.2 it reads 5, and the "." then
        // fails the caller's search for a comma or brace. No digits at all, or a number too large
        // for int, is an error.
        const auto [pAfter, error] = std::from_chars(pBegin, pEnd, value.n);
        m_n += static_cast<size_t>(pAfter - pBegin);
        return error == std::errc();
    }

    bool Hex4(uint32_t& nCode) {
        if (m_n + 4 > m_str.size()) {
            return false;
        }
        const char* pBegin = m_str.data() + m_n;
        const auto [pAfter, error] = std::from_chars(pBegin, pBegin + 4, nCode, 16);
        m_n += 4;
        // All four characters must be hex digits; "12G4" stops after two and is refused.
        return error == std::errc() && pAfter == pBegin + 4;
    }

    bool Escape(std::string& strOut) {
        if (m_n >= m_str.size()) {
            return false;
        }
        // The backslash has already been taken by String; this is the character after it.
        const char ch = m_str[m_n++];
        switch (ch) {
            case '"':
            case '\\':
            case '/': strOut += ch; return true;
            case 'b': strOut += '\b'; return true;
            case 'f': strOut += '\f'; return true;
            case 'n': strOut += '\n'; return true;
            case 'r': strOut += '\r'; return true;
            case 't': strOut += '\t'; return true;
            case 'u': break;
            default: return false;
        }
        uint32_t nCode = 0;
        if (!Hex4(nCode)) {
            return false;
        }
        if (nCode >= 0xD800 && nCode < 0xDC00) {
            uint32_t nLow = 0;
            if (m_str.compare(m_n, 2, "\\u") != 0 || (m_n += 2, !Hex4(nLow)) || nLow < 0xDC00 || nLow >= 0xE000) {
                return false;
            }
            nCode = 0x10000 + ((nCode - 0xD800) << 10) + (nLow - 0xDC00);
        } else if (nCode >= 0xDC00 && nCode < 0xE000) {
            // A low half alone is no character and has no valid UTF-8 form.
            return false;
        }
        AppendUtf8(nCode, strOut);
        return true;
    }

    // Puts the code's bits into one to four bytes, six bits in each byte after the first: U+2192
    // becomes E2 86 92.
    static void AppendUtf8(uint32_t nCode, std::string& strOut) {
        const auto Byte = [](uint32_t n) { return static_cast<char>(n); };
        if (nCode < 0x80) {
            strOut += Byte(nCode);
        } else if (nCode < 0x800) {
            strOut += {Byte(0xC0 | (nCode >> 6)), Byte(0x80 | (nCode & 0x3F))};
        } else if (nCode < 0x10000) {
            strOut += {Byte(0xE0 | (nCode >> 12)), Byte(0x80 | ((nCode >> 6) & 0x3F)), Byte(0x80 | (nCode & 0x3F))};
        } else {
            strOut += {Byte(0xF0 | (nCode >> 18)), Byte(0x80 | ((nCode >> 12) & 0x3F)),
                       Byte(0x80 | ((nCode >> 6) & 0x3F)), Byte(0x80 | (nCode & 0x3F))};
        }
    }

    bool String(std::string& strOut) {
        if (!Expect('"')) {
            return false;
        }
        while (m_n < m_str.size()) {
            const char ch = m_str[m_n++];
            if (ch == '"') {
                return true;
            }
            // JSON wants control characters escaped. Without the cast, bytes of UTF-8 text would
            // be negative where char is signed and would be refused here too.
            if (static_cast<unsigned char>(ch) < 0x20) {
                return false;
            }
            if (ch != '\\') {
                strOut += ch;
            } else if (!Escape(strOut)) {
                return false;
            }
        }
        // The text ended before the closing quote.
        return false;
    }

    // A reference, not a copy: the text has to outlive the parser, so a temporary must not be
    // passed in.
    const std::string& m_str;
    size_t m_n = 0;
    std::vector<std::pair<std::string, Value>> m_vecFields;
};

}  // namespace

std::string FormatProgressEvent(const ProgressEvent& event) {
    const KindFields& kind = kKinds[static_cast<size_t>(event.eKind)];
    std::string strLine = std::string("{\"event\": \"") + kind.pszName + "\"";
    if (kind.pszNumber) {
        strLine += std::string(", \"") + kind.pszNumber + "\": " + std::to_string(event.nNumber);
    }
    if (kind.pszText) {
        strLine += std::string(", \"") + kind.pszText + "\": " + JsonString(event.strText);
    }
    if (kind.pszDetail) {
        strLine += std::string(", \"") + kind.pszDetail + "\": " + JsonString(event.strDetail);
    }
    return strLine + "}";
}

std::optional<ProgressEvent> ParseProgressEvent(const std::string& strLine) {
    // Settles ordinary lines before any parsing. The brace must be the very first character,
    // although the parser itself would skip spaces before it.
    if (strLine.size() > kMaxProgressLine || strLine.empty() || strLine.front() != '{') {
        return std::nullopt;
    }
    CFlatObject object(strLine);
    const Value* pName = object.Parse() ? object.Find("event") : nullptr;
    if (!pName || !pName->bString) {
        return std::nullopt;
    }
    const auto* pKind = std::find_if(std::begin(kKinds), std::end(kKinds),
                                     [pName](const KindFields& kind) { return pName->str == kind.pszName; });
    if (pKind == std::end(kKinds)) {
        return std::nullopt;
    }
    // Each of the kind's fields there, and of its type.
    bool bWhole = true;
    // Looks up one field and notes in bWhole whether the demand is met. A null name asks for
    // nothing and so is met; fields that the kind does not name are ignored.
    const auto Field = [&object, &bWhole](const char* pszField, bool bString) -> const Value* {
        const Value* pValue = pszField ? object.Find(pszField) : nullptr;
        bWhole = bWhole && (!pszField || (pValue && pValue->bString == bString));
        return pValue;
    };
    const Value* pNumber = Field(pKind->pszNumber, false);
    const Value* pText = Field(pKind->pszText, true);
    const Value* pDetail = Field(pKind->pszDetail, true);
    if (!bWhole) {
        return std::nullopt;
    }
    // Fields that the kind does not have are left empty or 0.
    return ProgressEvent{pKind->eKind, pText ? pText->str : std::string(), pDetail ? pDetail->str : std::string(),
                         pNumber ? pNumber->n : 0};
}
