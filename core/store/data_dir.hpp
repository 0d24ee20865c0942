#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace karvo::core {

// The default data directory from the environment: "karvo" under XDG_DATA_HOME when that is set
// and not empty, else ".local/share/karvo" under HOME, or under "." when HOME is not set.
// Creates nothing and cannot fail.
std::filesystem::path data_dir();

// The same rule over given variable values (absent = not set).
std::filesystem::path data_dir_from(const std::optional<std::string>& xdg_data_home,
                                    const std::optional<std::string>& home);

}  // namespace karvo::core
