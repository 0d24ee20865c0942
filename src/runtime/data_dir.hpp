#pragma once

#include <filesystem>

namespace karvo {

// The default data directory: $XDG_DATA_HOME/karvo when that is set and not empty, else
// $HOME/.local/share/karvo, with "." for an unset HOME. Creates nothing.
std::filesystem::path data_dir();

// The same rule over given values; a null pointer stands for an unset variable.
std::filesystem::path data_dir_from(const char* xdg_data_home, const char* home);

}  // namespace karvo
