#pragma once
// The package's read-me file in the desktop's text viewer.
#include <string>

// Only a file that can be read is handed to the viewer, by its full path.
// Whatever keeps it from the screen is told in a box: no such file (with
// where the manual is), or no opener or viewer (with where the file is).
void ShowReadMeFile(const std::string& strName);
