/*
 * Opens the world store's database file and checks later that its path still leads to that same
 * file. `open` creates the parent directory, opens one connection with the busy timeout, sets WAL
 * journaling and foreign keys, runs the creation batch and the column additions, refuses a schema
 * version newer than this program's, and migrates. The file's device and inode are recorded after
 * the open. `check_file` and `reader_connections` compare the path's current device and inode with
 * that record. A path that is no regular file has no record, so `check_file` passes and no reader
 * connections are opened.
 */
#include "core/store/store.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "core/store/migrations.hpp"
#include "core/store/schema.hpp"
#include "core/store/schema_version.hpp"

namespace karvo::core {
namespace {

// Keeps at least one character, so "/" and "//" both become "/" rather than empty, and "a/b//"
// becomes "a/b".
std::string_view strip_trailing_slashes(std::string_view text) {
    while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
    return text;
}

StoreResult<void> create_parent(const std::filesystem::path& path) {
    // No directory part, or root alone, leaves nothing to create; an existing directory is not an
    // error for create_directories, so reopening a store passes here.
    const auto parent = parent_to_create(path.string());
    if (!parent) return {};
    std::error_code ec;
    std::filesystem::create_directories(*parent, ec);
    if (ec) return std::unexpected(StoreError::message("create " + *parent + ": " + ec.message()));
    return {};
}

// Adds a column that older files lack. Only the duplicate-column error (the file already has
// it) is expected; any other failure means the file is not usable and fails the open.
StoreResult<void> add_column_if_missing(sqlite::Connection& connection, std::string_view sql) {
    auto altered = connection.exec(sql);
    // The duplicate case is told apart only by the library's message text; any other error, or the
    // same error worded otherwise, fails the open.
    if (!altered && !altered.error().message.starts_with("duplicate column name")) {
        return std::unexpected(StoreError{std::move(altered.error())});
    }
    return {};
}

}  // namespace

std::optional<std::string> parent_to_create(const std::string& path) {
    const std::string_view trimmed = strip_trailing_slashes(path);
    if (trimmed.empty() || trimmed == "/") return std::nullopt;
    // Example: "/var/lib/k/world.db" has its last slash at index 10, and the parent is
    // "/var/lib/k". A trailing slash is stripped first, so "data/" has no slash left and yields
    // nothing.
    const auto slash = trimmed.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    // The slash is kept in the substring so that "/world.db" yields "/" (the strip leaves one
    // character), not an empty parent.
    const std::string_view parent = strip_trailing_slashes(trimmed.substr(0, slash + 1));
    return std::string(parent);
}

StoreResult<Store> Store::open(const std::filesystem::path& path) {
    // The parent comes first: opening can create the file, but only in a directory that exists.
    if (auto created = create_parent(path); !created) return std::unexpected(created.error());

    auto connection = lift(sqlite::Connection::open(path.string(), kBusyTimeoutMs));
    if (!connection) return std::unexpected(std::move(connection.error()));
    for (const auto* pragma : {"PRAGMA journal_mode = WAL", "PRAGMA foreign_keys = ON"}) {
        if (auto set = lift(connection->exec(pragma)); !set) return std::unexpected(set.error());
    }
    // The creation batch and the column additions run on every open, before the stored version is
    // read.
    if (auto created = lift(connection->exec(kCreationBatch)); !created) {
        return std::unexpected(created.error());
    }
    for (const auto sql : {kAddServiceTypeColumn, kAddIdentitiesColumn}) {
        if (auto added = add_column_if_missing(*connection, sql); !added) {
            return std::unexpected(added.error());
        }
    }

    auto stored = read_schema_version(*connection);
    if (!stored) return std::unexpected(std::move(stored.error()));
    // A file with no stored version is migrated from version 1.
    const std::uint32_t version = stored->value_or(1);
    // Checked before any migration runs, so a file written by a newer program is left untouched.
    if (version > SCHEMA_VERSION) {
        return std::unexpected(
            StoreError::message("数据库结构版本 " + std::to_string(version) + " 比本程序支持的 " +
                                std::to_string(SCHEMA_VERSION) + " 新，拒绝打开"));
    }
    if (auto migrated = migrate(*connection, version); !migrated) {
        return std::unexpected(migrated.error());
    }
    // Taken after the open so that it names the file the connection holds.
    return Store(std::move(*connection), path, identity_at(path));
}

std::optional<Store::FileIdentity> Store::identity_at(const std::filesystem::path& path) {
    struct stat info {};
    // stat follows symbolic links, so this records the target's identity. A missing path or a
    // non-regular file yields none.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
}

std::vector<sqlite::Connection> Store::reader_connections(std::size_t count) const {
    std::vector<sqlite::Connection> readers;
    if (!identity_) return readers;
    for (std::size_t i = 0; i < count; ++i) {
        auto opened =
            sqlite::Connection::open(path_.string(), kBusyTimeoutMs,
                                     SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
        if (!opened) return {};
        readers.push_back(std::move(*opened));
    }
    // Opened by name: the name must still lead to the file the store holds.
    if (identity_at(path_) != identity_) return {};
    return readers;
}

StoreResult<void> Store::check_file() const {
    if (!identity_) return {};
    struct stat info {};
    if (::stat(path_.c_str(), &info) != 0) {
        // errno is saved at once, before the message building below can change it.
        const int error = errno;
        if (error == ENOENT) {
            return std::unexpected(
                StoreError::message("数据库文件 " + path_.string() + " 已被删除，不再写入"));
        }
        return std::unexpected(StoreError::message("数据库文件 " + path_.string() + ": " +
                                                   std::generic_category().message(error)));
    }
    const FileIdentity now{static_cast<std::uint64_t>(info.st_dev),
                           static_cast<std::uint64_t>(info.st_ino)};
    // Same path with another device or inode means a different file now sits there.
    if (now != *identity_) {
        return std::unexpected(
            StoreError::message("数据库文件 " + path_.string() + " 已被另一个文件替换，不再写入"));
    }
    return {};
}

}  // namespace karvo::core
