#pragma once
// The per-user folders of the desktop's base-directory convention: what the
// program keeps for good (data), what it records of its runs (state) and the
// user's own settings (config). Each ends with a separator; none is created.
#include <string>

namespace platform {

// $XDG_DATA_HOME, else ~/.local/share
std::string GetDataHome();
// $XDG_STATE_HOME, else ~/.local/state
std::string GetStateHome();
// $XDG_CONFIG_HOME, else ~/.config
std::string GetConfigHome();

}  // namespace platform
