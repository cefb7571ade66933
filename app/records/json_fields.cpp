/*
 * Looks a field up by plain text search and copies its value out, without parsing the object
 * around it. The name must be followed by a colon and one space, as the writers put it, and the
 * first match counts, wherever in the text it stands.
 */
#include "app/records/json_fields.h"

#include <charconv>

std::string JsonField(const std::string& strJson, const std::string& strName) {
    const std::string strKey = "\"" + strName + "\": ";
    const size_t nAt = strJson.find(strKey);
    if (nAt == std::string::npos) {
        return {};
    }
    size_t n = nAt + strKey.size();
    if (n >= strJson.size() || strJson[n] != '"') {
        // A bare value runs to the next comma or brace, so it cannot hold either.
        const size_t nEnd = strJson.find_first_of(",}", n);
        const std::string strValue = strJson.substr(n, nEnd == std::string::npos ? std::string::npos : nEnd - n);
        return strValue == "null" ? std::string() : strValue;
    }
    std::string strValue;
    for (++n; n < strJson.size() && strJson[n] != '"'; ++n) {
        if (strJson[n] != '\\' || n + 1 >= strJson.size()) {
            strValue += strJson[n];
            continue;
        }
        // For the escape u0041, n is on the u; the four digits must all be read as hex and give
        // 0x41, an A, and n then skips them. An escaped line end becomes a space.
        const char chEscaped = strJson[++n];
        if (chEscaped == 'n') {
            strValue += ' ';
        } else if (unsigned nCode = 0;
                   chEscaped == 'u' && n + 4 < strJson.size() &&
                   std::from_chars(&strJson[n + 1], &strJson[n + 5], nCode, 16).ptr == &strJson[n + 5]) {
            // A run's output cut short must not end the fleet: what is no
            // escape stays as written.
            strValue += static_cast<char>(nCode);
            n += 4;
        } else {
            strValue += chEscaped;
        }
    }
    return strValue;
}
