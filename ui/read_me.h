#pragma once
// The package's read-me file in the desktop's text viewer.
#include <string>

// Only a file that can be read is handed to the viewer, by its full path;
// without one nothing happens and the result is false. A desktop without an
// opener is told in a box, with where the file is.
bool ShowReadMeFile(const std::string& strName);
