#pragma once
// The transform backup file: the matrix's rows, a line each as
// FormatMatrixFileLine writes it. The restore and the check of a leftover
// file take their lines from it alike.
#include <cstddef>

#include "backup/backup_file.h"

// A line is 36 characters with its line feed; a longer one is cut.
inline constexpr size_t kMatrixLineSize = 128;

// The next line of the file with its line feed; the rest of a line too long
// for the buffer is passed over, so the next read starts at the next line.
// Returns the bytes taken from the file, 0 at its end.
size_t ReadMatrixLine(CBackupFile& file, char* pszLine, size_t nSize);
