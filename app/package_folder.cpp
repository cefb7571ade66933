/*
 * Finds the folder of the upgrade package, either by asking the user or by looking beside the
 * running program. AskForPackageFolder opens the chooser at the folder recorded last time and
 * records the new choice in a one-line file under the state directory. SamplePackageFolder asks
 * nothing and tries two fixed places.
 */
#include "app/package_folder.h"

#include <cstdlib>

#include "platform/durable_files.h"
#include "platform/files.h"
#include "platform/private_directories.h"
#include "platform/toolkit/folder_chooser.h"
#include "platform/user_dirs.h"
#include "platform/version_info.h"

namespace {

constexpr const char* kChooserCaption = "Choose the folder of the upgrade package";
constexpr const char* kPackageIndexFile = "setup.ini";
// A folder name, with room to spare; a longer record is not ours.
constexpr size_t kMaxRecordBytes = 4096;

// The closing slash is kept so that callers can append a name directly: "/opt/bin/sondrel" gives
// "/opt/bin/".
std::string ProgramFolder() {
    const std::string strProgram = platform::GetModuleFileName();
    const size_t nSlash = strProgram.rfind('/');
    return nSlash == std::string::npos ? std::string() : strProgram.substr(0, nSlash + 1);
}

// The index file has to open for reading, so a folder whose setup.ini is unreadable does not
// count.
bool HoldsPackage(const std::string& strFolder) {
    platform::CFile file;
    return file.Open(platform::FindFileIgnoringCase(strFolder, kPackageIndexFile), platform::FileOpenMode::ReadShared);
}

std::string HomeFolder() {
    const char* pszHome = std::getenv("HOME");
    return pszHome && *pszHome ? pszHome : "";
}

}  // namespace

// Joined without a slash, so GetStateHome has to end in one.
std::string LastPackageFolderFile() { return platform::GetStateHome() + "sondrel/last-package"; }

std::string LastPackageFolder() {
    std::string strBytes;
    if (!platform::ReadSmallFile(LastPackageFolderFile(), kMaxRecordBytes, strBytes)) {
        return {};
    }
    const size_t nEnd = strBytes.find('\n');
    return nEnd == std::string::npos ? strBytes : strBytes.substr(0, nEnd);
}

bool RememberPackageFolder(const std::string& strFolder) {
    // The record is read back up to its first newline, so "/a\nb" would return as "/a"; such a
    // name is refused.
    if (strFolder.empty() || strFolder.find('\n') != std::string::npos) {
        return false;
    }
    return platform::MakePrivateDirectories(platform::GetStateHome() + "sondrel") &&
           platform::WriteFileDurably(LastPackageFolderFile(), strFolder + "\n");
}

std::optional<std::string> AskForPackageFolder() {
    std::string strStart = LastPackageFolder();
    if (strStart.empty()) {
        strStart = HomeFolder();
    }
    std::optional<std::string> strFolder = platform::ChooseFolder(kChooserCaption, strStart);
    if (strFolder) {
        // The result is ignored on purpose: a failed record only costs the next chooser its
        // starting place.
        RememberPackageFolder(*strFolder);
    }
    return strFolder;
}

std::string SamplePackageFolder() {
    const std::string strFolder = ProgramFolder();
    if (strFolder.empty()) {
        return {};
    }
    for (const std::string& strCandidate : {strFolder + SONDREL_PACKAGE_FROM_PROGRAM, strFolder + "package"}) {
        if (HoldsPackage(strCandidate)) {
            return strCandidate;
        }
    }
    return {};
}
