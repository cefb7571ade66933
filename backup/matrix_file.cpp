#include "backup/matrix_file.h"

size_t ReadMatrixLine(CBackupFile& file, char* pszLine, size_t nSize) {
    size_t nTaken = file.ReadLine(pszLine, nSize);
    if (nTaken == 0 || pszLine[nTaken - 1] == '\n') {
        return nTaken;
    }
    char szRest[kMatrixLineSize];
    size_t nRest = 0;
    do {
        nRest = file.ReadLine(szRest, sizeof szRest);
        nTaken += nRest;
    } while (nRest != 0 && szRest[nRest - 1] != '\n');
    return nTaken;
}
