/*
 * Looks for a read-me file in the current directory, ignoring the case of its name, and passes its
 * path to the desktop's viewer.
 */
#include "ui/read_me.h"

#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/text_viewer.h"
#include "platform/toolkit/message_box.h"

bool ShowReadMeFile(const std::string& strName) {
    const std::string strPath = platform::FindFileIgnoringCase(platform::GetCurrentDirectory(), strName);
    platform::CFile file;
    if (!file.Open(strPath, platform::FileOpenMode::ReadShared)) {
        return false;
    }
    // The file was opened only to learn whether it can be read.
    file.Abort();
    if (!platform::OpenTextFileInViewer(strPath)) {
        platform::MessageBox(
            "No program is there to show the file (xdg-open: " + platform::SystemMessageText(platform::GetLastError()) +
                ").\nOpen it with a text editor:\n" + strPath,
            platform::BoxIcon::Information);
    }
    // A viewer that fails still counts as true, since the box has told the user; false is left for
    // a file that did not open.
    return true;
}
