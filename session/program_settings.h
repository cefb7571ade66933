#pragma once
// The program's own settings (the instrument's access word), apart from the
// package's setup.ini: the user's file first, then the system's.
#include <string>
#include <vector>

inline constexpr const char* kProgramSettingsSection = "Instrument";

// $XDG_CONFIG_HOME/sondrel/sondrel.ini (default ~/.config/...): where a
// person sets what the installed file lacks.
std::string UserSettingsFile();
// In the order they count: the user's file, the system's (/etc/sondrel/ for
// a program in /usr/bin; etc/sondrel/ of another prefix, found from the
// program's bin folder), and the copy beside a program in its build tree.
std::vector<std::string> ProgramSettingsFiles();
// The first value of the key that is not empty, in the files' order; empty
// when none has one. Each value is cut as setup.ini's are.
std::string ReadProgramSetting(const std::vector<std::string>& vecFiles, const std::string& strKey);
