/*
 * Turns a backup's identity into a small text and back, and into phrases for people to read. The
 * text is a header line and then one "key: value" line for each entry of Key; FormatIdentity
 * writes them all, even those without a value, while Parse takes them in whatever order they come.
 * Parse is strict: a malformed line, a repeated key or a bad value rejects the whole text, so a
 * caller gets nullopt and not a half-filled identity. DescribeLineSettings and ParseLineSettings
 * are a pair, and a change to the wording of one needs the same change in the other.
 */
#include "backup/backup_identity.h"

#include <array>
#include <cstdio>

#include "platform/durable_files.h"
#include "platform/utc_time.h"
#include "protocol/serial_settings.h"

namespace {

constexpr char kHeader[] = "sondrel backup identity 1";
constexpr size_t kMaxValueBytes = 256;

// kKeyNames and the array in FormatIdentity follow this order and are indexed by these values. A
// new key needs its place in all three, ahead of kKeyCount, which sizes the arrays.
enum Key {
    kSerialNumber,
    kModel,
    kFirmware,
    kBootCode,
    kCapture,
    kTakenUtc,
    kPackage,
    kLineSettings,
    kTakenWhilePending,
    kKeyCount
};

constexpr std::array<const char*, kKeyCount> kKeyNames = {"serial-number", "model",         "firmware",
                                                          "boot-code",     "capture",       "taken-utc",
                                                          "package",       "line-settings", "taken-while-pending"};

// Indexed by the stop bits code, so code 1 means 1.5 stop bits, not one.
constexpr const char* kStopBitsNames[] = {"1", "1.5", "2"};

// The text DescribeLineSettings gives, back into the identity; false for
// anything else.
bool ParseLineSettings(const std::string& strText, BackupIdentity& identity) {
    char szParity[8] = {};
    char szStop[4] = {};
    unsigned nBaudRate = 0;
    int nUsed = 0;
    // The widths leave room for the NUL in both buffers. %n is not counted among the 3
    // conversions; it gives the characters used, which refuses trailing text: "9600 baud, parity
    // None, stop bits 1 x" uses 35 of 37.
    if (std::sscanf(strText.c_str(), "%7u baud, parity %7[A-Za-z], stop bits %3[0-9.]%n", &nBaudRate, szParity, szStop,
                    &nUsed) != 3 ||
        static_cast<size_t>(nUsed) != strText.size() || nBaudRate == 0) {
        return false;
    }
    identity.nBaudRate = static_cast<int32_t>(nBaudRate);
    // -1 stays when no code has the name, and the return below then reports failure.
    identity.nParity = -1;
    for (int32_t nCode = 0; nCode < 5; ++nCode) {
        if (std::string(ParityName(nCode)) == szParity) {
            identity.nParity = nCode;
        }
    }
    identity.nStopBits = -1;
    for (int32_t nCode = 0; nCode < 3; ++nCode) {
        if (std::string(kStopBitsNames[nCode]) == szStop) {
            identity.nStopBits = nCode;
        }
    }
    return identity.nParity >= 0 && identity.nStopBits >= 0;
}

// Where char is signed, UTF-8 bytes from 0x80 up are negative; without the cast they would pass
// for control characters.
bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

std::string Trimmed(const std::string& strText) {
    const size_t nFirst = strText.find_first_not_of(' ');
    if (nFirst == std::string::npos) {
        return {};
    }
    return strText.substr(nFirst, strText.find_last_not_of(' ') - nFirst + 1);
}

// A value that fits on its line: no control character, no surrounding blanks,
// at most kMaxValueBytes and never cut inside a UTF-8 sequence.
std::string LineSafe(std::string strValue) {
    for (char& c : strValue) {
        if (IsControl(c)) {
            c = '?';
        }
    }
    // Trimmed before measuring, so surrounding blanks do not use up the limit.
    strValue = Trimmed(strValue);
    if (strValue.size() > kMaxValueBytes) {
        size_t nCut = kMaxValueBytes;
        // strValue[nCut] is the first byte dropped. With a two-byte character at 255 and 256, byte
        // 256 is a continuation byte, so the cut moves back to 255 and the whole character goes.
        while (nCut > 0 && (static_cast<unsigned char>(strValue[nCut]) & 0xC0) == 0x80) {
            --nCut;
        }
        // The cut can leave a blank at the end, hence the second trim.
        strValue = Trimmed(strValue.substr(0, nCut));
    }
    return strValue;
}

// 0 is a time not known.
std::string TakenUtc(int64_t nUnixSeconds) {
    return nUnixSeconds == 0 ? std::string() : platform::FormatUtc(nUnixSeconds, false);
}

std::string TakenText(int64_t nUnixSeconds) {
    // "2026-12-24T21:40:05Z" -> "2026-12-24 21:40 UTC"
    const std::string strIso = TakenUtc(nUnixSeconds);
    return strIso.empty() ? std::string() : strIso.substr(0, 10) + " " + strIso.substr(11, 5) + " UTC";
}

// An empty part adds nothing, not even its separator, so absent fields leave no stray commas.
void Join(std::string& strText, const std::string& strPart, const char* pszSeparator) {
    if (strPart.empty()) {
        return;
    }
    if (!strText.empty()) {
        strText += pszSeparator;
    }
    strText += strPart;
}

std::optional<BackupIdentity> Parse(const std::string& strText) {
    if (strText.size() > kMaxIdentityBytes) {
        return std::nullopt;
    }
    std::array<std::optional<std::string>, kKeyCount> values;
    bool bHeaderSeen = false;
    size_t nStart = 0;
    while (nStart < strText.size()) {
        size_t nEnd = strText.find('\n', nStart);
        if (nEnd == std::string::npos) {
            nEnd = strText.size();
        }
        const std::string strLine = strText.substr(nStart, nEnd - nStart);
        // Without a final line feed this becomes the size plus one, which ends the loop after the
        // last line.
        nStart = nEnd + 1;
        // Carriage returns and tabs count as well, so a text with CR LF line ends is rejected.
        for (char c : strLine) {
            if (IsControl(c)) {
                return std::nullopt;
            }
        }
        if (!bHeaderSeen) {
            // The header must be the very first line; even a blank line ahead of it rejects the
            // text.
            if (Trimmed(strLine) != kHeader) {
                return std::nullopt;
            }
            bHeaderSeen = true;
            continue;
        }
        if (Trimmed(strLine).empty()) {
            continue;
        }
        // Only the first colon splits the line, so the colons inside a taken-utc time stay in the
        // value.
        const size_t nColon = strLine.find(':');
        if (nColon == std::string::npos) {
            return std::nullopt;
        }
        const std::string strKey = Trimmed(strLine.substr(0, nColon));
        if (strKey.empty()) {
            return std::nullopt;
        }
        // A key that is not in the table matches nothing here and is passed over without an error.
        for (size_t nKey = 0; nKey < kKeyCount; ++nKey) {
            if (strKey == kKeyNames[nKey]) {
                // An empty value counts as given too, so a repeated key is refused whatever its
                // values.
                if (values[nKey]) {
                    return std::nullopt;
                }
                values[nKey] = Trimmed(strLine.substr(nColon + 1));
            }
        }
    }
    if (!bHeaderSeen) {
        return std::nullopt;
    }
    // A missing key and an empty value read the same from here on.
    const auto Value = [&values](Key key) { return values[key].value_or(std::string()); };
    BackupIdentity identity;
    identity.strSerialNumber = Value(kSerialNumber);
    identity.strModel = Value(kModel);
    identity.strFirmware = Value(kFirmware);
    identity.strBootCode = Value(kBootCode);
    identity.strCapture = Value(kCapture);
    identity.strPackage = Value(kPackage);
    if (identity.strCapture != "" && identity.strCapture != "blocks" && identity.strCapture != "items") {
        return std::nullopt;
    }
    identity.strTakenWhilePending = Value(kTakenWhilePending);
    if (!Value(kLineSettings).empty() && !ParseLineSettings(Value(kLineSettings), identity)) {
        return std::nullopt;
    }
    if (!Value(kTakenUtc).empty()) {
        const std::optional<int64_t> nTaken = platform::ParseUtc(Value(kTakenUtc));
        if (!nTaken) {
            return std::nullopt;
        }
        identity.nTakenUnixSeconds = *nTaken;
    }
    return identity;
}

}  // namespace

