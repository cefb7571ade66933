/*
 * Passes the request for a folder to the presenter and tidies its answer.
 */
#include "platform/toolkit/folder_chooser.h"

#include "platform/toolkit/message_box.h"
#include "platform/toolkit/presenter.h"

namespace platform {

std::optional<std::string> ChooseFolder(const std::string& strCaption, const std::string& strStartFolder) {
    const FolderRequest request{strCaption.empty() ? ApplicationName() : strCaption, strStartFolder};
    std::optional<std::string> strFolder = Presenter().ChooseFolder(request);
    // An empty path counts as a cancel, so a caller that gets a value never gets an empty one.
    if (strFolder && strFolder->empty()) {
        return std::nullopt;
    }
    return strFolder;
}

}  // namespace platform
