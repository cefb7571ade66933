#pragma once
// Asking the person for a folder: a caption and the folder the chooser opens
// in; the call returns the folder chosen, or nothing when they cancelled.
#include <optional>
#include <string>

namespace platform {

struct FolderRequest {
    std::string strCaption;
    std::string strStartFolder;  // empty: the working directory
};

// An empty caption takes the application name.
std::optional<std::string> ChooseFolder(const std::string& strCaption, const std::string& strStartFolder);

}  // namespace platform
