/*
 * Test fixture that creates the candidate tables through core::Store::open in a fresh temporary
 * directory, then opens an app connection to the same file and keeps it in db. add inserts one
 * candidate row through that connection and returns its row id.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/store/store.hpp"
#include "src/stores/app_connection.hpp"
#include "tests/support/temp_dir.hpp"

namespace karvo::testing {

// A fresh karvo.db with the candidate tables.
struct CandidateDb {
    // Store::open must run first so the tables exist before the app connection is opened on the
    // same path.
    CandidateDb() {
        EXPECT_TRUE(core::Store::open(database_path(dir.path())));
        auto opened = open_app_connection(database_path(dir.path()));
        EXPECT_TRUE(opened);
        db.emplace(std::move(*opened));
    }
    // Adds a row: address, port, scheme, status, mac ("" for none), last_seen_at.
    std::int64_t add(const std::string& address, int port, const std::string& scheme,
                     const std::string& status = "new", const std::string& mac = "",
                     const std::string& seen = "2026-01-01T00:00:00Z") {
        // The one seen value fills first_seen_at, last_seen_at and last_checked_at, and path is
        // always '/'; an empty mac binds an empty optional, so host_mac is stored as NULL.
        auto done = db->execute(
            "INSERT INTO candidates (host_mac, address, port, scheme, path, first_seen_at, "
            "last_seen_at, last_checked_at, status) VALUES (?1, ?2, ?3, ?4, '/', ?5, ?5, ?5, ?6)",
            mac.empty() ? std::optional<std::string>() : mac, address, port, scheme, seen, status);
        EXPECT_TRUE(done) << done.error().message;
        return sqlite3_last_insert_rowid(db->handle());
    }

    // Declared before db, so db is destroyed first and the connection closes before the temporary
    // directory goes away.
    TempDir dir;
    std::optional<core::sqlite::Connection> db;
};

}  // namespace karvo::testing
