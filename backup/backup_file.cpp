/*
 * Notes a file's length at open and reads its text byte by byte into bounded lines.
 */
#include "backup/backup_file.h"

bool CBackupFile::Open(const std::string& strPath, platform::FileOpenMode mode) {
    m_nLength = 0;
    if (!platform::CFile::Open(strPath, mode)) {
        return false;
    }
    m_nLength = platform::CFile::GetLength();
    return true;
}

size_t CBackupFile::ReadLine(char* pszBuffer, size_t nSize) {
    if (pszBuffer == nullptr || nSize == 0) {
        return 0;
    }
    size_t nCount = 0;
    // One byte stays free for the NUL: an nSize of 8 takes at most 7 bytes.
    while (nCount + 1 < nSize) {
        char c;
        if (Read(&c, 1) == 0) {
            break;
        }
        pszBuffer[nCount++] = c;
        if (c == '\n') {
            break;
        }
    }
    pszBuffer[nCount] = '\0';
    return nCount;
}
