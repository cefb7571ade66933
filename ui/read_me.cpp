/*
 * Opens a file of the current directory in the desktop's viewer, after a trial open that tells a
 * file that cannot be read from a viewer that cannot be started.
 */
#include "ui/read_me.h"

#include "platform/files.h"
#include "platform/text_viewer.h"
#include "platform/toolkit/message_box.h"

void ShowReadMeFile(const std::string& strName) {
    const std::string strPath = platform::FindFileIgnoringCase(platform::GetCurrentDirectory(), strName);
    platform::CFile file;
    if (!file.Open(strPath, platform::FileOpenMode::ReadShared)) {
        platform::MessageBox("The package folder " + platform::GetCurrentDirectory() + " has no " + strName +
                                 ".\nThe program's manual: man sondrel",
                             platform::BoxIcon::Information);
        return;
    }
    // The open was only a test: the viewer gets the path, not this handle.
    file.Abort();
    std::string strWhy;
    if (!platform::OpenTextFileInViewer(strPath, &strWhy)) {
        platform::MessageBox(
            "No program is there to show the file (xdg-open: " + strWhy + ").\nOpen it with a text editor:\n" + strPath,
            platform::BoxIcon::Information);
    }
}
