#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/run_jobs.hpp"
#include "core/base/timestamp.hpp"
#include "core/store/derived_rows.hpp"
#include "core/store/observation_rows.hpp"
#include "core/store/observation_texts.hpp"
#include "core/store/record_rows.hpp"
#include "core/store/sqlite.hpp"
#include "core/store/store_error.hpp"
#include "core/store/usage.hpp"

namespace karvo::core {

struct LoadedWorld;  // core/store/load_world.hpp

// The world store: the one connection to the database file that the world is loaded from and
// saved to. Opened without SQLite's mutexes, so it has one holder (thread) at a time.
class Store {
  public:
    // The world store waits this long on a file locked by another connection.
    static constexpr int kBusyTimeoutMs = 5000;

    // Opens (creating the file and its missing parent directories if needed) and brings the
    // schema up to SCHEMA_VERSION.
    static StoreResult<Store> open(const std::filesystem::path& path);

    sqlite::Connection& connection() { return connection_; }

    // Makes the world tables hold the rows of the given world and launch statistics, in one
    // transaction: on any error the tables keep what they held. The observation and support
    // rows that did not change since the last save (or the load) are left as they are.
    // Observations whose expiry is not later than `now` are written as expired. Refused,
    // writing nothing, when the database file the store opened is no longer at its path
    // (removed, or replaced by another file): a save into it would be lost at the next start.
    StoreResult<void> save_snapshot(const World& world, const LaunchStats& usage,
                                    const Timestamp& now);

    // The world as stored: the empty world for a store that never held a saved one, else the
    // saved world, with the launch statistics. Writes nothing.
    StoreResult<LoadedWorld> load_world(const Timestamp& now);
    // The same, its large tables read on connections of their own and handed to `run` to read
    // at once (a database that is no file of its own is read in turn).
    StoreResult<LoadedWorld> load_world(const Timestamp& now, const RunJobs& run);

    // The file at the path is still the one opened: nothing, or why it is not.
    StoreResult<void> check_file() const;

  private:
    // Device and inode: what tells one file from another at the same path.
    struct FileIdentity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
    };

    Store(sqlite::Connection connection, std::filesystem::path path,
          std::optional<FileIdentity> identity)
        : connection_(std::move(connection)), path_(std::move(path)), identity_(identity) {}

    static std::optional<FileIdentity> identity_at(const std::filesystem::path& path);

    // Up to `count` read-only connections to the file this store opened; none when it is no
    // file of its own, or one of them cannot be opened on that same file.
    std::vector<sqlite::Connection> reader_connections(std::size_t count) const;

    sqlite::Connection connection_;
    std::filesystem::path path_;
    // None for a database that is no file of its own (in memory).
    std::optional<FileIdentity> identity_;
    // What the last save rendered for its observation rows, reused for the records it shares
    // with the next.
    ObservationTexts observation_texts_;
    // The rows the observations table holds since the last save that committed; none before
    // the first, unless the table is as a load read it:
    std::optional<ObservationRows> saved_observations_;
    // the records of that load, whose rows' statuses the next save reads.
    std::optional<ObservationTexts::Records> loaded_observations_;
    // The edges the support table holds since the last save that committed or the load.
    std::optional<SupportSet::set_type> saved_support_;
    // The entity and capability records of the last save that committed.
    std::optional<SavedRecords> saved_records_;
    // The meta, decision, separation and usage rows of the last save that committed.
    std::optional<DerivedRows> saved_derived_;
};

// The directory to create before opening `path`: the path without its last component, or
// nothing when that component is not a name (root, empty path) or the path has no directory
// part.
std::optional<std::string> parent_to_create(const std::string& path);

}  // namespace karvo::core
