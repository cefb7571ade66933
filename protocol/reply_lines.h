#pragma once
// The lines of a reply on the direct port, read up to the line that carries
// a mark.
#include <cstddef>
#include <functional>

#include "serial/serial.h"

// Reads lines into pszLine (nSize bytes) until one contains pszMark, at most
// nLineLimit of them. A line whose read timed out counts with what came
// before the silence. True when the mark came: pszLine then holds its line,
// otherwise the last line read. fnOtherLine, when given, sees each line
// without the mark as it comes; its false ends the reading there.
bool ReadLinesUntilMark(CSerial& serial, char* pszLine, size_t nSize, const char* pszMark, int nLineLimit,
                        const std::function<bool(const char*)>& fnOtherLine = {});
