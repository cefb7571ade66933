#pragma once
// What a program's stream received, for tests of code that writes to a
// FILE*.
#include <stdio.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

class CStreamCapture {
public:
    CStreamCapture() : m_pFile(::open_memstream(&m_pszBuffer, &m_nSize)) {}
    ~CStreamCapture() {
        std::fclose(m_pFile);
        std::free(m_pszBuffer);
    }
    CStreamCapture(const CStreamCapture&) = delete;
    CStreamCapture& operator=(const CStreamCapture&) = delete;

    std::FILE* File() const { return m_pFile; }
    std::string Text() {
        std::fflush(m_pFile);
        return std::string(m_pszBuffer, m_nSize);
    }

private:
    char* m_pszBuffer = nullptr;
    size_t m_nSize = 0;
    std::FILE* m_pFile;
};