// The extension gives way to ".id": "/a/file.tmp" becomes "/a/file.id". A dot in a directory name
// is no extension, so "/a.b/file" becomes "/a.b/file.id".
std::string IdentityPathFor(const std::string& strBackupPath) {
    const size_t nSlash = strBackupPath.rfind('/');
    const size_t nNameStart = nSlash == std::string::npos ? 0 : nSlash + 1;
    const size_t nDot = strBackupPath.rfind('.');
    // A leading dot names a hidden file rather than starting an extension.
    if (nDot == std::string::npos || nDot <= nNameStart) {
        return strBackupPath + ".id";
    }
    return strBackupPath.substr(0, nDot) + ".id";
}

std::string FormatIdentity(const BackupIdentity& identity) {
    const std::array<std::string, kKeyCount> values = {
        identity.strSerialNumber,      identity.strModel,
        identity.strFirmware,          identity.strBootCode,
        identity.strCapture,           TakenUtc(identity.nTakenUnixSeconds),
        identity.strPackage,           DescribeLineSettings(identity),
        identity.strTakenWhilePending,
    };
    std::string strText = std::string(kHeader) + "\n";
    for (size_t nKey = 0; nKey < kKeyCount; ++nKey) {
        // A line feed left in a value would start a new line, which Parse would take for another
        // entry or reject.
        const std::string strValue = LineSafe(values[nKey]);
        strText += std::string(kKeyNames[nKey]) + ":" + (strValue.empty() ? "" : " " + strValue) + "\n";
    }
    return strText;
}

