#pragma once
// Which package folder the wizard runs in when the command line does not
// name one: the one the person picks in a folder chooser (which opens where
// they picked last time), or the sample package installed with the program.
#include <optional>
#include <string>

// $XDG_STATE_HOME/sondrel/last-package (default ~/.local/state/...): the
// folder chosen last, one line.
std::string LastPackageFolderFile();
// Empty when nothing was chosen before or the file cannot be read.
std::string LastPackageFolder();
// False when the record cannot be written; the choice still counts.
bool RememberPackageFolder(const std::string& strFolder);

// Asks with the folder chooser, starting at the last folder chosen (or the
// home folder); remembers the choice. Nothing when the person cancelled.
std::optional<std::string> AskForPackageFolder();

// The sample package beside the program: share/sondrel/package of the
// installation the program runs from, or the copy beside a program in its
// build tree. Empty when neither is there.
std::string SamplePackageFolder();
