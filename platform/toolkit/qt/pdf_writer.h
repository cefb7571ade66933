#pragma once
// An HTML document drawn into a PDF file with Qt's own printing, A4 pages,
// with or without a window: without an application object of the program's
// one is made for the drawing, on no display, and kept until the process
// ends.
#include <string>

namespace platform {

// False with strError when the file cannot be made.
bool WriteHtmlAsPdf(const std::string& strHtml, const std::string& strPath, std::string& strError);

}  // namespace platform