std::optional<BackupIdentity> ParseIdentity(const std::string& strText) {
    // Whatever the text, the caller gets an answer rather than an exception.
    try {
        return Parse(strText);
    } catch (...) {
        return std::nullopt;
    }
}

bool WriteIdentityFile(const std::string& strPath, const BackupIdentity& identity) {
    return platform::WriteFileDurably(strPath, FormatIdentity(identity));
}

// A file that cannot be read and one whose text is refused both give nullopt; the caller cannot
// tell them apart.
std::optional<BackupIdentity> ReadIdentityFile(const std::string& strPath) {
    std::string strText;
    if (!platform::ReadSmallFile(strPath, kMaxIdentityBytes, strText, platform::FileTrust::OwnOnly)) {
        return std::nullopt;
    }
    return ParseIdentity(strText);
}

std::string DescribeLineSettings(const BackupIdentity& identity) {
    // The bounds keep the index inside kStopBitsNames. The empty text makes FormatIdentity write
    // the bare key, which Parse accepts as settings not known.
    if (identity.nBaudRate <= 0 || identity.nStopBits < 0 || identity.nStopBits > 2) {
        return {};
    }
    return std::to_string(identity.nBaudRate) + " baud, parity " + ParityName(identity.nParity) + ", stop bits " +
           kStopBitsNames[identity.nStopBits];
}

std::string DescribeInstrument(const BackupIdentity& identity) {
    std::string strInstrument = identity.strModel;
    Join(strInstrument, identity.strSerialNumber.empty() ? "" : "S/N " + identity.strSerialNumber, " ");
    return strInstrument;
}

std::string DescribeIdentity(const BackupIdentity& identity) {
    const std::string strInstrument = DescribeInstrument(identity);
    const std::string strTaken = TakenText(identity.nTakenUnixSeconds);
    std::string strWhen = strTaken.empty() ? "" : "taken " + strTaken;
    // Joined with a blank first, so that time and package form one item of the comma list:
    // "firmware 1.2, taken 2026-12-24 21:40 UTC with package P".
    Join(strWhen, identity.strPackage.empty() ? "" : "with package " + identity.strPackage, " ");

    std::string strText;
    Join(strText, identity.strFirmware.empty() ? "" : "firmware " + identity.strFirmware, ", ");
    Join(strText, identity.strBootCode.empty() ? "" : "boot code " + identity.strBootCode, ", ");
    Join(strText, strWhen, ", ");
    if (strInstrument.empty() && strText.empty()) {
        return "of unknown origin";
    }
    return (strInstrument.empty() ? "unknown instrument" : strInstrument) + (strText.empty() ? "" : ", " + strText);
}
