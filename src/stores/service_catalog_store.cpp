/*
 * Opens the service catalog's connection on karvo.db after making sure the data directory exists,
 * then sets WAL mode and runs the catalog setup before wrapping the connection for shared, locked
 * use.
 */
#include "src/stores/service_catalog_store.hpp"

#include <system_error>

#include "core/catalog/catalog_setup.hpp"

namespace karvo {

std::expected<SharedConnection, std::string> open_service_catalog(
    const std::filesystem::path& data_dir) {
    const auto path = database_path(data_dir);
    // With an empty data directory the path is just "karvo.db", which has no parent, so no
    // directory is made.
    if (path.has_parent_path() && !path.parent_path().empty()) {
        std::error_code ignored;  // the open below reports any real problem
        std::filesystem::create_directories(path.parent_path(), ignored);
    }
    auto connection = open_app_connection(path);
    if (!connection) {
        return std::unexpected("open service catalog " + path.string() + ": " +
                               connection.error().message);
    }
    (void)set_wal_journal(*connection);
    // The busy timeout stays at the open's 5000 ms, unlike the app stores. Setup errors are
    // returned as they are, without the "open service catalog" prefix.
    if (auto set_up = core::set_up_service_catalog(*connection); !set_up) {
        return std::unexpected(std::move(set_up.error()));
    }
    return std::make_shared<LockedConnection>(std::move(*connection));
}

}  // namespace karvo
