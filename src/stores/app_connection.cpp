/*
 * Opens and tunes SQLite connections on the application's one database file. open_app_connection
 * checks the path and opens it, set_wal_journal and set_busy_timeout adjust a connection that is
 * already open, and database_path names the file.
 */
#include "src/stores/app_connection.hpp"

#include <sqlite3.h>

#include <string>

namespace karvo {

namespace sqlite = core::sqlite;

sqlite::Result<sqlite::Connection> open_app_connection(const std::filesystem::path& path) {
    const std::string text = path.string();
    // SQLite takes the name as a C string, so an embedded NUL would cut it short; such a path is
    // refused with SQLITE_CANTOPEN.
    if (text.find('\0') != std::string::npos) {
        return std::unexpected(sqlite::Error{SQLITE_CANTOPEN, "path holds a NUL byte"});
    }
    auto connection = sqlite::Connection::open(text, kOpenBusyTimeoutMs);
    if (!connection) return connection;
    // This is turned on only after a successful open; a failed open is returned unchanged.
    sqlite3_extended_result_codes(connection->handle(), 1);
    return connection;
}

sqlite::Result<void> set_wal_journal(sqlite::Connection& connection) {
    return connection.exec("PRAGMA journal_mode = WAL");
}

sqlite::Result<void> set_busy_timeout(sqlite::Connection& connection, int ms) {
    // A failing code is reported with SQLite's generic text for that code.
    if (const int rc = sqlite3_busy_timeout(connection.handle(), ms); rc != SQLITE_OK) {
        return std::unexpected(sqlite::Error{rc, sqlite3_errstr(rc)});
    }
    return {};
}

std::filesystem::path database_path(const std::filesystem::path& data_dir) {
    return data_dir / "karvo.db";
}

}  // namespace karvo
