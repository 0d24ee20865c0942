#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

#include "core/store/sqlite.hpp"

namespace karvo {

// Every connection waits this long for the write lock unless its store sets its own.
inline constexpr int kOpenBusyTimeoutMs = 5000;
// The application stores write rarely and may wait behind a long world save.
inline constexpr int kAppStoreBusyTimeoutMs = 30000;

// Opens a connection on the database file: read-write, create, URI names, no internal mutex,
// extended result codes, busy timeout kOpenBusyTimeoutMs. A path holding a NUL byte is refused.
core::sqlite::Result<core::sqlite::Connection> open_app_connection(
    const std::filesystem::path& path);

// Puts the file into WAL mode, so readers go on while one writer writes.
core::sqlite::Result<void> set_wal_journal(core::sqlite::Connection& connection);

core::sqlite::Result<void> set_busy_timeout(core::sqlite::Connection& connection, int ms);

// A store's connection and the lock every user takes around it. Held only around synchronous
// work, never across a wait on the network, a timer or a channel.
struct LockedConnection {
    explicit LockedConnection(core::sqlite::Connection c) : connection(std::move(c)) {}

    std::mutex lock;
    core::sqlite::Connection connection;
};

using SharedConnection = std::shared_ptr<LockedConnection>;

// "karvo.db" in the data directory.
std::filesystem::path database_path(const std::filesystem::path& data_dir);

}  // namespace karvo
