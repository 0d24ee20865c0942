/*
 * Picks the data directory from XDG_DATA_HOME and HOME; the second function lets callers pass the
 * values without touching the environment.
 */
#include "src/runtime/data_dir.hpp"

#include <cstdlib>

namespace karvo {

std::filesystem::path data_dir() {
    return data_dir_from(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
}

std::filesystem::path data_dir_from(const char* xdg_data_home, const char* home) {
    // An empty XDG_DATA_HOME counts as unset and falls through to HOME.
    if (xdg_data_home != nullptr && *xdg_data_home != '\0') {
        return std::filesystem::path(xdg_data_home) / "karvo";
    }
    return std::filesystem::path(home != nullptr ? home : ".") / ".local/share/karvo";
}

}  // namespace karvo
