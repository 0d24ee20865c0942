#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/catalog/catalog_setup.hpp"
#include "core/policy/service_catalog.hpp"
#include "core/policy/service_policy.hpp"
#include "core/store/sqlite.hpp"
#include "core/store/store.hpp"
#include "tests/core/store/temp_dir.hpp"

namespace karvo::core::testing {

// A database file with the world store's schema and a catalog connection on it; the
// process-wide registries are cleared around each test.
class CatalogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_service_catalog_for_tests();
        reset_service_policy_for_tests();
        ASSERT_TRUE(Store::open(path()).has_value());
        auto opened = sqlite::Connection::open(path().string(), 5000);
        ASSERT_TRUE(opened.has_value());
        db.emplace(std::move(*opened));
    }
    void TearDown() override {
        reset_service_catalog_for_tests();
        reset_service_policy_for_tests();
    }

    std::filesystem::path path() const { return dir / "karvo.db"; }

    void set_up_catalog() { ASSERT_TRUE(set_up_service_catalog(*db).has_value()); }

    void exec(const std::string& sql) {
        auto done = db->exec(sql);
        ASSERT_TRUE(done.has_value()) << done.error().message;
    }

    // The first column of the first row as text ("" for none, NULL as "NULL"); integers and
    // several columns are joined with "|".
    std::string query(const std::string& sql) {
        auto stmt = db->prepare(sql);
        if (!stmt) return "error: " + stmt.error().message;
        auto row = stmt->step();
        if (!row || !*row) return "";
        std::string out;
        for (int i = 0; i < stmt->column_count(); ++i) {
            if (i > 0) out += "|";
            if (auto number = stmt->optional_integer(i)) {
                out += *number ? std::to_string(**number) : "NULL";
            } else {
                out += stmt->text(i).value_or("?");
            }
        }
        return out;
    }

    TempDir dir;
    std::optional<sqlite::Connection> db;
};

}  // namespace karvo::core::testing
