#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "src/stores/app_connection.hpp"

namespace karvo {

// The application stores' connections on karvo.db, each checked at start-up.
struct AppStores {
    SharedConnection manual_pins;
    SharedConnection candidates;
    SharedConnection launchpad;
    SharedConnection icons;
    SharedConnection bookmarks;
    SharedConnection names;
    SharedConnection control;  // control_blocks
};

// Opens the seven stores in order, each in WAL mode with the 30 s busy timeout, checks that
// their tables can be read and creates the control table. The world store must have been
// opened first (its migrations create the tables). The error is the one line to print before
// ending with status 1, without its line feed, e.g. "launchpad: launchpad: no such table: ...".
std::expected<AppStores, std::string> open_app_stores(const std::filesystem::path& data_dir);

}  // namespace karvo
