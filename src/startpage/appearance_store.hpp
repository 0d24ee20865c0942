#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "core/store/sqlite.hpp"

namespace karvo {

// Where the start page's skins, locales and their choices live: the data directory (themes/,
// locales/) and one connection on karvo.db for the appearance tables.
struct AppearanceStore {
    // Skins, locales and their choices change rarely and by hand; a short wait is enough.
    static constexpr int kBusyTimeoutMs = 2000;

    std::filesystem::path data_dir;
    core::sqlite::Connection connection;

    // Creates themes/ and locales/, opens the connection, creates the appearance tables and
    // makes sure the built-in skins and locales are present. The error is the text start-up
    // prints after "appearance: ".
    static std::expected<AppearanceStore, std::string> open(const std::filesystem::path& data_dir);
};

}  // namespace karvo
