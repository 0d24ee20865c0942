#pragma once

#include <array>
#include <cstdint>

#include "core/store/sqlite.hpp"
#include "core/store/store_error.hpp"

namespace karvo::core {

// One rung of the ladder: run on an open transaction, it brings the file from `from` to `to`.
struct MigrationStep {
    std::uint32_t from;
    std::uint32_t to;
    StoreResult<void> (*step)(sqlite::Transaction&);
};

StoreResult<void> migrate_1_to_2(sqlite::Transaction& tx);
StoreResult<void> migrate_2_to_3(sqlite::Transaction& tx);
StoreResult<void> migrate_3_to_4(sqlite::Transaction& tx);
StoreResult<void> migrate_4_to_5(sqlite::Transaction& tx);
StoreResult<void> migrate_5_to_6(sqlite::Transaction& tx);
StoreResult<void> migrate_6_to_7(sqlite::Transaction& tx);
StoreResult<void> migrate_7_to_8(sqlite::Transaction& tx);
StoreResult<void> migrate_8_to_9(sqlite::Transaction& tx);

// Row i goes from version i + 1 to version i + 2.
inline constexpr std::array<MigrationStep, 8> MIGRATIONS{{
    {1, 2, migrate_1_to_2},
    {2, 3, migrate_2_to_3},
    {3, 4, migrate_3_to_4},
    {4, 5, migrate_4_to_5},
    {5, 6, migrate_5_to_6},
    {6, 7, migrate_6_to_7},
    {7, 8, migrate_7_to_8},
    {8, 9, migrate_8_to_9},
}};

// Brings the connection's file from `version` up to SCHEMA_VERSION, one committed
// "BEGIN IMMEDIATE" transaction per step, writing each step's `to` as the stored version.
// A failed step is rolled back; the steps before it stay committed.
StoreResult<void> migrate(sqlite::Connection& connection, std::uint32_t version);

}  // namespace karvo::core
