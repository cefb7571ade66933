#pragma once
// The small binary file of the upgrade engine, used for the calibration and
// the transform backup files and for the firmware file: it notes its length
// when it opens, so the readers can tell when they reached the end.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files.h"

class CBackupFile : public platform::CFile {
public:
    using platform::CFile::CFile;

    // On success the length is noted and the position is at the start.
    bool Open(const std::string& strPath, platform::FileOpenMode mode) override;

    // The bytes up to and including the first line feed, or up to the end of
    // the file, ended by a NUL; an empty text at the end of the file. A line
    // longer than nSize - 1 bytes is cut there and the rest is left for the
    // next call. Returns the number of bytes read.
    size_t ReadLine(char* pszBuffer, size_t nSize);
    bool AtEnd() const { return GetPosition() == m_nLength; }
    // The length noted at open.
    uint64_t GetLength() const override { return m_nLength; }

private:
    uint64_t m_nLength = 0;
};
