#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "src/stores/app_connection.hpp"

namespace karvo {

// The service catalog's start-up: opens its own connection on karvo.db (keeping the 5 s busy
// timeout), shapes and seeds the catalog tables and loads the registries. The error is the
// one line to print before ending with status 1, without its line feed.
std::expected<SharedConnection, std::string> open_service_catalog(
    const std::filesystem::path& data_dir);

}  // namespace karvo
