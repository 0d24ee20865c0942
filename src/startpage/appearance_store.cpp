/*
 * Opens the appearance store. It makes sure themes/ and locales/ exist, opens the shared database,
 * sets a busy timeout and creates both appearance tables if they are missing. It then seeds the
 * built-in skins and locales. Each step stops at its first failure and returns only that step's
 * message text.
 */
#include "src/startpage/appearance_store.hpp"

#include <string_view>
#include <system_error>

#include "src/startpage/builtin_appearance.hpp"
#include "src/stores/app_connection.hpp"

namespace karvo {

namespace {

// Both tables hold one row per projection name, and IF NOT EXISTS lets the store open again on an
// existing database without error.
constexpr std::string_view kAppearanceTables =
    "CREATE TABLE IF NOT EXISTS projection_appearance (\n"
    "    projection TEXT PRIMARY KEY,\n"
    "    skin_id TEXT NOT NULL,\n"
    "    mode TEXT NOT NULL,\n"
    "    revision INTEGER NOT NULL\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS projection_locale (\n"
    "    projection TEXT PRIMARY KEY,\n"
    "    locale_id TEXT NOT NULL,\n"
    "    revision INTEGER NOT NULL\n"
    ")";

}  // namespace

std::expected<AppearanceStore, std::string> AppearanceStore::open(
    const std::filesystem::path& data_dir) {
    // The folders must exist before seeding, which writes skin and locale files into them.
    for (const char* folder : {"themes", "locales"}) {
        std::error_code ec;
        std::filesystem::create_directories(data_dir / folder, ec);
        if (ec) return std::unexpected(ec.message());
    }
    auto connection = open_app_connection(database_path(data_dir));
    if (!connection) return std::unexpected(std::move(connection.error().message));
    // The world store has already put the file into WAL mode; no journal statement here.
    if (auto set = set_busy_timeout(*connection, kBusyTimeoutMs); !set) {
        return std::unexpected(std::move(set.error().message));
    }
    if (auto created = connection->exec(kAppearanceTables); !created) {
        return std::unexpected(std::move(created.error().message));
    }
    // The store is assembled before seeding because seeding reads its data directory and uses its
    // open connection.
    AppearanceStore store{data_dir, std::move(*connection)};
    if (auto seeded = seed_builtin_appearance(store); !seeded) {
        return std::unexpected(std::move(seeded.error()));
    }
    return store;
}

}  // namespace karvo
